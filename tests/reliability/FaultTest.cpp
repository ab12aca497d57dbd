// Faults met by a run on the shared test server: a lock held by another attachment, a server
// that refuses the connection and a database file that does not exist.

#include "db/DataModule.h"
#include "db/Failure.h"
#include "prep/PhaseTable.h"
#include "prep/Preparation.h"
#include "support/Fixtures.h"
#include "support/TestServer.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The tail of a failure message that precludes later statements; both expected messages below end
// with it.
const std::string systemError = "\r\nUnsuccessful execution caused by a system error that "
                                "precludes successful execution of subsequent statements";

TEST(LockConflict, RunFailsAtOnceAtTheLockedIndexAfterCommittingEarlierBatches) {
    WorkingDirectory dir;
    TestDatabase origin;
    // With 1500 indexes, a first batch of 1000 can commit before the locked index is reached in
    // the second batch.
    TestDatabase destination(manyIndexes(1500) + triggerAfterIndexes());
    writeProfiles(dir, origin, destination);
    const std::vector<std::string> order =
        destination.column(std::string(prep::phaseTable()[0].catalogueQuery));
    // The locked index's position in the order the first phase's catalogue query gives; for
    // example, 1200 means 1200 statements come before it.
    const auto locked = std::find(order.begin(), order.end(), "IX_1200") - order.begin();
    ASSERT_GE(locked, 1000) << "the fixture needs the locked index in the second batch";

    // Another attachment holds an uncommitted change to the index's catalogue row.
    db::DataModule rival;
    // The rival attaches with the same destination profile and leaves its change uncommitted, so
    // the row stays locked until its connection closes.
    rival.Connection_Destino.loadProfile("Connection_Destino.conf");
    rival.Transaction_Destino2.start();
    rival.Query_Destino2.setText("COMMENT ON INDEX IX_1200 IS 'held by another attachment'");
    rival.Query_Destino2.execute();

    db::DataModule module;
    std::vector<std::string> lines;
    Clock::time_point lastLine;
    // lastLine is stamped at each printed line; the time from the last line to the failure shows
    // the run did not wait on the lock.
    const std::string message = failureOf([&] {
        prep::runPreparation(
            module,
            [&](const std::string& line) {
                lines.push_back(line);
                lastLine = Clock::now();
            },
            [] {});
    });
    const auto waited = Clock::now() - lastLine;

    // The server's refusal under NO WAIT, with the number of the rival's transaction.
    const std::string refusal = "[FireDAC][Phys][FB]unsuccessful metadata update\r\n"
                                "ALTER INDEX IX_1200 failed\r\ndeadlock\r\n"
                                "update conflicts with concurrent update\r\n"
                                "concurrent transaction number is ";
    EXPECT_EQ(message.substr(0, refusal.size()), refusal) << message;
    EXPECT_TRUE(message.ends_with("\r\nThis operation is not defined for system tables."))
        << message;
    EXPECT_LT(waited, 1s);
    // The locked index's statement sent no line; the first batch is committed, the second
    // is pending in the still active transaction, the trigger phase never ran.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(locked) + 1);
    EXPECT_EQ(lines.back(),
              std::to_string(locked - 1) + " - ALTER INDEX \"" + order[locked - 1] + "\" INACTIVE");
    // The second batch's statements remain in this open transaction, so the other attachment that
    // inactiveIndexes uses sees only the first 1000.
    EXPECT_TRUE(module.Transaction_Destino2.active());
    EXPECT_EQ(inactiveIndexes(destination).size(), 1000u);
    EXPECT_TRUE(inactiveTriggers(destination).empty());
    // Ends the rival's attachment, whose transaction is still open.
    rival.Connection_Destino.close();
}

/// Journal of the connect notifications of both connections.
struct Connects {
    // Incremented by the after-connect callbacks; each case compares them with a copy taken before
    // its run.
    int origin = 0;
    int destination = 0;
};

TEST(UnreachableDatabase, FailsFastStaysClosedAndTheNextRunSucceedsWithTheSameModule) {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination("create table T1 (A integer)\n^\ncreate index IX_T1 on T1 (A)\n");
    // One module serves every case, so each case tests that a failed run leaves it usable for the
    // next.
    db::DataModule module;
    Connects connects;
    module.Connection_Origem.setAfterConnect([&] { ++connects.origin; });
    module.Connection_Destino.setAfterConnect([&] { ++connects.destination; });

    // A path under the server's root where no database exists.
    const std::string missing = server().root + "/db/no-such-database.fdb";
    const std::string refused =
        "[FireDAC][Phys][FB]Unable to complete network request to host \"127.0.0.1\".\r\n"
        "Failed to establish a connection." +
        systemError;
    const std::string notFound = "[FireDAC][Phys][FB]I/O error during \"open\" operation for "
                                 "file \"" +
                                 missing +
                                 "\"\r\nError while trying to open file\r\nNo such file or "
                                 "directory" +
                                 systemError;
    struct Case {
        const char* name;
        bool breakOrigin;
        std::string profileEnd;
        std::string expected;
    } cases[] = {
        {"origin refused", true, "Port=" + std::to_string(closedPort()) + "\r\n", refused},
        {"destination refused", false, "Port=" + std::to_string(closedPort()) + "\r\n", refused},
        {"origin missing", true, "Database=" + missing + "\r\n", notFound},
        {"destination missing", false, "Database=" + missing + "\r\n", notFound},
    };
    // Each case breaks one profile, expects the failure, then repairs both profiles and runs again
    // with the same module.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestDatabase& broken = c.breakOrigin ? origin : destination;
        // The broken value goes first: the first line of a name is the one read.
        dir.write(c.breakOrigin ? "Connection_Origem.conf" : "Connection_Destino.conf",
                  c.profileEnd + broken.profileText());
        dir.write(c.breakOrigin ? "Connection_Destino.conf" : "Connection_Origem.conf",
                  (c.breakOrigin ? destination : origin).profileText());
        std::vector<std::string> lines;
        auto run = [&] {
            prep::runPreparation(
                module, [&](const std::string& line) { lines.push_back(line); }, [] {});
        };
        const Connects before = connects;
        const auto started = Clock::now();
        EXPECT_EQ(failureOf(run), c.expected);
        EXPECT_LT(Clock::now() - started, 5s);
        EXPECT_TRUE(lines.empty());
        // With the origin broken, the destination is never attached either; with the destination
        // broken, only the destination is checked.
        if (c.breakOrigin) {
            EXPECT_FALSE(module.Connection_Origem.connected());
            EXPECT_EQ(connects.origin, before.origin);
            EXPECT_FALSE(module.Connection_Destino.connected());
            EXPECT_EQ(connects.destination, before.destination);
        } else {
            EXPECT_FALSE(module.Connection_Destino.connected());
            EXPECT_EQ(connects.destination, before.destination);
        }

        // Files fixed: the same module runs to the end.
        writeProfiles(dir, origin, destination);
        // After the repair the run must finish, connect the destination exactly once more and
        // print the 8 lines of this one-index database.
        EXPECT_EQ(failureOf(run), "(no failure)");
        EXPECT_TRUE(module.Connection_Origem.connected());
        EXPECT_TRUE(module.Connection_Destino.connected());
        EXPECT_EQ(connects.destination, before.destination + 1);
        EXPECT_EQ(lines.size(), 8u);
        EXPECT_EQ(inactiveIndexes(destination), std::vector<std::string>{"IX_T1"});
    }
    // The callbacks refer to the local counters, which are destroyed before the module, so they
    // are cleared first.
    module.Connection_Origem.setAfterConnect({});
    module.Connection_Destino.setAfterConnect({});
}

} // namespace
