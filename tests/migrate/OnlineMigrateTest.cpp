// vessora migrate --online against the private server, with a writer of the test's own
// inserting, updating (keys too) and deleting on the origin throughout, one transaction in five
// rolled back: once the test asks for the cut-over as a DBA would (vessora cutover, after
// stopping the writer), the destination holds the origin's rows table by table, its objects
// are as they were before, and the origin has no object of the capture left; killed at any
// phase, the next run ends the same.

#include "MigrationFixture.h"
#include "support/Fixtures.h"
#include "support/Text.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;

namespace {

constexpr int orders = 1500;
/// The first order number the writer gives: above the fixture's.
constexpr long long writerOrders = 10000000;

/// The changes an application makes, a transaction every few milliseconds on an attachment
/// of its own: orders inserted with a line (the origin's triggers rewrite values as they go
/// in), the fixture's orders updated, some many times a transaction, keys of lines moved,
/// orders deleted, a line deleted and inserted again under the same key, blobs changed,
/// customers (an identity column), employees (a reference to themselves) and rows of the
/// table without a key added. Every fifth transaction is rolled back.
class Writer {
public:
    explicit Writer(const TestDatabase& db) : db_(db), thread_([this] { loop(); }) {}
    ~Writer() { stop(); }

    /// Stops it after its transaction under way, as an application stopped for the cut-over.
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    int committed() const { return committed_; }
    /// The orders of the rolled-back transactions, which no side may hold.
    std::vector<long long> rolledBack() const {
        std::lock_guard lock(mutex_);
        return rolledBack_;
    }
    /// The orders of the committed transactions that no later one deleted.
    std::vector<long long> kept() const {
        std::lock_guard lock(mutex_);
        std::vector<long long> out;
        for (long long o : committedOrders_)
            if (!deleted_.count(o))
                out.push_back(o);
        return out;
    }
    std::string failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    void loop() {
        for (long long i = 0; !stop_; ++i) {
            try {
                one(i);
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex_);
                failure_ = e.what();
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    void one(long long i) {
        const long long order = writerOrders + i;
        const std::string o = std::to_string(order);
        const std::string k = std::to_string(i % 300);
        HeldTransaction t(db_);
        t.execute("insert into ORDERS (ID, CUSTOMER_ID, TOTAL, PLACED, STATUS) values (" + o +
                  ", " + std::to_string(1 + i % 50) + ", " + std::to_string(i) +
                  ", date '2026-12-01', 'N')");
        t.execute("insert into ORDER_LINE (ORDER_ID, LINE, QTY, PRICE, MEMO) values (" + o +
                  ", 1, " + std::to_string(i % 7) + ", 1.5, 'writer " + o + "')");
        for (int n = 0; n < 3; ++n)
            t.execute("update ORDERS set TOTAL = TOTAL + 1, STATUS = 'U' where ID = "
                      "(select min(ID) from ORDERS) + " +
                      std::to_string((i * 31 + n) % 500));
        if (i % 3 == 2) // the key of a line moves
            t.execute("update ORDER_LINE set LINE = LINE + 1 where ORDER_ID = " +
                      std::to_string(order - 2));
        long long gone = 0;
        if (i % 4 == 3) {
            gone = order - 3;
            t.execute("delete from ORDER_LINE where ORDER_ID = " + std::to_string(gone));
            t.execute("delete from ORDERS where ID = " + std::to_string(gone));
        }
        if (i % 6 == 1) { // deleted, then inserted again under the same key
            t.execute("delete from ORDER_LINE where LINE = 1 and ORDER_ID = "
                      "(select min(ID) from ORDERS) + " +
                      k);
            t.execute("insert into ORDER_LINE (ORDER_ID, LINE, QTY, PRICE) select min(ID) + " + k +
                      ", 1, 77, 2.5 from ORDERS");
        }
        if (i % 5 == 2)
            t.execute("update CUSTOMER set NOTES = 'changed " + o +
                      "', PHOTO = iif(mod(ID, 2) = 0, null, x'00FF" +
                      (i % 2 ? std::string("10") : std::string("20")) +
                      "') where ID = " + std::to_string(1 + i % 40));
        if (i % 7 == 0)
            t.execute("insert into NOKEY values (" + std::to_string(i) + ", 'writer')");
        if (i % 8 == 0)
            t.execute("insert into EMPLOYEE values (" + std::to_string(100000 + i) + ", " +
                      std::to_string(1 + i % 500) + ", 'new " + o + "')");
        if (i % 10 == 0)
            t.execute("insert into CUSTOMER (CODE, NAME) values ('W" + o + "', 'writer')");
        std::lock_guard lock(mutex_);
        if (i % 5 == 4) {
            rolledBack_.push_back(order);
            return; // rolled back as the attachment closes
        }
        t.commit();
        ++committed_;
        committedOrders_.push_back(order);
        if (gone)
            deleted_.insert(gone);
    }

    const TestDatabase& db_;
    std::atomic<bool> stop_{false};
    std::atomic<int> committed_{0};
    mutable std::mutex mutex_;
    std::vector<long long> rolledBack_;
    std::vector<long long> committedOrders_;
    std::set<long long> deleted_;
    std::string failure_;
    std::thread thread_;
};

/// Every object of the capture left on `db`: its tables, triggers, sequence and indexes.
Lines captureObjects(const TestDatabase& db) {
    return db.column(
        "select trim(rdb$relation_name) from rdb$relations where rdb$relation_name starting "
        "'VESSORA$' union all select trim(rdb$trigger_name) from rdb$triggers where "
        "rdb$trigger_name starting 'VESSORA$' union all select trim(rdb$generator_name) from "
        "rdb$generators where rdb$generator_name starting 'VESSORA$' union all select "
        "trim(rdb$index_name) from rdb$indices where rdb$index_name starting 'VESSORA$'");
}

std::string orderList(const std::vector<long long>& ids) {
    std::string text;
    for (long long id : ids)
        text += (text.empty() ? "" : ", ") + std::to_string(id);
    return text;
}

/// An origin of its own (the writer changes it) and a destination for it.
struct OnlineCase {
    OnlineCase() : origin(migrationDdl()), m(origin) { origin.execute(migrationRows(orders)); }
    TestDatabase origin;
    MigrationRun m;
};

/// Makes `launch` stop `writer` and ask for the cut-over, as a DBA would, once the run says
/// the destination is ready.
void cutOverWhenReady(PrepLaunch& launch, const MigrationRun& m, Writer& writer,
                      PrepResult& cutover) {
    const auto previous = launch.onLine;
    launch.onLine = [&, previous](const std::string& line) {
        if (previous)
            previous(line);
        if (line == "== ready") {
            writer.stop();
            cutover = m.run({"cutover"});
        }
    };
}

const Lines onlineArgs = {"migrate", "--online", "--copy-keyless-at-cutover", "--ready-lag",
                          "1000"};

/// What every online migration must leave: the destination as the origin after the writer
/// stopped, its objects as they were, its triggers active again, no capture object left and
/// none of the working folder's files of the migration but its state.
void expectComplete(const OnlineCase& c, const PrepResult& r, const Writer& writer) {
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(writer.failure(), "");
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("vessora migrate: the migration is complete; downtime [0-9.]+ s")))
        << r.err;
    EXPECT_EQ(differences(c.m.expected(endState(c.origin)), endState(c.m.destination)), "");
    EXPECT_EQ(captureObjects(c.origin), Lines{});
    const Lines files = filesIn(c.m.dir);
    for (const char* gone :
         {"vessora-capture.txt", "vessora-cutover.request", "vessora-restore.sql"})
        EXPECT_EQ(std::find(files.begin(), files.end(), gone), files.end()) << gone;
    // The rows of the writer's transactions: every committed one, none rolled back.
    const std::vector<long long> kept = writer.kept();
    ASSERT_GT(kept.size(), 10u);
    EXPECT_EQ(
        c.m.destination.column("select count(*) from ORDERS where ID in (" + orderList(kept) + ")"),
        Lines{std::to_string(kept.size())});
    const std::vector<long long> lost = writer.rolledBack();
    ASSERT_FALSE(lost.empty());
    for (const TestDatabase* db : {&c.origin, &c.m.destination})
        EXPECT_EQ(db->column("select count(*) from ORDERS where ID in (" + orderList(lost) + ")"),
                  Lines{"0"});
    // The origin's own triggers fired once for each row the writer inserted, and the capture
    // changed none of its values: TR_ORDERS_BI counts 1, TR_LINE_BI adds 1000.
    EXPECT_EQ(c.origin.column("select count(*) from ORDERS where ID >= " +
                              std::to_string(writerOrders) + " and TOUCHED <> 1"),
              Lines{"0"});
    EXPECT_EQ(c.origin.column("select count(*) from ORDER_LINE where ORDER_ID >= " +
                              std::to_string(writerOrders) + " and QTY < 1000"),
              Lines{"0"});
}

TEST(OnlineMigrate, WithTheApplicationWritingTheDestinationEndsAsTheOrigin) {
    OnlineCase c;
    Writer writer(c.origin);
    // The race: a change logged before the rounds begin and committed after they read the
    // change tables. And a transaction left open at the cut-over, which it waits for.
    std::optional<HeldTransaction> across;
    std::optional<HeldTransaction> atCutover;
    PrepResult cutover;
    PrepLaunch launch;
    launch.onLine = [&](const std::string& line) {
        if (line == "== keys") {
            across.emplace(c.origin);
            across->execute("insert into ORDERS (ID, CUSTOMER_ID, TOTAL) values (9000000, 1, 5.5)");
        }
        if (line == "== ready") {
            across->commit();
            writer.stop();
            atCutover.emplace(c.origin);
            atCutover->execute("update ORDERS set TOTAL = 6.5 where ID = 9000000");
            cutover = c.m.run({"cutover"});
            std::this_thread::sleep_for(3s);
            atCutover->commit();
        }
    };
    const PrepResult r = c.m.run(onlineArgs, launch);
    expectComplete(c, r, writer);
    EXPECT_EQ(cutover.status, 0) << cutover.err;
    EXPECT_TRUE(has(cutover.err, "the cut-over is requested at")) << cutover.err;
    EXPECT_EQ(c.m.destination.column("select cast(TOTAL * 100 as integer) from ORDERS where ID = "
                                     "9000000"),
              Lines{"650"});
    EXPECT_TRUE(has(r.err, "the cut-over waits: these attachments hold transactions")) << r.err;
    // The phases in order, each under its heading.
    std::size_t at = 0;
    for (const char* heading :
         {"== plan\n", "== capture\n", "== prepare\n", "== copy\n", "== keys\n", "== catch-up\n",
          "== early-restore\n", "== ready\n", "== cutover\n", "== verify\n", "== release\n"}) {
        const std::size_t found = r.out.find(heading, at);
        EXPECT_NE(found, std::string::npos) << heading << r.out;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_TRUE(has(r.err, "vessora migrate: catch-up: pending ")) << r.err;
    // Run again, it changes nothing.
    const PrepResult again = c.m.run(onlineArgs);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(has(again.err, "the migration is complete already")) << again.err;
}

/// A point of the online migration to kill it at, by the line of standard output it prints.
struct KillPoint {
    const char* name;
    const char* line;
    /// Whether the point comes after the cut-over is asked for.
    bool inCutover;
};

class OnlineMigrateKilled : public testing::TestWithParam<KillPoint> {};

TEST_P(OnlineMigrateKilled, TheNextRunEndsAsAnUninterruptedOne) {
    const KillPoint& p = GetParam();
    OnlineCase c;
    Writer writer(c.origin);
    PrepResult cutover;
    PrepLaunch launch;
    if (p.inCutover)
        cutOverWhenReady(launch, c.m, writer, cutover);
    const std::regex at(p.line);
    bool killed = false;
    const auto ready = launch.onLine;
    killAtLine(launch, killed, [&](const std::string& line) {
        if (ready)
            ready(line);
        return std::regex_search(line, at);
    });
    Lines traced = onlineArgs;
    traced.push_back("--trace-rounds");
    const PrepResult first = c.m.run(traced, launch);
    ASSERT_TRUE(killed) << first.out << first.err;
    ASSERT_EQ(first.status, 128 + SIGKILL) << first.out << first.err;
    if (std::string(p.name) == "prepare") {
        // The capture stands on the origin: a plain migration refuses to run over it.
        const PrepResult plain = c.m.run({"migrate"});
        EXPECT_EQ(plain.status, 1);
        EXPECT_TRUE(has(plain.err, "go on with vessora migrate --online")) << plain.err;
        EXPECT_NE(captureObjects(c.origin), Lines{});
    }
    PrepLaunch again;
    cutOverWhenReady(again, c.m, writer, cutover);
    const PrepResult second = c.m.run(onlineArgs, again);
    expectComplete(c, second, writer);
}

INSTANTIATE_TEST_SUITE_P(
    AtEveryPhase, OnlineMigrateKilled,
    testing::Values(
        KillPoint{"plan", "^== plan$", false}, KillPoint{"capture", "^== capture$", false},
        KillPoint{"prepare", "^== prepare$", false},
        KillPoint{"copy", "^[A-Z_]+: [0-9]+ rows in ", false},
        KillPoint{"keys", "^== catch-up$", false}, KillPoint{"early", "^== early-restore$", false},
        KillPoint{"lastround", "^The last round left nothing pending", true},
        KillPoint{"restore", "^ALTER TRIGGER .* ACTIVE", true},
        KillPoint{"verify", "^== verify$", true}, KillPoint{"release", "^== release$", true}),
    [](const testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

// --cutover-command: once ready the migration runs the DBA's command; its success starts the
// cut-over, a failure is said and the migration waits for vessora cutover.
TEST(OnlineMigrate, TheCutOverCommandStartsTheCutOverOnlyWhenItSucceeds) {
    const struct {
        const char* command;
        bool succeeds;
    } cases[] = {{"touch stopped-by-command", true}, {"touch stopped-by-command; exit 7", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.command);
        OnlineCase c;
        c.origin.execute("update ORDERS set TOTAL = TOTAL + 1 where ID = (select min(ID) from "
                         "ORDERS)");
        PrepResult cutover;
        PrepLaunch launch;
        launch.onLine = [&](const std::string& line) {
            if (line == "== ready" && !k.succeeds) {
                // The command has run by the time the migration reads the next request.
                std::this_thread::sleep_for(2s);
                cutover = c.m.run({"cutover"});
            }
        };
        Lines args = onlineArgs;
        args.insert(args.end(), {"--cutover-command", k.command});
        const PrepResult r = c.m.run(args, launch);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(std::filesystem::exists(c.m.dir.path() / "stopped-by-command"));
        EXPECT_EQ(has(r.err, "exited with status 7: no cut-over. Waiting for vessora cutover."),
                  !k.succeeds)
            << r.err;
        EXPECT_EQ(cutover.status, k.succeeds ? -1 : 0) << cutover.err;
        EXPECT_TRUE(has(r.err, "the migration is complete; downtime")) << r.err;
        EXPECT_EQ(differences(c.m.expected(endState(c.origin)), endState(c.m.destination)), "");
        EXPECT_EQ(captureObjects(c.origin), Lines{});
    }
}

// A table whose changes cannot be followed (NOKEY) is refused, named with its size, before
// anything changes; so are a plain migration's state and a cut-over asked for where no online
// migration runs.
TEST(OnlineMigrate, RefusedBeforeAnythingChanges) {
    OnlineCase c;
    const PrepResult keyless = c.m.run({"migrate", "--online"});
    EXPECT_EQ(keyless.status, 1) << keyless.err;
    EXPECT_TRUE(has(keyless.err, "NOKEY (5000 rows)")) << keyless.err;
    EXPECT_TRUE(has(keyless.err, "--copy-keyless-at-cutover")) << keyless.err;

    const PrepResult nothing = c.m.run({"cutover"});
    EXPECT_EQ(nothing.status, 1) << nothing.err;
    EXPECT_TRUE(has(nothing.err, "no online migration runs in this folder")) << nothing.err;

    const PrepResult lone = c.m.run({"migrate", "--ready-lag", "5"});
    EXPECT_EQ(lone.status, 2) << lone.err;

    c.m.dir.write("vessora-migrate.state", "# vessora migrate state: the steps done\nprepare\n");
    const PrepResult plainState = c.m.run(onlineArgs);
    EXPECT_EQ(plainState.status, 1) << plainState.err;
    EXPECT_TRUE(has(plainState.err, "records a migration without --online")) << plainState.err;

    EXPECT_EQ(captureObjects(c.origin), Lines{});
    EXPECT_EQ(objectStates(c.m.destination), c.m.objectsBefore);
    EXPECT_EQ(c.m.destination.column("select count(*) from ORDERS"), Lines{"0"});
}

// A column added to a followed table on the origin during the catch-up: the migration stops,
// naming the table, before the next round applies anything; the capture stays until removed.
TEST(OnlineMigrate, MetadataChangedOnTheOriginStopsTheMigration) {
    OnlineCase c;
    PrepLaunch launch;
    launch.onLine = [&](const std::string& line) {
        if (line == "== early-restore")
            c.origin.execute("alter table ORDERS add EXTRA integer");
    };
    const PrepResult r = c.m.run(onlineArgs, launch);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "ORDERS")) << r.err;
    EXPECT_FALSE(has(r.out, "== ready")) << r.out;
    EXPECT_NE(captureObjects(c.origin), Lines{});
    const PrepResult removed = c.m.run({"capture", "remove"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(captureObjects(c.origin), Lines{});
}

} // namespace
