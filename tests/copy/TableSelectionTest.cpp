// --tables of vessora copy and verify: names as Firebird reads them (unquoted ones fold to upper
// case, "quoted" ones keep theirs, blanks around commas dropped), and a child named without the
// parent its foreign key refers to refused before any row moves; a list that names no table
// refused as a usage error, not read as every table.

#include "support/DatabasePair.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

const char* ddl = R"(create table PAI (ID integer not null primary key)
^
create table FILHO (ID integer not null primary key, PAI_ID integer references PAI)
^
create table "Misto" (ID integer not null primary key)
)";

struct Pair {
    WorkingDirectory dir;
    TestDatabase origin{ddl};
    TestDatabase destination{ddl, "UTF8", defaultDestinationServer()};
    Pair() {
        writeProfiles(dir, origin, destination);
        origin.execute("execute block as declare i integer = 1; begin while (i <= 50) do begin "
                       "insert into PAI values (:i); insert into FILHO values (:i, :i); "
                       "insert into \"Misto\" values (:i); i = i + 1; end end");
    }
    PrepResult run(const std::string& command, const std::string& tables) const {
        PrepLaunch launch;
        launch.limit = 240s;
        return runVessora(dir.path().string(), {command, "--tables", tables}, launch);
    }
    /// The rows of each table in the destination.
    Lines counts() const {
        return destination.column("select (select count(*) from PAI) || ':' || (select count(*) "
                                  "from FILHO) || ':' || (select count(*) from \"Misto\") from "
                                  "rdb$database");
    }
};

TEST(TableSelection, NamesFoldAsFirebirdFoldsThemAndAChildNeedsItsParent) {
    Pair p;
    const PrepResult orphan = p.run("copy", " filho ");
    EXPECT_EQ(orphan.status, 1);
    EXPECT_NE(orphan.err.find("(FILHO needs PAI): name it in --tables too"), std::string::npos)
        << orphan.err;
    const PrepResult folded = p.run("copy", "misto");
    EXPECT_EQ(folded.status, 1);
    EXPECT_NE(folded.err.find("no table named MISTO"), std::string::npos) << folded.err;
    EXPECT_EQ(p.counts(), Lines{"0:0:0"});

    const PrepResult family = p.run("copy", "filho , pai");
    ASSERT_EQ(family.status, 0) << family.err;
    EXPECT_EQ(p.counts(), Lines{"50:50:0"});
    const PrepResult quoted = p.run("copy", "\"Misto\"");
    ASSERT_EQ(quoted.status, 0) << quoted.err;
    EXPECT_EQ(p.counts(), Lines{"50:50:50"});

    // verify reads the list alike, and compares only what it names.
    p.destination.execute("delete from FILHO where ID = 7");
    const PrepResult same = p.run("verify", "pai,  \"Misto\"");
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    const PrepResult differs = p.run("verify", "Filho");
    EXPECT_EQ(differs.status, 3) << differs.out << differs.err;
}

TEST(TableSelection, AListThatNamesNoTableIsRefusedAndNothingIsCopied) {
    Pair p;
    for (const char* command : {"copy", "verify"})
        for (const char* list : {"", " ", ",", " , ,"}) {
            SCOPED_TRACE(std::string(command) + " --tables \"" + list + "\"");
            const PrepResult r = p.run(command, list);
            EXPECT_EQ(r.status, 2) << r.out << r.err;
            EXPECT_EQ(r.err, "vessora " + std::string(command) +
                                 ": --tables needs one table name or more, not \"" + list +
                                 "\"\nTry 'vessora " + command + " --help'.\n")
                << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(p.counts(), Lines{"0:0:0"});
        }
}

} // namespace
