#include "CheckDeferral.h"
#include "Copy.h"
#include "CopyOrder.h"
#include "CopyRefusals.h"
#include "CopyState.h"
#include "KeyDeferral.h"
#include "OriginSnapshot.h"
#include "SameDatabase.h"
#include "StateCheck.h"
#include "TableCopier.h"
#include "catalogue/LeftBehind.h"
#include "catalogue/TableSelection.h"
#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/SqlText.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace vessora::copy {
namespace {

using catalogue::TableCopy;
using Clock = std::chrono::steady_clock;

using db::sqlName;

void executeOn(db::Connection& c, const std::string& sql) {
    db::BulkTransaction tx(c, db::TransactionOptions::load());
    db::Statement s(c, tx, sql);
    s.execute(tx);
    tx.commit();
}

/// The tables that may start now, in the order given: not started, every table they wait for
/// done.
class Schedule {
public:
    Schedule(std::vector<ScheduledTable> tables, const std::set<std::string>& done)
        : tables_(std::move(tables)), done_(done) {}

    /// The next table to copy; nothing when every table is taken or the copy ends. Waits while
    /// the tables left must follow a running one.
    const TableCopy* next() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (ended_)
                return nullptr;
            bool left = false;
            for (const ScheduledTable& s : tables_) {
                const TableCopy& t = *s.table;
                if (taken_.count(t.name) || done_.count(t.name))
                    continue;
                left = true;
                if (std::all_of(s.after.begin(), s.after.end(),
                                [&](const std::string& p) { return done_.count(p) > 0; })) {
                    taken_.insert(t.name);
                    return &t;
                }
            }
            if (!left)
                return nullptr;
            changed_.wait(lock);
        }
    }
    void finished(const std::string& table) {
        std::lock_guard lock(mutex_);
        done_.insert(table);
        changed_.notify_all();
    }
    /// Ends the copy for every job (a failure), keeping the first reason.
    void end(std::exception_ptr why) {
        std::lock_guard lock(mutex_);
        if (!ended_)
            failure_ = why;
        ended_ = true;
        changed_.notify_all();
    }
    std::exception_ptr failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    const std::vector<ScheduledTable> tables_;
    std::set<std::string> done_;
    std::set<std::string> taken_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::exception_ptr failure_;
};

/// Everything the jobs share, each access under its own lock.
struct Shared {
    const CopySettings& settings;
    const catalogue::CopyPlan& plan;
    const catalogue::Schema& destination;
    CopyState& state;
    std::mutex stateMutex;
    std::map<std::string, TableProgress*> progress;
    const CopyOutput& output;
    std::mutex outputMutex;
    const ProgressSink& sink;
    const StopRequest& stop;
    std::atomic<std::int64_t> rows{0};
    /// The options of the jobs' read transactions on the origin (OriginSnapshot).
    db::TransactionOptions reading{};

    /// Records the stage with the destination's next transaction, read on `destination`.
    void setStage(const std::string& table, TableStage stage, db::Connection& destination) {
        const std::int64_t next = nextTransaction(destination);
        std::lock_guard lock(stateMutex);
        state.noteNextTransaction(next);
        state.set(table, stage);
    }
    /// Records the table finished with the `rows` the destination was counted to hold in it.
    void finish(const std::string& table, TableStage stage, std::int64_t rows,
                db::Connection& destination) {
        const std::int64_t next = nextTransaction(destination);
        std::lock_guard lock(stateMutex);
        state.noteNextTransaction(next);
        state.finish(table, stage, rows);
    }
    /// The commit log of one table, kept in the state.
    CommitLog commitLog(const std::string& table) {
        CommitLog log;
        log.recorded = [this, table] {
            std::lock_guard lock(stateMutex);
            return state.points(table);
        };
        log.pending = [this, table](const ResumePoint& p) {
            std::lock_guard lock(stateMutex);
            state.setPending(table, p);
        };
        log.confirmed = [this, table] {
            std::lock_guard lock(stateMutex);
            state.confirmPending(table);
        };
        return log;
    }
    void finishPoints(const std::string& table) {
        std::lock_guard lock(stateMutex);
        state.dropPoints(table);
    }
    bool started(const std::string& table) {
        std::lock_guard lock(stateMutex);
        const TableStage* s = state.stage(table);
        return s && *s == TableStage::Started;
    }
    void line(const std::string& text) {
        std::lock_guard lock(outputMutex);
        output(text);
    }
};

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

/// One job: its own attachments on both sides, the next table until none is left.
void runJob(Shared& shared, Schedule& schedule) {
    try {
        auto origin = db::openBulkConnection("Connection_Origem", shared.settings.originProfile);
        auto destination =
            db::openBulkConnection("Connection_Destino", shared.settings.destinationProfile);
        // Every job in the one snapshot the origin shares (Firebird 4 on); else with one job
        // the whole copy reads one snapshot, with several each table its own.
        db::BulkTransaction snapshot(*origin, shared.reading);
        bool first = true;
        while (const TableCopy* t = schedule.next()) {
            if (!first && shared.settings.jobs > 1 && !shared.reading.atSnapshotNumber)
                snapshot = db::BulkTransaction(*origin, shared.reading);
            first = false;
            const bool resume = shared.started(t->name);
            shared.setStage(t->name, TableStage::Started, *destination);
            TableProgress& p = *shared.progress.at(t->name);
            p.running = true;
            const auto began = Clock::now();
            TableCopier copier({*origin, *destination, snapshot}, shared.settings, shared.stop);
            CommitLog log = shared.commitLog(t->name);
            copier.copyRows(*t, shared.destination.tables.at(t->name), resume, p, log);
            const std::int64_t held = copier.expectComplete(*t);
            const double took = std::chrono::duration<double>(Clock::now() - began).count();
            p.running = false;
            p.finished = true;
            const std::int64_t rows = p.done.load();
            shared.rows += rows;
            shared.finish(t->name,
                          t->deferred.empty() ? TableStage::Done : TableStage::FirstPassDone, held,
                          *destination);
            shared.finishPoints(t->name);
            if (shared.sink.tableDone)
                shared.sink.tableDone(p, took);
            shared.line(t->name + ": " + std::to_string(rows) + " rows in " + seconds(took) + " s");
            schedule.finished(t->name);
        }
        snapshot.commit();
    } catch (...) {
        schedule.end(std::current_exception());
    }
}

/// Restarts the destination's `generator` through `alter` ("ALTER SEQUENCE S", "ALTER TABLE T
/// ALTER COLUMN C") so that its value is `value`, the origin's. Firebird 3 leaves a generator
/// restarted with v at v; Firebird 4 on, one increment before v (so that its next value is
/// v): the value is read back, and a restart that fell short is made again one increment on.
void restartAt(db::Connection& dest, const std::string& alter, const std::string& generator,
               std::int64_t value) {
    executeOn(dest, alter + " RESTART WITH " + std::to_string(value));
    const std::int64_t now = catalogue::generatorValue(dest, generator);
    if (now != value)
        executeOn(dest, alter + " RESTART WITH " + std::to_string(value + (value - now)));
}

void setGenerators(const catalogue::CopyPlan& plan, db::Connection& origin, db::Connection& dest,
                   const Shared& shared) {
    for (const std::string& g : plan.sequences)
        restartAt(dest, "ALTER SEQUENCE " + sqlName(g), g, catalogue::generatorValue(origin, g));
    for (const TableCopy& t : plan.tables)
        for (const TableCopy::Identity& id : t.identities)
            restartAt(
                dest, "ALTER TABLE " + sqlName(t.name) + " ALTER COLUMN " + sqlName(id.column),
                id.destinationGenerator, catalogue::generatorValue(origin, id.originGenerator));
    (void)shared;
}

/// Deletes the rows of every table of the plan, children first; references inside a cycle
/// are cleared before.
void truncateTables(const catalogue::CopyPlan& plan, db::Connection& dest) {
    for (const TableCopy& t : plan.tables)
        if (!t.deferred.empty()) {
            std::string set;
            for (const std::string& d : t.deferred)
                set += (set.empty() ? "" : ", ") + sqlName(d) + " = NULL";
            executeOn(dest, "UPDATE " + sqlName(t.name) + " SET " + set);
        }
    for (auto t = plan.tables.rbegin(); t != plan.tables.rend(); ++t)
        executeOn(dest, "DELETE FROM " + sqlName(t->name));
}

/// Both schemas read, and the plan of the tables the settings select.
struct PlannedCopy {
    catalogue::Schema origin;
    catalogue::Schema destination;
    catalogue::CopyPlan plan;
};

PlannedCopy planCopy(const CopySettings& settings, db::Connection& origin, db::Connection& dest) {
    // The destination with the keys a stopped copy dropped, which it planned with.
    PlannedCopy p{catalogue::readSchema(origin),
                  withDeferredKeys(catalogue::readSchema(dest), settings.restoreFile),
                  {}};
    p.plan =
        catalogue::selectedPlan(catalogue::makeCopyPlan(p.origin, p.destination), settings.tables);
    return p;
}

/// Throws the refusals that keep the copy from starting, each on a line; records these
/// databases in the state first.
void refuseOrStart(const PlannedCopy& p, CopyState& state, const CopySettings& settings,
                   db::Connection& origin, db::Connection& dest) {
    const std::vector<std::string> why =
        refusals(p.plan, p.destination, state, settings, origin, dest, std::nullopt);
    state.setDatabases(databasesOf(origin, dest));
    if (why.empty())
        return;
    std::string text = "The copy cannot start; nothing was changed:";
    for (const std::string& w : why)
        text += "\n  " + w;
    throw db::Failure(text);
}

/// The progress of every table, with the origin's rows of each; those the state records past
/// their first pass are done already and go into `done`.
std::vector<TableProgress> startingProgress(const catalogue::CopyPlan& plan, const CopyState& state,
                                            db::Connection& origin, std::set<std::string>& done) {
    std::vector<TableProgress> progress(plan.tables.size());
    for (std::size_t i = 0; i < plan.tables.size(); ++i) {
        const TableCopy& t = plan.tables[i];
        progress[i].table = t.name;
        const TableStage* stage = state.stage(t.name);
        if (stage && *stage != TableStage::Started) {
            done.insert(t.name);
            progress[i].finished = true;
        }
        progress[i].total = catalogue::rowCount(origin, t.name);
    }
    return progress;
}

/// The first pass over every table not done, on as many jobs as the settings ask and tables
/// are left, in firstPassOrder() by the destination's foreign keys `inForce`; rethrows the
/// first job's failure.
void copyTables(Shared& shared, const std::set<std::string>& done,
                const std::vector<catalogue::KeyConstraint>& inForce) {
    const catalogue::CopyPlan& plan = shared.plan;
    std::map<std::string, std::int64_t> rows;
    for (const auto& [table, p] : shared.progress)
        rows[table] = p->total;
    Schedule schedule(firstPassOrder(plan, inForce, rows), done);
    std::vector<std::thread> jobs;
    const std::size_t count = std::max<std::size_t>(
        1, std::min<std::size_t>(shared.settings.jobs, plan.tables.size() - done.size()));
    for (std::size_t j = 0; j < count && done.size() < plan.tables.size(); ++j)
        jobs.emplace_back([&] { runJob(shared, schedule); });
    for (std::thread& j : jobs)
        j.join();
    if (shared.sink.stop)
        shared.sink.stop();
    if (std::exception_ptr failure = schedule.failure())
        std::rethrow_exception(failure);
}

/// The second pass: the references deferred to break cycles, from the origin.
void setDeferredReferences(const catalogue::CopyPlan& plan, CopyState& state,
                           const CopySettings& settings, db::Connection& origin,
                           db::Connection& dest, const CopyOutput& output, const StopRequest& stop,
                           const db::TransactionOptions& reading) {
    db::BulkTransaction snapshot(origin, reading);
    TableCopier copier({origin, dest, snapshot}, settings, stop);
    for (const TableCopy& t : plan.tables) {
        const TableStage* stage = state.stage(t.name);
        if (t.deferred.empty() || !stage || *stage == TableStage::Done)
            continue;
        try {
            copier.setDeferred(t);
        } catch (const db::Failure& f) {
            // The program's own stop says so itself; the server's refusal gets the table.
            if (f.server().codes.empty())
                throw;
            throw db::Failure("The copy stopped at table " + sqlName(t.name) +
                                  ", setting its references (" + db::nameList(t.deferred) +
                                  "): " + f.what() +
                                  "\nThe rows committed before it stay; mend the cause, "
                                  "then run " +
                                  settings.resumeCommand + " again to resume",
                              f.server());
        }
        state.noteNextTransaction(nextTransaction(dest));
        state.set(t.name, TableStage::Done);
        output(t.name + ": references set (" + db::nameList(t.deferred) + ")");
    }
    snapshot.commit();
}

/// A copy of every table is recorded complete, and the origin tables it left behind named.
void finishWhole(const catalogue::CopyPlan& plan, CopyState& state, db::Connection& origin,
                 db::Connection& dest, const CopyOutput& output) {
    state.noteNextTransaction(nextTransaction(dest));
    state.setComplete();
    if (!plan.destinationLacks.empty())
        output("Origin tables that the destination lacks, left behind: " +
               catalogue::describe(catalogue::tablesLeftBehind(plan, origin)));
}

} // namespace

CopyReport runCopy(const CopySettings& settings, const CopyOutput& output, const StopRequest& stop,
                   const ProgressSink& sink) {
    auto origin = db::openBulkConnection("Connection_Origem", settings.originProfile);
    auto dest = db::openBulkConnection("Connection_Destino", settings.destinationProfile);
    const PlannedCopy planned = planCopy(settings, *origin, *dest);
    const catalogue::CopyPlan& plan = planned.plan;

    CopyState state(settings.stateFile);
    state.load();
    CopyReport report;
    if (auto untrusted = stateRefusal(state, plan, settings, *origin, *dest))
        throw db::Failure("The copy cannot start; nothing was changed:\n  " + *untrusted);
    if (state.complete() && !settings.truncate && settings.tables.empty()) {
        report.alreadyComplete = true;
        return report;
    }
    refuseOrStart(planned, state, settings, *origin, *dest);
    if (settings.truncate) {
        truncateTables(plan, *dest);
        state.clear();
    }
    if (settings.deferChecks)
        deferChecks(plan, settings.destinationProfile, settings.restoreFile, output);
    if (settings.deferKeys)
        deferKeys(plan, settings.destinationProfile, settings.restoreFile, output);

    std::set<std::string> done;
    std::vector<TableProgress> progress = startingProgress(plan, state, *origin, done);
    OriginSnapshot originSnapshot(*origin);
    Shared shared{settings, plan, planned.destination, state, {}, {}, output, {}, sink, stop, {}};
    shared.reading = originSnapshot.reading();
    for (TableProgress& p : progress)
        shared.progress[p.table] = &p;
    if (sink.start)
        sink.start(progress);
    copyTables(shared, done, catalogue::readKeyConstraints(*dest));

    setDeferredReferences(plan, state, settings, *origin, *dest, output, stop, shared.reading);
    originSnapshot.end();
    setGenerators(plan, *origin, *dest, shared);
    if (settings.tables.empty())
        finishWhole(plan, state, *origin, *dest, output);
    report.rows = shared.rows;
    return report;
}

} // namespace vessora::copy
