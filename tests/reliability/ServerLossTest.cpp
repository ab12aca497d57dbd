// The server killed in the middle of a phase: vessora-prep ends at once with the client's
// message, its closing commit fails too and it still ends, saying why; once the server is up
// again the next run completes and leaves the catalogue exactly as expected; the server started
// again listens on 127.0.0.1 alone. The server stopped in the middle of a phase: a second
// signal still ends the run.

#include "support/Fixtures.h"
#include "support/Listeners.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(ServerLoss, KilledAfterLine500EndsTheRunAndTheNextRunCompletes) {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination(manyIndexes(2000) + triggerAfterIndexes());
    writeProfiles(dir, origin, destination);

    Clock::time_point killed{};
    PrepLaunch launch;
    launch.args = {"-C", dir.path().string()};
    launch.limit = 120s;
    launch.onLine = [&](const std::string& line) {
        if (line.rfind("499 - ", 0) == 0) {
            killServer();
            killed = Clock::now();
        }
    };
    const auto started = Clock::now();
    const PrepResult lost = runPrep(launch);
    ASSERT_NE(killed, Clock::time_point{}) << lost.err;
    EXPECT_LT(started + lost.took - killed, 10s) << "the run did not end at once";
    EXPECT_EQ(lost.status, 1) << lost.err;

    // The lines stop at the failing statement (the killing takes a few more), whose own line
    // is not sent; no closing line, no later phase.
    const std::vector<std::string> out = splitLines(lost.out);
    ASSERT_GE(out.size(), 501u);
    EXPECT_LT(out.size(), 1001u);
    EXPECT_EQ(out.front(), "Inativar INDEX");
    EXPECT_EQ(out.back().find(" - ALTER INDEX \"IX_"), 3u) << out.back();

    // First the run's failure, then why the destination could not be closed cleanly: its
    // closing commit failed too.
    const auto lostConnection = [](const std::string& line) {
        return line == "[FireDAC][Phys][FB]Error reading data from the connection.\r" ||
               line == "[FireDAC][Phys][FB]Error writing data to the connection.\r";
    };
    const std::string systemError = "Unsuccessful execution caused by a system error that "
                                    "precludes successful execution of subsequent statements";
    const std::string notClosed =
        "vessora-prep: Connection_Destino: the connection could not be closed cleanly: ";
    const std::vector<std::string> err = splitLines(lost.err);
    ASSERT_EQ(err.size(), 4u) << lost.err;
    EXPECT_TRUE(lostConnection(err[0])) << err[0];
    EXPECT_EQ(err[1], systemError + ".");
    EXPECT_EQ(err[2].rfind(notClosed, 0), 0u) << err[2];
    EXPECT_TRUE(lostConnection(err[2].substr(std::min(err[2].size(), notClosed.size())))) << err[2];
    EXPECT_EQ(err[3], systemError + ".");

    restartServer();
    launch.onLine = {};
    const PrepResult again = runPrep(launch);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    const std::vector<std::string> lines = splitLines(again.out);
    ASSERT_EQ(lines.size(), 2000u + 2 + 3 + 2 + 21);
    EXPECT_EQ(lines[2001], "Comitar - Inativar INDEX");
    EXPECT_EQ(lines[2003], "0 - ALTER TRIGGER \"TR_AFTER\" INACTIVE");
    // Every index and the trigger inactive, nothing else in the catalogue touched.
    const std::vector<std::string> inactive = inactiveIndexes(destination);
    ASSERT_EQ(inactive.size(), 2000u);
    EXPECT_EQ(inactive.front(), "IX_0000");
    EXPECT_EQ(inactive.back(), "IX_1999");
    EXPECT_EQ(inactiveTriggers(destination), std::vector<std::string>{"TR_AFTER"});
    EXPECT_EQ(destination.column("select count(*) from rdb$indices where rdb$index_inactive = 1 "
                                 "and rdb$system_flag = 1"),
              std::vector<std::string>{"0"});
}

/// A server killed and started again by its script listens as it did at first: on 127.0.0.1
/// alone, on the port of its configuration.
TEST(ServerLoss, TheRestartedServerListensOnLoopbackAloneOnItsPort) {
    const int port = server().port;
    killServer();
    EXPECT_EQ(addressesListeningOn(port), std::vector<std::string>{});
    restartServer();
    const ServerInfo& s = server();
    EXPECT_EQ(s.port, port);
    const std::vector<std::string> loopback = {"127.0.0.1:" + std::to_string(port)};
    EXPECT_EQ(addressesListenedOnBy(s.pid), loopback);
    EXPECT_EQ(addressesListeningOn(port), loopback);
}

TEST(ServerStopped, ASecondSignalEndsTheBlockedRun) {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination(manyIndexes(2000));
    writeProfiles(dir, origin, destination);

    // The server goes on once the test ends, whatever it found.
    struct Resume {
        ~Resume() { kill(server().pid, SIGCONT); }
    } resume;
    int prep = 0;
    Clock::time_point first{};
    Clock::time_point second{};
    std::thread secondSignal;
    PrepLaunch launch;
    launch.args = {"-C", dir.path().string()};
    launch.limit = 60s;
    launch.onStart = [&](int pid) { prep = pid; };
    launch.onLine = [&](const std::string& line) {
        if (line.rfind("499 - ", 0) != 0)
            return;
        kill(server().pid, SIGSTOP);
        secondSignal = std::thread([&] {
            // Once the lines in flight are through, the run waits for the stopped server.
            std::this_thread::sleep_for(500ms);
            first = Clock::now();
            kill(prep, SIGTERM);
            std::this_thread::sleep_for(2s);
            second = Clock::now();
            kill(prep, SIGTERM);
        });
    };
    const auto started = Clock::now();
    const PrepResult r = runPrep(launch);
    const auto ended = started + r.took;
    if (secondSignal.joinable())
        secondSignal.join();
    ASSERT_NE(second, Clock::time_point{}) << r.err;
    // The first signal only asks: the statement under way still waits for the server.
    EXPECT_GT(ended, second);
    EXPECT_LT(ended - second, 3s);
    EXPECT_EQ(r.status, 128 + SIGTERM);
}

} // namespace
