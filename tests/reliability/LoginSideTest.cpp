// An attach the server refuses, to either database, for every command of vessora (a wrong
// password, a port where nothing listens, a database path that is not there): the failure names
// the side and its configuration file before the server's words, and nothing changes on either
// database.

#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

const char* ddl = "create table T (ID integer not null primary key)\n^\n"
                  "create index IX_T on T (ID)\n^\n"
                  "create trigger TR_T for T before insert as begin end";

/// A command, and whether it attaches to the origin as well as to the destination.
struct Command {
    Lines args;
    bool readsOrigin;
};

const Command commands[] = {
    {{"plan"}, true},   {{"prepare"}, false},          {{"copy"}, true},
    {{"verify"}, true}, {{"restore", "--all"}, false}, {{"migrate"}, true},
};

/// A profile's value that makes the server refuse the attach, and the words after the side.
struct Refusal {
    const char* name;
    const char* parameter;
    std::string value;
    std::string words;
};

TEST(AttachRefused, NamesTheSideAndItsProfileForEveryCommandOfVessora) {
    WorkingDirectory dir;
    TestDatabase origin(ddl);
    TestDatabase destination(ddl);
    origin.execute("insert into T values (1)");
    const Lines before = inactiveIndexes(destination);
    const std::string missing = server().root + "/db/no-such-database.fdb";
    const Refusal refusals[] = {
        {"wrong password", "Password", "wrong",
         " refused the login: [FireDAC][Phys][FB]Your user name and password are not defined. "
         "Ask your database administrator to set up a Firebird login."},
        {"closed port", "Port", std::to_string(closedPort()),
         " cannot be reached: [FireDAC][Phys][FB]Unable to complete network request to host "
         "\"127.0.0.1\"."},
        {"missing database", "Database", missing,
         " cannot be opened: [FireDAC][Phys][FB]I/O error during \"open\" operation for file \"" +
             missing + "\""},
    };
    for (const Refusal& refusal : refusals)
        for (const char* side : {"origin", "destination"}) {
            const bool toOrigin = std::string(side) == "origin";
            const std::string file =
                toOrigin ? "Connection_Origem.conf" : "Connection_Destino.conf";
            writeProfiles(dir, origin, destination);
            dir.write(file, withValue((toOrigin ? origin : destination).profileText(),
                                      refusal.parameter, refusal.value));
            for (const Command& c : commands) {
                if (toOrigin && !c.readsOrigin)
                    continue;
                SCOPED_TRACE(std::string(refusal.name) + ", " + side + ": vessora " +
                             c.args.front());
                PrepLaunch launch;
                launch.limit = 120s;
                const PrepResult r = runVessora(dir.path().string(), c.args, launch);
                EXPECT_EQ(r.status, 1) << r.out << r.err;
                EXPECT_NE(r.err.find("the " + std::string(side) + " database (" + file + ")" +
                                     refusal.words),
                          std::string::npos)
                    << r.err;
                EXPECT_EQ(destination.column("select count(*) from T"), Lines{"0"});
                EXPECT_EQ(inactiveIndexes(destination), before);
                EXPECT_FALSE(std::filesystem::exists(dir.path() / "vessora-restore.sql"));
            }
        }
}

} // namespace
