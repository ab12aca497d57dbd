// The commands against a Firebird 4 destination, from a Firebird 3 origin (the upgrade) and
// from a Firebird 4 one, all through Debian 12's Firebird 3 client: every step ends well, the
// destination holds the origin's rows, objects and generators as the test's own attachments
// read them, the state files bind to a Firebird 4 database as they do to a Firebird 3 one, a
// copy of a Firebird 4 database into itself is refused, and vessora-prep prepares a Firebird 4
// destination with the same lines as a Firebird 3 one.

#include "migrate/MigrationFixture.h"
#include "reliability/DatabasePair.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <string>

using namespace vessora::test;

namespace {

constexpr int orders = 300;

std::string nameOf(ServerVersion v) {
    return v == ServerVersion::Firebird4 ? "Firebird4" : "Firebird3";
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

/// The server of each side, named by what the test says of it: both servers answer, and the
/// one a side names is the one its database is on.
TEST(Firebird4Servers, EachSideIsOnTheServerItNames) {
    const TestDatabase three;
    const TestDatabase four("", "UTF8", ServerVersion::Firebird4);
    const std::string version =
        "select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database";
    EXPECT_EQ(three.column(version).at(0).substr(0, 2), "3.");
    EXPECT_EQ(four.column(version).at(0).substr(0, 2), "4.");
}

/// A migration into a Firebird 4 destination from an origin on each server.
class Firebird4Destination : public testing::TestWithParam<ServerVersion> {};

TEST_P(Firebird4Destination, MigrateLeavesTheOriginsRowsObjectsAndGeneratorsAndBindsItsState) {
    const MigrationOrigin origin(orders, GetParam());
    MigrationRun m(origin.db, {}, ServerVersion::Firebird4);
    const PrepResult r = m.run({"migrate", "--rows"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");

    // The state binds to the destination by its creation, read at UTC on Firebird 4, so that
    // the next run finds the same databases and has nothing left to do.
    const std::string created = m.destination.column(
        "select cast(mon$creation_date at time zone 'UTC' as varchar(40)) from mon$database")[0];
    EXPECT_TRUE(
        has(fileText(m.dir.path() / "vessora-migrate.state"), "destination created " + created))
        << created;
    const PrepResult again = m.run({"migrate"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
}

TEST_P(Firebird4Destination, EachCommandOnItsOwnEndsWellAndVerifyFindsTheRowsEqual) {
    const MigrationOrigin origin(orders, GetParam());
    MigrationRun m(origin.db, {}, ServerVersion::Firebird4);
    for (const Lines& command : {Lines{"plan"}, Lines{"prepare"}, Lines{"copy"}, Lines{"restore"},
                                 Lines{"verify", "--rows"}}) {
        const PrepResult r = m.run(command);
        ASSERT_EQ(r.status, 0) << command[0] << "\n" << r.out << r.err;
    }
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
    // A row changed behind the copy's back is a difference that verify finds.
    m.destination.execute("update NOKEY set W = 'changed' where V = 7");
    const PrepResult changed = m.run({"verify", "--rows"});
    EXPECT_EQ(changed.status, 3) << changed.out << changed.err;
    EXPECT_TRUE(has(changed.out, "NOKEY")) << changed.out;
}

INSTANTIATE_TEST_SUITE_P(FromEachServer, Firebird4Destination,
                         testing::Values(ServerVersion::Firebird3, ServerVersion::Firebird4),
                         [](const auto& info) { return "From" + nameOf(info.param); });

TEST(Firebird4SameDatabase, CopyIntoItselfIsRefusedBeforeAnyRowMoves) {
    const std::string ddl = "create table T (ID integer not null primary key, V varchar(10))";
    DatabasePair pair(ddl, ServerVersion::Firebird4, ServerVersion::Firebird4);
    pair.origin.execute("insert into T values (1, 'one')");
    pair.dir.write("Connection_Destino.conf", pair.origin.profileText());
    const PrepResult r = pair.run({"copy", "--truncate"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "are the same database")) << r.err;
    EXPECT_EQ(pair.origin.column("select count(*) from T"), Lines{"1"});
}

/// vessora-prep over a destination on each server with the same metadata: the same lines,
/// and the same objects inactive afterwards.
TEST(Firebird4Prep, PreparesAFirebird4DestinationWithTheSameLinesAsAFirebird3One) {
    const std::string ddl = "create table T1 (ID integer not null primary key, A integer)\n^\n"
                            "create index IX_A on T1 (A)\n^\ncreate index \"ix b\" on T1 (A)\n^\n"
                            "create trigger TR_T1 for T1 before insert as begin end\n";
    const TestDatabase origin;
    std::string lines[2];
    int i = 0;
    for (const ServerVersion on : {ServerVersion::Firebird3, ServerVersion::Firebird4}) {
        SCOPED_TRACE(nameOf(on));
        WorkingDirectory dir;
        const TestDatabase destination(ddl, "UTF8", on);
        writeProfiles(dir, origin, destination);
        PrepLaunch launch;
        launch.args = {"-C", dir.path().string()};
        const PrepResult r = runPrep(launch);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(inactiveIndexes(destination), (Lines{"IX_A", "ix b"}));
        EXPECT_EQ(inactiveTriggers(destination), Lines{"TR_T1"});
        lines[i++] = r.out;
    }
    EXPECT_FALSE(lines[0].empty());
    EXPECT_EQ(lines[1], lines[0]);
}

} // namespace
