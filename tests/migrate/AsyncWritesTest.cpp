// vessora migrate --async-writes against the private server: the load runs with the
// destination's forced writes off and the restore sets them back on, as MON$DATABASE shows to
// an attachment of the test's own; killed in the copy, the restore file holds the switch and
// vessora restore sets it back, once everything else is back; a destination that writes
// asynchronously already stays so, and nothing is recorded.

#include "MigrationFixture.h"
#include "support/Fixtures.h"
#include "support/Text.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>

using namespace vessora::test;

namespace {

constexpr int orders = 8000;

const std::string switchLine = "-- vessora: forced writes were on; they are set back by vessora "
                               "restore (or gfix -write sync)";

/// MON$FORCED_WRITES of `db`, read over a fresh attachment: "1" on, "0" off.
std::string forcedWrites(const TestDatabase& db) {
    return db.column("select MON$FORCED_WRITES from MON$DATABASE").at(0);
}

/// The restore file of the run's folder; empty when there is none.
std::string restoreFile(const MigrationRun& m) {
    std::ifstream in(m.dir.path() / "vessora-restore.sql");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Sets `db`'s write mode with Firebird's own gfix, as a DBA would.
void gfixWrite(const TestDatabase& db, const std::string& mode) {
    PrepLaunch gfix;
    gfix.program = "/usr/bin/gfix";
    gfix.args = {"-write", mode, db.connectionString()};
    gfix.setEnv = {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + db.serverInfo().password};
    const PrepResult r = runPrep(gfix);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

const std::regex tableLine("^[A-Z_]+: [0-9]+ rows in ");

TEST(AsyncWrites, MigrateLoadsWithForcedWritesOffAndEndsWithThemOn) {
    const MigrationOrigin origin(orders);
    MigrationRun m(origin.db);
    ASSERT_EQ(forcedWrites(m.destination), "1");
    const PrepResult plan = m.run({"plan"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_TRUE(has(plan.out, "\nDestination writes: forced (synchronous); migrate --async-writes "
                              "(and copy --async-writes) sets them asynchronous for the load, "
                              "and the restore sets them back.\n"))
        << plan.out;

    // Seen from outside while the copy writes: off, and recorded in the restore file.
    std::string duringCopy;
    std::string fileDuringCopy;
    PrepLaunch launch;
    launch.onLine = [&](const std::string& line) {
        if (duringCopy.empty() && std::regex_search(line, tableLine)) {
            duringCopy = forcedWrites(m.destination);
            fileDuringCopy = restoreFile(m);
        }
    };
    const PrepResult r = m.run({"migrate", "--async-writes"}, launch);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(duringCopy, "0");
    EXPECT_TRUE(has(fileDuringCopy, "\n" + switchLine + "\n")) << fileDuringCopy;
    EXPECT_TRUE(has(r.err, "vessora migrate: --async-writes: forced writes are off for the load"))
        << r.err;
    // In the restore step, after its last trigger.
    const std::size_t on = r.out.find("\nforced writes on (synchronous writes): ");
    EXPECT_NE(on, std::string::npos) << r.out;
    EXPECT_LT(r.out.rfind("\nALTER TRIGGER "), on) << r.out;
    EXPECT_LT(on, r.out.find("\n== verify\n")) << r.out;
    EXPECT_EQ(forcedWrites(m.destination), "1");
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
    EXPECT_FALSE(std::filesystem::exists(m.dir.path() / "vessora-restore.sql"));
}

// A copy killed between the switch and the restore: the destination stays asynchronous, the
// restore file says so, verify counts it pending, and the restore sets it back, last, once
// every other object is back (a restore that leaves an index inactive leaves it off).
TEST(AsyncWrites, CopyKilledAfterTheSwitchLeavesItToTheRestore) {
    const MigrationOrigin origin(orders);
    MigrationRun m(origin.db);
    const PrepResult prepared = m.run({"prepare"});
    ASSERT_EQ(prepared.status, 0) << prepared.err;
    bool sent = false;
    PrepLaunch launch;
    killAtLine(launch, sent,
               [](const std::string& line) { return std::regex_search(line, tableLine); });
    const PrepResult killed = m.run({"copy", "--async-writes"}, launch);
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    EXPECT_EQ(forcedWrites(m.destination), "0");
    EXPECT_TRUE(has(restoreFile(m), "\n" + switchLine + "\n")) << restoreFile(m);

    // Pending while off, and plan says why they are.
    const PrepResult verify = m.run({"verify"});
    EXPECT_EQ(verify.status, 3) << verify.out << verify.err;
    EXPECT_TRUE(std::regex_search(
        verify.out, std::regex("\n +forced writes off +asynchronous +vessora restore \\(in ")))
        << verify.out;
    const PrepResult plan = m.run({"plan"});
    EXPECT_TRUE(has(plan.out, "\nDestination writes: asynchronous, set so for a load: the "
                              "restore file records it, and vessora restore sets forced writes "
                              "back on.\n"))
        << plan.out;

    // Two rows of one name under the unique index the preparation set inactive: that index
    // stays inactive, and the forced writes off and recorded, for the next restore.
    m.destination.execute("insert into EMPLOYEE (ID, NAME) values (900001, 'Twice')\n^\n"
                          "insert into EMPLOYEE (ID, NAME) values (900002, 'Twice')");
    const PrepResult failed = m.run({"restore"});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_TRUE(has(failed.out, "\nforced writes: stay off until the objects above are back\n"))
        << failed.out;
    EXPECT_TRUE(has(failed.err, "\n  forced writes (off)\n")) << failed.err;
    EXPECT_EQ(forcedWrites(m.destination), "0");
    EXPECT_TRUE(has(restoreFile(m), "\n" + switchLine + "\n")) << restoreFile(m);

    m.destination.execute("delete from EMPLOYEE where ID > 900000");
    const PrepResult restored = m.run({"restore"});
    ASSERT_EQ(restored.status, 0) << restored.out << restored.err;
    EXPECT_TRUE(has(restored.out, "\nforced writes on (synchronous writes): ")) << restored.out;
    EXPECT_EQ(forcedWrites(m.destination), "1");
    EXPECT_FALSE(std::filesystem::exists(m.dir.path() / "vessora-restore.sql"));
    EXPECT_EQ(endState(m.destination).objects, m.objectsBefore);
}

// A migration killed in its copy is taken up by the next run, which keeps the record through
// the resumed copy's own writes to the restore file and sets the forced writes back on.
TEST(AsyncWrites, MigrateKilledInTheCopyEndsWithForcedWritesOnWhenRunAgain) {
    const MigrationOrigin origin(orders);
    MigrationRun m(origin.db);
    bool sent = false;
    PrepLaunch launch;
    killAtLine(launch, sent,
               [](const std::string& line) { return std::regex_search(line, tableLine); });
    const PrepResult killed = m.run({"migrate", "--async-writes"}, launch);
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    EXPECT_EQ(forcedWrites(m.destination), "0");
    EXPECT_TRUE(has(restoreFile(m), "\n" + switchLine + "\n")) << restoreFile(m);

    const PrepResult again = m.run({"migrate", "--async-writes"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(has(again.err, "vessora migrate: --async-writes: forced writes stay off for the "
                               "load, as a copy before set them"))
        << again.err;
    EXPECT_EQ(forcedWrites(m.destination), "1");
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
    EXPECT_FALSE(std::filesystem::exists(m.dir.path() / "vessora-restore.sql"));
}

TEST(AsyncWrites, ADestinationThatWritesAsynchronouslyAlreadyStaysSoAndNothingIsRecorded) {
    const MigrationOrigin origin(orders);
    MigrationRun m(origin.db);
    gfixWrite(m.destination, "async");
    ASSERT_EQ(forcedWrites(m.destination), "0");
    const PrepResult plan = m.run({"plan"});
    EXPECT_TRUE(has(plan.out, "\nDestination writes: asynchronous (forced writes off); "
                              "--async-writes changes nothing.\n"))
        << plan.out;

    std::string fileDuringCopy;
    PrepLaunch launch;
    launch.onLine = [&](const std::string& line) {
        if (fileDuringCopy.empty() && std::regex_search(line, tableLine))
            fileDuringCopy = restoreFile(m);
    };
    const PrepResult r = m.run({"migrate", "--async-writes"}, launch);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "vessora migrate: --async-writes: the destination writes "
                           "asynchronously already (forced writes off); nothing is changed, and "
                           "nothing recorded for the restore.\n"))
        << r.err;
    EXPECT_TRUE(has(fileDuringCopy, "ALTER INDEX ")) << fileDuringCopy;
    EXPECT_FALSE(has(fileDuringCopy, "forced writes")) << fileDuringCopy;
    EXPECT_FALSE(has(r.out, "forced writes")) << r.out;
    EXPECT_EQ(forcedWrites(m.destination), "0");
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
}

} // namespace
