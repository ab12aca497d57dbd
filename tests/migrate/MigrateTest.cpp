// vessora migrate against the private server: afterwards the destination holds the origin's
// rows, every index and trigger is as it was before and the generators follow the origin, as
// the test's own queries on both sides show; killed in the copy or the restore, the next run
// ends the same; run again after a success it touches nothing; refused, it changes nothing.

#include "MigrationFixture.h"
#include "support/Fixtures.h"
#include "support/Text.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;

namespace {

constexpr int orders = 8000;

/// The destination's metadata, with the rebuild of IX_LINE_QTY held for a second and a half.
const std::string slowRebuild = migrationDdl() + "\n^\n" + slowRebuildDdl("IX_LINE_QTY");

TEST(Migrate, LeavesTheOriginsRowsAndEveryObjectAsItWas) {
    const MigrationOrigin origin(orders);
    MigrationRun m(origin.db);
    // The fixture holds what the migration must keep: objects active and already inactive.
    for (const char* s : {"INDEX IX_ORDERS_STATUS=1", "TRIGGER TR_ORDERS_OFF=1",
                          "INDEX IX_ORDERS_PLACED=0", "TRIGGER TR_LINE_BI=0"})
        ASSERT_NE(std::find(m.objectsBefore.begin(), m.objectsBefore.end(), s),
                  m.objectsBefore.end())
            << s;
    ASSERT_EQ(origin.state.rows.at("ORDER_LINE").size(), static_cast<std::size_t>(orders));

    const PrepResult r = m.run({"migrate"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
    // Its ALTER INDEX and ALTER TRIGGER statements fired none of the destination's DDL
    // triggers: vessora attaches without the database's triggers.
    EXPECT_EQ(m.destination.column("select count(*) from ALTER_LOG"), Lines{"0"});
    EXPECT_GT(objectsReached(m.versionsBefore, objectVersions(m.destination)).size(), 10u);
    // Each step under its heading, in order.
    std::size_t at = 0;
    for (const char* heading :
         {"== plan\n", "== prepare\n", "== copy\n", "== restore\n", "== verify\n"}) {
        const std::size_t found = r.out.find(heading, at);
        EXPECT_NE(found, std::string::npos) << heading << r.out;
        at = found == std::string::npos ? at : found;
    }
    const PrepResult verified = m.run({"verify", "--rows"});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

TEST(Migrate, KilledInTheCopyOrTheRestoreTheNextRunEndsAsAnUninterruptedOne) {
    const MigrationOrigin origin(orders);
    MigrationRun uninterrupted(origin.db, slowRebuild);
    ASSERT_EQ(uninterrupted.run({"migrate"}).status, 0);
    const EndState reference = endState(uninterrupted.destination);
    ASSERT_EQ(differences(uninterrupted.expected(origin.state), reference), "");

    struct Point {
        const char* step;
        /// The line of standard output at which the run is killed.
        std::regex line;
        const char* notReached;
    } points[] = {
        {"copy", std::regex("^[A-Z_]+: [0-9]+ rows in "), "== restore"},
        {"restore", std::regex("^ALTER INDEX .* ACTIVE: "), "== verify"},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.step);
        MigrationRun m(origin.db, slowRebuild);
        bool sent = false;
        PrepLaunch launch;
        killAtLine(launch, sent,
                   [&](const std::string& line) { return std::regex_search(line, p.line); });
        const PrepResult killed = m.run({"migrate"}, launch);
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out;
        EXPECT_FALSE(has(killed.out, p.notReached)) << killed.out;
        // Stopped in the middle, as the destination shows.
        const EndState between = endState(m.destination);
        EXPECT_NE(differences(reference, between), "");
        if (std::string(p.step) == "restore") {
            EXPECT_EQ(between.rows, reference.rows);
            const auto inactive = inactiveIndexes(m.destination);
            EXPECT_NE(std::find(inactive.begin(), inactive.end(), "IX_LINE_QTY"), inactive.end());
        }

        const PrepResult again = m.run({"migrate"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(differences(reference, endState(m.destination)), "");
        // Resumed at the step it stopped in: no second plan nor preparation.
        EXPECT_FALSE(has(again.out, "== plan\n")) << again.out;
        EXPECT_FALSE(has(again.out, "== prepare\n")) << again.out;
        EXPECT_TRUE(has(again.out, std::string("== ") + p.step + "\n")) << again.out;
    }
}

/// The lines of `text` that hold `part`.
Lines linesWith(const std::string& text, const std::string& part) {
    Lines found;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (const std::string line = text.substr(at, end - at); has(line, part))
            found.push_back(line);
        at = end + 1;
    }
    return found;
}

// SIGTERM in the copy: one line says it was interrupted and how to go on, no step is called
// failed, the status is 143, and the next run resumes at the copy and ends as an
// uninterrupted one.
TEST(Migrate, TerminatedInTheCopySaysOnlyThatAndTheNextRunResumesThere) {
    const MigrationOrigin origin(orders);
    MigrationRun m(origin.db);
    bool sent = false;
    PrepLaunch launch;
    const std::regex copied("^[A-Z_]+: [0-9]+ rows in ");
    signalAtLine(launch, SIGTERM, sent,
                 [&](const std::string& line) { return std::regex_search(line, copied); });
    const PrepResult stopped = m.run({"migrate"}, launch);
    ASSERT_TRUE(sent) << stopped.out;
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
    EXPECT_EQ(linesWith(stopped.err, "interrupted"),
              Lines{"vessora migrate: interrupted in the copy step; what it committed stays. Run "
                    "vessora migrate again: it resumes at this step."})
        << stopped.err;
    EXPECT_TRUE(stopped.err.ends_with("it resumes at this step.\n")) << stopped.err;
    EXPECT_FALSE(has(stopped.err, "failed")) << stopped.err;
    EXPECT_FALSE(has(stopped.out, "== restore")) << stopped.out;
    EXPECT_NE(differences(m.expected(origin.state), endState(m.destination)), "");

    const PrepResult again = m.run({"migrate"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
    EXPECT_FALSE(has(again.out, "== plan\n")) << again.out;
    EXPECT_FALSE(has(again.out, "== prepare\n")) << again.out;
    EXPECT_TRUE(has(again.out, "== copy\n")) << again.out;
}

/// Every index's statistics as the catalogue keeps them: a rebuild or SET STATISTICS writes
/// them anew.
Lines statistics(const TestDatabase& db) {
    return db.column("select trim(rdb$index_name) || '=' || coalesce(rdb$statistics, -1) || '/' "
                     "|| coalesce(rdb$index_inactive, 0) from rdb$indices order by 1");
}

TEST(Migrate, RunAgainAfterASuccessChangesNothing) {
    const MigrationOrigin origin(orders);
    MigrationRun m(origin.db);
    ASSERT_EQ(m.run({"migrate"}).status, 0);
    const EndState after = endState(m.destination);
    const Lines versions = objectVersions(m.destination);
    // The catalogue shows the migration set the objects inactive and active again.
    ASSERT_GT(objectsReached(m.versionsBefore, versions).size(), 10u);
    const Lines stats = statistics(m.destination);
    const Lines files = filesIn(m.dir);

    const PrepResult again = m.run({"migrate"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(has(again.err, "the migration is complete already")) << again.err;
    EXPECT_EQ(differences(after, endState(m.destination)), "");
    // No ALTER INDEX or ALTER TRIGGER reached the destination, no index was rebuilt nor had its
    // statistics set.
    EXPECT_EQ(objectsReached(versions, objectVersions(m.destination)), Lines{});
    EXPECT_EQ(statistics(m.destination), stats);
    EXPECT_EQ(filesIn(m.dir), files);
    EXPECT_EQ(m.run({"verify", "--rows"}).status, 0);
}

// The working folder of a finished migration, its profiles pointed at a destination made
// afresh: the state files speak of other databases, and resuming them would skip every step.
TEST(Migrate, StateFilesOfOtherDatabasesAreRefusedUntilMovedAway) {
    const MigrationOrigin origin(orders);
    MigrationRun first(origin.db);
    ASSERT_EQ(first.run({"migrate"}).status, 0);
    MigrationRun fresh(origin.db);
    for (const char* file : {"vessora-migrate.state", "vessora-copy.state"})
        std::filesystem::copy_file(first.dir.path() / file, fresh.dir.path() / file);
    const EndState before = endState(fresh.destination);
    const Lines files = filesIn(fresh.dir);

    const struct {
        Lines args;
        const char* refusal;
    } commands[] = {
        {{"migrate"}, "vessora-migrate.state\" records a migration between other databases"},
        {{"copy"}, "vessora-copy.state\" records a copy between other databases"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.args.front());
        const PrepResult r = fresh.run(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(has(r.err, c.refusal)) << r.err;
        EXPECT_EQ(differences(before, endState(fresh.destination)), "");
        EXPECT_EQ(objectVersions(fresh.destination), fresh.versionsBefore);
        EXPECT_EQ(filesIn(fresh.dir), files);
    }

    for (const char* file : {"vessora-migrate.state", "vessora-copy.state"})
        std::filesystem::remove(fresh.dir.path() / file);
    const PrepResult r = fresh.run({"migrate"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differences(fresh.expected(origin.state), endState(fresh.destination)), "");
}

/// The working folder's files of a migration, with their text.
std::map<std::string, std::string> migrationFiles(const MigrationRun& m) {
    std::map<std::string, std::string> files;
    for (const char* name : {"vessora-migrate.state", "vessora-copy.state", "vessora-restore.sql"})
        files[name] = fileText(m.dir.path() / name);
    return files;
}

/// Each file of `before` (but those there were none of) set aside once, its text unchanged.
void expectSetAside(const MigrationRun& m, const std::map<std::string, std::string>& before) {
    for (const auto& [name, text] : before) {
        SCOPED_TRACE(name);
        const Lines aside = setAside(m.dir.path(), name);
        if (text == "(no file)") {
            EXPECT_EQ(aside, Lines{});
            continue;
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fileText(m.dir.path() / aside.front()), text);
    }
}

// A DBA's rehearsal: the empty destination's file copied from a template, a migration, the
// template copied again, another migration. The state files of the first speak of rows the
// fresh copy lacks: the second is refused, changing nothing, until it starts over.
TEST(Migrate, ARehearsalOnAFreshCopyOfTheDestinationIsRefusedUntilStartedOver) {
    const MigrationOrigin origin(orders);
    const TestDatabase empty(migrationDdl() + "\n^\n" + alterLogDdl());
    MigrationRun m(origin.db);
    copyDatabaseFile(empty, m.destination);
    ASSERT_EQ(m.run({"migrate"}).status, 0);
    ASSERT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
    const auto files = migrationFiles(m);

    copyDatabaseFile(empty, m.destination);
    const EndState fresh = endState(m.destination);
    const Lines freshVersions = objectVersions(m.destination);
    const Lines names = filesIn(m.dir);
    const PrepResult again = m.run({"migrate"});
    EXPECT_EQ(again.status, 1) << again.err;
    const std::string customers = std::to_string(origin.state.rows.at("CUSTOMER").size());
    for (const std::string& part :
         Lines{"The migration cannot go on; nothing was changed:",
               "vessora-copy.state\" does not match the destination",
               "CUSTOMER holds 0 rows, the copy finished it with " + customers + ";",
               "Run vessora migrate --start-over to begin again"})
        EXPECT_TRUE(has(again.err, part)) << part << "\n" << again.err;
    EXPECT_FALSE(has(again.err, "complete already")) << again.err;
    EXPECT_EQ(differences(fresh, endState(m.destination)), "");
    EXPECT_EQ(objectVersions(m.destination), freshVersions);
    EXPECT_EQ(filesIn(m.dir), names);

    const PrepResult over = m.run({"migrate", "--start-over"});
    ASSERT_EQ(over.status, 0) << over.err;
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
    EXPECT_TRUE(has(over.out, "== start over\nvessora-migrate.state set aside as ")) << over.out;
    expectSetAside(m, files);
    EXPECT_EQ(m.run({"verify", "--rows"}).status, 0);
}

// Started over after a run killed in the copy, over the same destination: refused while its
// tables hold rows; with --truncate they are emptied and the migration ends as an
// uninterrupted one would, the objects the killed run set inactive active again.
TEST(Migrate, StartOverRefusesRowsUnlessTruncatedAndKeepsWhatTheRunBeforeSetInactive) {
    const MigrationOrigin origin(orders);
    MigrationRun m(origin.db);
    bool sent = false;
    PrepLaunch launch;
    const std::regex copied("^[A-Z_]+: [0-9]+ rows in ");
    killAtLine(launch, sent,
               [&](const std::string& line) { return std::regex_search(line, copied); });
    ASSERT_EQ(m.run({"migrate"}, launch).status, 128 + SIGKILL);
    ASSERT_NE(objectStates(m.destination), m.objectsBefore);
    const EndState killed = endState(m.destination);
    const Lines names = filesIn(m.dir);
    const auto files = migrationFiles(m);
    ASSERT_NE(files.at("vessora-restore.sql"), "(no file)");

    const PrepResult refused = m.run({"migrate", "--start-over"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_TRUE(has(refused.err, "The migration cannot start; nothing was changed:"))
        << refused.err;
    EXPECT_TRUE(has(refused.err, "These destination tables already hold rows: ")) << refused.err;
    EXPECT_EQ(differences(killed, endState(m.destination)), "");
    EXPECT_EQ(filesIn(m.dir), names);

    const PrepResult over = m.run({"migrate", "--start-over", "--truncate"});
    ASSERT_EQ(over.status, 0) << over.err;
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
    expectSetAside(m, files);
}

// What the refusal over rows advises: vessora migrate --truncate deletes them, and the
// destination ends with the origin's rows alone.
TEST(Migrate, TruncateDeletesTheRowsTheRefusalNamed) {
    const MigrationOrigin origin(orders);
    MigrationRun m(origin.db);
    m.destination.execute("insert into CUSTOMER (ID, CODE) values (-1, 'HELD')\n^\n"
                          "insert into ORDERS (ID, CUSTOMER_ID) values (-1, -1)");
    ASSERT_EQ(m.run({"migrate"}).status, 1);
    const PrepResult r = m.run({"migrate", "--truncate"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
    EXPECT_EQ(m.destination.column("select count(*) from CUSTOMER where ID = -1"), Lines{"0"});
}

TEST(Migrate, HelpTellsHowToRehearseAndStartOver) {
    const PrepResult help = runVessora(".", {"migrate", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    for (const char* part : {"--start-over", "--truncate", "cp template.fdb"})
        EXPECT_TRUE(has(help.out, part)) << part << "\n" << help.out;
}

TEST(Migrate, ARefusedCopyChangesNothing) {
    const MigrationOrigin origin(orders);
    MigrationRun m(origin.db);
    m.destination.execute("insert into CUSTOMER (ID, CODE) values (1, 'HELD')\n^\n"
                          "insert into ORDERS (ID, CUSTOMER_ID) values (1, 1)");
    const EndState before = endState(m.destination);
    const Lines files = filesIn(m.dir);

    const PrepResult r = m.run({"migrate"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "The migration cannot start; nothing was changed:")) << r.err;
    EXPECT_TRUE(has(r.err, "These destination tables already hold rows: CUSTOMER, ORDERS."))
        << r.err;
    EXPECT_FALSE(has(r.out, "== prepare")) << r.out;
    // No restore file nor state file; no object touched, no row.
    EXPECT_EQ(filesIn(m.dir), files);
    EXPECT_EQ(differences(before, endState(m.destination)), "");
    EXPECT_EQ(objectVersions(m.destination), m.versionsBefore);
}

} // namespace
