// The destination's server lost in the middle of a migration, on a private server of this
// process: killed during the copy, during an index rebuild of the restore and during the
// verification, and its disk full during the copy. Once the server is back (or has room
// again), the same command ends exactly as an uninterrupted run: the origin's rows, every
// index and trigger as before, the generators, as the test's own queries show.

#include "migrate/MigrationFixture.h"
#include "support/Fixtures.h"
#include "support/Text.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr int orders = 20000;

/// The rebuild of IX_ORDERS_PLACED, the first of the first table the restore takes, held for a
/// second and a half.
const std::string destinationDdl = migrationDdl() + "\n^\n" + slowRebuildDdl("IX_ORDERS_PLACED");

/// Kills the server `after` the first line of standard output that matches `line`.
struct ServerKiller {
    std::regex line;
    std::chrono::milliseconds after;
    std::thread killer;
    bool killed = false;

    void onLine(const std::string& text) {
        if (killed || !std::regex_search(text, line))
            return;
        killed = true;
        killer = std::thread([wait = after] {
            std::this_thread::sleep_for(wait);
            killServer();
        });
    }
    ~ServerKiller() {
        if (killer.joinable())
            killer.join();
    }
};

TEST(ServerLostInAMigration, KilledInTheCopyTheRestoreOrTheVerifyTheSameCommandEndsTheSame) {
    const MigrationOrigin origin(orders);
    MigrationRun uninterrupted(origin.db, destinationDdl);
    ASSERT_EQ(uninterrupted.run({"migrate", "--rows"}).status, 0);
    const EndState reference = endState(uninterrupted.destination);
    ASSERT_EQ(differences(uninterrupted.expected(origin.state), reference), "");

    struct Point {
        const char* step;
        const char* line;
        std::chrono::milliseconds after;
    } points[] = {
        // After the first table's line: the others are being copied.
        {"copy", "^[A-Z_]+: [0-9]+ rows in ", 0ms},
        // Inside the held rebuild of IX_ORDERS_PLACED.
        {"restore", "^== restore$", 700ms},
        // Inside the digests of the rows.
        {"verify", "^== verify$", 300ms},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.step);
        MigrationRun m(origin.db, destinationDdl);
        PrepResult lost;
        {
            ServerKiller killer{std::regex(p.line), p.after, {}, false};
            PrepLaunch launch;
            launch.onLine = [&](const std::string& line) { killer.onLine(line); };
            lost = m.run({"migrate", "--rows"}, launch);
            ASSERT_TRUE(killer.killed) << lost.out;
        }
        // The run ends by itself, saying which step failed.
        EXPECT_EQ(lost.status, 1) << lost.err;
        EXPECT_TRUE(has(lost.err, std::string("the ") + p.step + " step failed")) << lost.err;

        restartServer();
        if (std::string(p.step) == "restore") {
            // The rebuild under way when the server died did not happen.
            const Lines inactive = inactiveIndexes(m.destination);
            EXPECT_NE(std::find(inactive.begin(), inactive.end(), "IX_ORDERS_PLACED"),
                      inactive.end());
        }

        const PrepResult again = m.run({"migrate", "--rows"});
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_TRUE(has(again.out, std::string("== ") + p.step + "\n")) << again.out;
        EXPECT_EQ(differences(reference, endState(m.destination)), "");
    }
}

/// The rows of `table` in the destination are the origin's first ones, in key order, with none
/// missing and none added.
void expectAPrefix(const EndState& origin, const EndState& destination, const std::string& table) {
    const Lines& all = origin.rows.at(table);
    const Lines& some = destination.rows.at(table);
    ASSERT_LE(some.size(), all.size()) << table;
    EXPECT_TRUE(std::equal(some.begin(), some.end(), all.begin())) << table;
}

TEST(DiskFullInAMigration, TheCopyNamesTheTableKeepsWhatItCommittedAndResumesOnceThereIsRoom) {
    const MigrationOrigin origin(orders);
    MigrationRun m(origin.db);
    const std::uintmax_t empty = std::filesystem::file_size(m.destination.path());
    const std::uintmax_t full = std::filesystem::file_size(origin.db.path());
    ASSERT_GT(full, empty + 4 * 1024 * 1024) << "the origin is too small to fill the disk";
    // Room for about two thirds of the rows, their keys maintained during the load: the disk
    // fills in the middle of the copy, inside a table (deferred, the keys' pages come after it).
    // One job, so that the tables fill the file one after the other and the place where it
    // fills does not depend on which job the machine lets run first.
    restartServerWithFileSizeLimit(empty + (full - empty) * 2 / 3);
    const PrepResult r = m.run({"migrate", "--keep-constraints", "--jobs", "1"});
    restartServer();
    EXPECT_EQ(r.status, 1) << r.err;
    std::smatch table;
    ASSERT_TRUE(
        std::regex_search(r.err, table, std::regex("The copy stopped at table \"([A-Z_]+)\"")))
        << r.err;
    EXPECT_TRUE(has(r.err, "File too large")) << r.err;
    EXPECT_TRUE(has(r.err, "the copy step failed")) << r.err;
    std::cout << "disk full: " << r.err.substr(r.err.find("vessora migrate: ")) << "\n";
    // Nothing lost of what was committed: the tables copied before the one that stopped hold
    // all their rows, and every table the origin's first ones. Where inside the table the
    // server's growth of the file fails is its own business (it grows the file in steps), so the
    // stopped table may hold none yet; the kills at spread points test a table stopped between
    // its commits.
    const EndState between = endState(m.destination);
    const std::vector<std::string> chain{"CUSTOMER", "ORDERS", "ORDER_LINE"};
    const auto stopped = std::find(chain.begin(), chain.end(), table[1].str());
    ASSERT_NE(stopped, chain.end()) << r.err;
    for (auto t = chain.begin(); t != chain.end(); ++t) {
        if (t < stopped)
            EXPECT_EQ(between.rows.at(*t), origin.state.rows.at(*t)) << *t;
        else
            expectAPrefix(origin.state, between, *t);
    }
    EXPECT_LT(between.rows.at(table[1]).size(), origin.state.rows.at(table[1]).size());

    const PrepResult again = m.run({"migrate"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
}

} // namespace
