// The install killed (SIGKILL) at points spread over its run, from before the capture file
// is written to its wait for older transactions: removal then leaves no VESSORA$ object or
// privilege in the origin's catalogue and no capture file, and an install run again instead
// completes the first one, whose triggers then log.

#include "CaptureOrigin.h"
#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/Text.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using Lines = std::vector<std::string>;

namespace {

const std::string tables = R"(create table A (ID integer not null primary key)
^
create table B (ID integer not null, K varchar(5) not null, primary key (ID, K))
^
create table C (ID bigint not null primary key, V blob sub_type text)
)";

const Lines objects = {
    "RDB$GENERATORS VESSORA$CHANGE_ID", "RDB$INDICES VESSORA$CHANGES_1_ID",
    "RDB$INDICES VESSORA$CHANGES_2_ID", "RDB$INDICES VESSORA$CHANGES_3_ID",
    "RDB$RELATIONS VESSORA$CHANGES_1",  "RDB$RELATIONS VESSORA$CHANGES_2",
    "RDB$RELATIONS VESSORA$CHANGES_3",  "RDB$TRIGGERS VESSORA$CAPTURE_1",
    "RDB$TRIGGERS VESSORA$CAPTURE_2",   "RDB$TRIGGERS VESSORA$CAPTURE_3",
};

Lines objectsOnly(const Lines& all) {
    Lines kept;
    for (const std::string& o : all)
        if (o.rfind("RDB$USER_PRIVILEGES", 0) != 0)
            kept.push_back(o);
    return kept;
}

PrepLaunch installer(const CaptureOrigin& o) {
    PrepLaunch launch;
    launch.program = CAPTURE_INSTALL_HELPER;
    launch.args = {(o.dir.path() / "Connection_Origem.conf").string(), o.file().string(), "A", "B",
                   "C"};
    launch.limit = std::chrono::seconds(60);
    return launch;
}

/// Runs the installer, killed `after` its start unless it ends first.
PrepResult killedAfter(const CaptureOrigin& o, std::chrono::microseconds after) {
    PrepLaunch launch = installer(o);
    std::atomic<bool> ended = false;
    std::thread killer;
    launch.onStart = [&](int pid) {
        killer = std::thread([&ended, pid, after] {
            std::this_thread::sleep_for(after);
            if (!ended)
                ::kill(pid, SIGKILL);
        });
    };
    const PrepResult r = runPrep(launch);
    ended = true;
    if (killer.joinable())
        killer.join();
    return r;
}

/// After the kill: removal or a second install, checked from outside.
void recover(CaptureOrigin& o, bool reinstall) {
    if (reinstall) {
        const PrepResult again = runPrep(installer(o));
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_EQ(objectsOnly(o.captureObjects()), objects);
        o.db.execute("insert into A values (1)\n^\ninsert into B values (2, 'x')\n^\n"
                     "update C set ID = 4 where ID = 3");
        EXPECT_EQ(o.changes(1), Lines{"1"});
        EXPECT_EQ(o.changes(2), Lines{"2|x"});
        EXPECT_EQ(o.changes(3), (Lines{"4", "3"}));
    }
    const capture::CaptureRemoval removal = capture::removeCapture(*o.connection, o.file());
    EXPECT_EQ(o.captureObjects(), Lines{});
    EXPECT_FALSE(std::filesystem::exists(o.file()));
    EXPECT_EQ(o.db.column("select count(*) from A"), Lines{reinstall ? "1" : "0"});
}

TEST(CaptureKills, AKillAnywhereInTheInstallIsUndoneByRemovalOrCompletedByAnotherInstall) {
    std::chrono::steady_clock::duration whole{};
    {
        CaptureOrigin o(tables);
        const PrepResult r = runPrep(installer(o));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        whole = r.took;
    }
    const auto step = std::chrono::duration_cast<std::chrono::microseconds>(whole) / 10;
    std::string reached;
    for (int point = 0; point <= 11; ++point) {
        SCOPED_TRACE("killed at " + std::to_string(point) + "/10 of the install");
        CaptureOrigin o(tables);
        o.db.execute("insert into C values (3, 'text')");
        const PrepResult r = killedAfter(o, step * point);
        const std::size_t made = objectsOnly(o.captureObjects()).size();
        reached += " " + std::to_string(made) + (r.status == 128 + SIGKILL ? "" : "(ended)");
        // The file is written before anything is made.
        if (made > 0) {
            EXPECT_TRUE(std::filesystem::exists(o.file()));
        }
        recover(o, point % 2 == 1);
    }
    // The objects each kill left, from the first point to the last: how far the kills spread.
    std::cout << "install of "
              << std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()
              << " ms; objects made at each kill:" << reached << std::endl;
}

TEST(CaptureKills, AKillWhileTheInstallWaitsForAnOlderTransactionLeavesNothingBehind) {
    for (const bool reinstall : {false, true}) {
        SCOPED_TRACE(reinstall ? "installed again" : "removed");
        CaptureOrigin o(tables);
        o.db.execute("insert into C values (3, 'text')");
        std::optional<HeldTransaction> older(o.db);
        older->execute("insert into A values (100)");
        PrepLaunch launch = installer(o);
        bool killed = false;
        killAtLine(launch, killed, [](const std::string& l) { return has(l, "Waiting for"); });
        const PrepResult r = runPrep(launch);
        ASSERT_TRUE(killed) << r.out << r.err;
        EXPECT_EQ(objectsOnly(o.captureObjects()), objects);
        older.reset(); // rolled back
        recover(o, reinstall);
    }
}

} // namespace
