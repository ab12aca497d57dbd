// vessora migrate stopped anywhere on the shared test server, and the faults it meets there:
// killed at ten points spread over a run of some 100,000 rows, interrupted at ten random
// points, a lock held by another attachment in the copy and in the restore, and the same
// database on both sides. After each, the next run ends exactly as an uninterrupted one: the
// origin's rows, every index and trigger as before, the generators, as the test's own queries
// on both sides show.

#include "db/DataModule.h"
#include "migrate/MigrationFixture.h"
#include "support/Fixtures.h"
#include "support/Text.h"

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

namespace {

/// An origin, the end state of an uninterrupted migration from it and how long that took.
struct Reference {
    explicit Reference(int orders) : origin(orders) {
        MigrationRun m(origin.db);
        const PrepResult r = m.run({"migrate"});
        EXPECT_EQ(r.status, 0) << r.err;
        took = r.took;
        state = endState(m.destination);
        EXPECT_EQ(differences(m.expected(origin.state), state), "");
    }
    MigrationOrigin origin;
    EndState state;
    std::chrono::steady_clock::duration took{};
};

TEST(MigrateKilled, AtTenEvenlySpreadPointsTheNextRunEndsAsAnUninterruptedOne) {
    // 45,000 orders and their lines, 4,501 customers, 500 employees, 5,000 rows without a key.
    const Reference ref(45000);
    ASSERT_FALSE(testing::Test::HasFailure());
    const Seconds whole = ref.took;
    for (int i = 0; i < 10; ++i) {
        // From 4 % to 90 % of the uninterrupted run, so that each lands inside the run.
        const double part = 0.04 + 0.86 * i / 9;
        Seconds at = whole * part;
        for (int attempt = 0;; ++attempt) {
            SCOPED_TRACE("killed at " + std::to_string(at.count()) + " s");
            MigrationRun m(ref.origin.db);
            const SignalledRun killed = runSignalledAt(m, {"migrate"}, at, SIGKILL);
            // A kill sent as the run ended (its last lines written, its exit under way) finds
            // a complete migration and status 0: the run ended first.
            const bool afterItsEnd = killed.sentAt && killed.result.status == 0 &&
                                     has(killed.result.err, "the migration is complete");
            if (!killed.sentAt || afterItsEnd) {
                // The machine ran this one faster than the reference (its two cores are
                // shared): the same share of this shorter run, a little earlier.
                ASSERT_EQ(killed.result.status, 0) << killed.result.err;
                ASSERT_LT(attempt, 4) << "the run kept ending before " << at.count() << " s";
                at = std::min(at, Seconds(killed.result.took) * part) * 0.9;
                continue;
            }
            EXPECT_EQ(killed.result.status, 128 + SIGKILL);
            std::cout << "kill point " << i + 1 << ": " << at.count() << " s of " << whole.count()
                      << " s, in the step " << killed.step << "\n";

            const PrepResult again = m.run({"migrate"});
            ASSERT_EQ(again.status, 0) << again.out << again.err;
            EXPECT_EQ(differences(ref.state, endState(m.destination)), "");
            break;
        }
    }
}

TEST(MigrateInterrupted, AtTenRandomPointsEndsWith130AndTheNextRunEndsTheSame) {
    const Reference ref(8000);
    ASSERT_FALSE(testing::Test::HasFailure());
    const Seconds whole = ref.took;
    std::mt19937 random(15);
    std::uniform_real_distribution<double> share(0.03, 0.85);
    for (int i = 0; i < 10; ++i) {
        const double part = share(random);
        Seconds at = whole * part;
        for (int attempt = 0;; ++attempt) {
            SCOPED_TRACE("interrupted at " + std::to_string(at.count()) + " s");
            MigrationRun m(ref.origin.db);
            const SignalledRun stopped = runSignalledAt(m, {"migrate"}, at, SIGINT);
            // A signal that reached the run after its last look for one (its end takes a few
            // milliseconds more, and a loaded machine delays the signal and the reaping) leaves
            // a complete migration and status 0: the run ended first.
            const bool afterItsEnd = stopped.sentAt && stopped.result.status == 0 &&
                                     has(stopped.result.err, "the migration is complete") &&
                                     Seconds(stopped.result.took) - *stopped.sentAt < 0.1s;
            if (!stopped.sentAt || afterItsEnd) {
                // Faster than the reference on the shared cores: the same share of this
                // shorter run, a little earlier.
                ASSERT_EQ(stopped.result.status, 0) << stopped.result.err;
                ASSERT_LT(attempt, 4) << "the run kept ending before " << at.count() << " s";
                at = std::min(at, Seconds(stopped.result.took) * part) * 0.9;
                continue;
            }
            EXPECT_EQ(stopped.result.status, 130) << stopped.result.err;
            // Within a second of the signal but for an attachment under way then, which the
            // server may hold for a second while another one of the run's closes the database.
            const Seconds after = Seconds(stopped.result.took) - *stopped.sentAt;
            EXPECT_LT(after.count(), 2.0) << "in the step " << stopped.step;
            // It says what stopped it and how to go on.
            EXPECT_TRUE(has(stopped.result.err, "interrupted")) << stopped.result.err;
            std::cout << "interrupt " << i + 1 << ": " << at.count() << " s of " << whole.count()
                      << " s, in the step " << stopped.step << ", ended " << after.count()
                      << " s later\n";

            const PrepResult again = m.run({"migrate"});
            ASSERT_EQ(again.status, 0) << again.out << again.err;
            EXPECT_EQ(differences(ref.state, endState(m.destination)), "");
            break;
        }
    }
}

/// A port on 127.0.0.1 whose connections the kernel completes and nobody answers: an attach to
/// it waits for the server's first word until something ends it.
class SilentPort {
public:
    SilentPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            throw std::runtime_error("no silent port");
        port_ = ntohs(a.sin_port);
    }
    ~SilentPort() { close(fd_); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

TEST(MigrateInterrupted, ASecondSignalEndsAnAttachToAServerThatNeverAnswers) {
    // The first signal only asks, and an attach has no boundary to stop at; the second ends
    // the run at once, with nothing of the migration begun.
    const SilentPort silent;
    WorkingDirectory dir;
    for (const char* side : {"Origem", "Destino"}) {
        const auto file = dir.path() / (std::string("Connection_") + side + ".conf");
        std::ofstream(file) << "DriverID=FB\nServer=127.0.0.1\nPort=" << silent.port()
                            << "\nProtocol=TCPIP\nDatabase=/nowhere/" << side
                            << ".fdb\nUser_Name=SYSDBA\nPassword=x\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    }
    std::thread signaller;
    Seconds second{};
    PrepLaunch launch;
    launch.limit = 60s;
    const auto start = std::chrono::steady_clock::now();
    launch.onStart = [&](int pid) {
        signaller = std::thread([pid, &second, start] {
            std::this_thread::sleep_for(1500ms);
            kill(pid, SIGINT);
            std::this_thread::sleep_for(500ms);
            second = std::chrono::steady_clock::now() - start;
            kill(pid, SIGINT);
        });
    };
    const PrepResult r = runVessora(dir.path().string(), {"migrate"}, launch);
    signaller.join();
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_LT((Seconds(r.took) - second).count(), 2.0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vessora-migrate.state"));
}

/// A transaction of another attachment on the destination, held until the test ends it.
struct Rival {
    db::DataModule module;
    Rival(const MigrationRun& m, const std::string& sql) {
        module.Connection_Destino.loadProfile((m.dir.path() / "Connection_Destino.conf").string());
        module.Transaction_Destino2.start();
        module.Query_Destino2.setText(sql);
        module.Query_Destino2.execute();
    }
    void end() {
        module.Transaction_Destino2.rollback();
        module.Connection_Destino.close();
    }
};

/// Runs migrate until a line that begins with `line`, where it is killed.
void migrateUntil(const MigrationRun& m, const std::string& line) {
    bool killed = false;
    PrepLaunch launch;
    killAtLine(launch, killed, [&](const std::string& l) { return l.rfind(line, 0) == 0; });
    ASSERT_EQ(m.run({"migrate"}, launch).status, 128 + SIGKILL);
}

TEST(MigrateLockConflict, AnUncommittedChangeInTheCopysWayFailsAtOnceAndTheResumeCompletes) {
    const Reference ref(4000);
    struct Case {
        const char* name;
        /// Where the first run is killed, and what the other attachment then holds.
        const char* killAt;
        const char* rival;
        const char* message;
        const char* committed;
        Lines rows;
    } cases[] = {
        // An insert of a key that the origin also has, before the first pass: the copy reserves
        // the table, and writes nothing there.
        {"insert", "== copy", "insert into CUSTOMER (ID, CODE) values (5, 'RIVAL')",
         "The copy cannot write into table \"CUSTOMER\": another attachment is writing into it; "
         "close it and run vessora migrate again",
         "select count(*) from CUSTOMER", Lines{"0"}},
        // An update of a row that the second pass sets the reference of.
        {"update", "EMPLOYEE: 500 rows in ", "update EMPLOYEE set NAME = 'held' where ID = 7",
         "The copy stopped at table \"EMPLOYEE\", setting its references (BOSS): ",
         "select count(*) || ':' || count(BOSS) from EMPLOYEE", Lines{"500:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MigrationRun m(ref.origin.db);
        migrateUntil(m, c.killAt);
        Rival rival(m, c.rival);
        const PrepResult failed = m.run({"migrate"});
        EXPECT_EQ(failed.status, 1);
        EXPECT_LT(Seconds(failed.took).count(), 30.0) << "the copy waited for the other attachment";
        EXPECT_TRUE(has(failed.err, c.message)) << failed.err;
        EXPECT_TRUE(has(failed.err, "the copy step failed")) << failed.err;
        // One command to run again, the one that resumes the whole migration.
        EXPECT_TRUE(has(failed.err, "run vessora migrate again")) << failed.err;
        EXPECT_FALSE(has(failed.err, "vessora copy again")) << failed.err;
        // What was committed before stays.
        EXPECT_EQ(m.destination.column(c.committed), c.rows);

        rival.end();
        const PrepResult again = m.run({"migrate"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(differences(ref.state, endState(m.destination)), "");
    }
}

TEST(MigrateLockConflict, ATableInUseFailsItsIndexesAtOnceAndTheResumeCompletes) {
    const Reference ref(4000);
    MigrationRun m(ref.origin.db);
    migrateUntil(m, "== restore");
    // Another attachment changes a row of ORDERS and keeps its transaction open: the table is
    // in use.
    Rival rival(m, "update ORDERS set STATUS = STATUS where ID = 1");
    const PrepResult failed = m.run({"migrate"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_LT(Seconds(failed.took).count(), 30.0) << "the restore waited for the other transaction";
    for (const char* index : {"IX_ORDERS_PLACED", "IX_ORDERS_DOUBLE"})
        EXPECT_TRUE(has(failed.err, std::string("the index \"") + index +
                                        "\" of table \"ORDERS\" stays inactive: "))
            << failed.err;
    EXPECT_TRUE(has(failed.err, "object TABLE \"ORDERS\" is in use")) << failed.err;
    EXPECT_TRUE(has(failed.err, "the restore step failed")) << failed.err;
    // One command to run again, the one that resumes the whole migration.
    EXPECT_TRUE(has(failed.err, "Mend the cause, then run vessora migrate again.")) << failed.err;
    EXPECT_FALSE(has(failed.err, "run vessora restore again")) << failed.err;
    // The other tables' indexes are back; the rows are all there.
    const Lines inactive = inactiveIndexes(m.destination);
    EXPECT_EQ(inactive, (Lines{"IX_ORDERS_DOUBLE", "IX_ORDERS_PLACED", "IX_ORDERS_STATUS"}));
    EXPECT_EQ(endState(m.destination).rows, ref.state.rows);

    rival.end();
    const PrepResult again = m.run({"migrate"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(differences(ref.state, endState(m.destination)), "");
}

TEST(SameDatabase, CopyAndMigrateRefuseHoweverTheFileIsReachedAndChangeNothing) {
    WorkingDirectory dir;
    TestDatabase db(migrationDdl());
    db.execute(migrationRows(300));
    const EndState before = endState(db);
    const std::string path = db.path();
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A second name of the same file, and a link to its folder.
    const std::string linked = path + ".link.fdb";
    ASSERT_EQ(::link(path.c_str(), linked.c_str()), 0);
    const std::filesystem::path viaFolder = folder.string() + "-link-" + std::to_string(getpid());
    std::filesystem::create_directory_symlink(folder, viaFolder);
    struct Remove {
        std::string a, b;
        ~Remove() {
            ::unlink(a.c_str());
            ::unlink(b.c_str());
        }
    } remove{linked, viaFolder.string()};

    std::string dotted = path;
    dotted.insert(dotted.rfind('/'), "/.");
    const std::pair<const char*, std::string> ways[] = {
        {"the same path", path},
        {"a path through \".\"", dotted},
        {"a folder linked to it", (viaFolder / std::filesystem::path(path).filename()).string()},
        {"a second name of the file", linked},
    };
    for (const auto& [way, destination] : ways)
        for (const Lines& args : {Lines{"copy"}, Lines{"copy", "--truncate"}, Lines{"migrate"}}) {
            SCOPED_TRACE(args.back() + " with " + way);
            dir.write("Connection_Origem.conf", db.profileText());
            dir.write("Connection_Destino.conf",
                      withValue(db.profileText(), "Database", destination));
            const Lines files = filesIn(dir);
            const PrepResult r = runVessora(dir.path().string(), args);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(has(r.err, "The origin and the destination are the same database"))
                << r.err;
            EXPECT_EQ(filesIn(dir), files);
            EXPECT_EQ(differences(before, endState(db)), "");
        }
}

TEST(BadFiles, AFileThatCannotBeUsedStopsTheMigrationBeforeAnythingChanges) {
    const MigrationOrigin origin(300);
    using Place = std::function<void(const std::filesystem::path&)>;
    const auto text = [](std::string bytes) {
        return Place([bytes](const std::filesystem::path& p) {
            std::ofstream(p, std::ios::binary) << bytes;
        });
    };
    // Neither waited on nor read: a FIFO without a writer, a device that never ends.
    const Place fifo = [](const std::filesystem::path& p) {
        ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    };
    const Place devZero = [](const std::filesystem::path& p) {
        std::filesystem::create_symlink("/dev/zero", p);
    };
    struct Case {
        const char* file;
        Place place;
        std::string message;
    } cases[] = {
        {"vessora-restore.sql",
         text("ALTER INDEX \"IX_NOKEY_V\" ACTIVE;\nDROP TABLE NOKEY;\nCOMMIT;\n"),
         "The restore file \"vessora-restore.sql\" cannot be used: line 2 is none of the "
         "statements it may hold"},
        {"vessora-copy.state",
         text("# vessora copy state: do not edit\ndone \"NOKEY\"\nstarted \"CUS"),
         "The copy state file \"vessora-copy.state\" is damaged at line 3: remove it and copy "
         "again with --truncate to start over"},
        {"vessora-migrate.state", text("prepare\ncopy\n"),
         "The file \"vessora-migrate.state\" is no migration state this program wrote"},
        {"vessora-migrate.state", text("# vessora migrate state: the steps done\nprepare\ncop\n"),
         "The migration state file \"vessora-migrate.state\" is damaged at line 3"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const auto& [file, what] :
         {std::pair{"vessora-restore.sql", "the restore file"},
          std::pair{"vessora-copy.state", "the copy state file"},
          std::pair{"vessora-migrate.state", "the migration state file"}}) {
        const std::string cannot = std::string("Cannot open ") + what + " \"" + file + "\": ";
        all.push_back({file, fifo, cannot + "it is not a regular file"});
        all.push_back({file, devZero, cannot + "it is not a regular file"});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.file + (": " + c.message));
        MigrationRun m(origin.db);
        c.place(m.dir.path() / c.file);
        const EndState before = endState(m.destination);
        const Lines files = filesIn(m.dir);
        const PrepResult r = m.run({"migrate"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_EQ(differences(before, endState(m.destination)), "");
        EXPECT_EQ(objectVersions(m.destination), m.versionsBefore);
        EXPECT_EQ(filesIn(m.dir), files);
    }
}

} // namespace
