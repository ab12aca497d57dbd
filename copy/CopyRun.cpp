#include "CheckDeferral.h"
#include "Copy.h"
#include "CopyState.h"
#include "SameDatabase.h"
#include "StateCheck.h"
#include "TableCopier.h"
#include "catalogue/LeftBehind.h"
#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "prep/PhaseTable.h"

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

std::string sqlName(const std::string& name) {
    return prep::delimitedIdentifier(name);
}

void executeOn(db::Connection& c, const std::string& sql) {
    db::BulkTransaction tx(c, db::TransactionOptions::load());
    db::Statement s(c, tx, sql);
    s.execute(tx);
    tx.commit();
}

bool holdsRows(db::Connection& c, const std::string& table) {
    db::BulkTransaction tx(c, db::TransactionOptions::readOnlySnapshot());
    db::Statement s(c, tx, "SELECT FIRST 1 1 FROM " + sqlName(table));
    db::Cursor cursor = s.open(tx);
    db::Message row = cursor.message();
    const bool any = cursor.fetch(row);
    cursor.close();
    return any;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

/// The plan narrowed to the tables asked for (every one when none is named).
catalogue::CopyPlan selected(catalogue::CopyPlan plan, const std::vector<std::string>& names) {
    if (names.empty())
        return plan;
    std::vector<std::string> unknown;
    for (const std::string& n : names)
        if (!plan.table(n))
            unknown.push_back(n);
    if (!unknown.empty())
        throw db::Failure("The copy has no table named " + joined(unknown) +
                          " (vessora plan lists the tables it fills)");
    const auto named = [&](const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    // The foreign keys stay in force during the copy: a child's rows without its parent's
    // would be refused one by one.
    std::vector<std::string> orphans;
    for (const TableCopy& t : plan.tables)
        for (const std::string& parent : t.after)
            if (named(t.name) && !named(parent) && plan.table(parent))
                orphans.push_back(t.name + " needs " + parent);
    if (!orphans.empty())
        throw db::Failure("The tables asked for leave out a table their foreign keys refer to (" +
                          joined(orphans) + "): name it in --tables too");
    std::erase_if(plan.tables, [&](const TableCopy& t) { return !named(t.name); });
    for (TableCopy& t : plan.tables)
        std::erase_if(t.after, [&](const std::string& p) { return !named(p); });
    return plan;
}

/// The tables that may start now: not started, every table they follow done.
class Schedule {
public:
    Schedule(const std::vector<TableCopy>& tables, const std::set<std::string>& done)
        : tables_(tables), done_(done) {}

    /// The next table to copy; nothing when every table is taken or the copy ends. Waits while
    /// the tables left must follow a running one.
    const TableCopy* next() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (ended_)
                return nullptr;
            bool left = false;
            for (const TableCopy& t : tables_) {
                if (taken_.count(t.name) || done_.count(t.name))
                    continue;
                left = true;
                if (std::all_of(t.after.begin(), t.after.end(),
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
    const std::vector<TableCopy>& tables_;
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
        // With one job the whole copy reads one snapshot; with several, each table its own.
        db::BulkTransaction snapshot(*origin, db::TransactionOptions::readOnlySnapshot());
        bool first = true;
        while (const TableCopy* t = schedule.next()) {
            if (!first && shared.settings.jobs > 1)
                snapshot = db::BulkTransaction(*origin, db::TransactionOptions::readOnlySnapshot());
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

void setGenerators(const catalogue::CopyPlan& plan, db::Connection& origin, db::Connection& dest,
                   const Shared& shared) {
    for (const std::string& g : plan.sequences) {
        const std::int64_t v = catalogue::generatorValue(origin, g);
        executeOn(dest, "ALTER SEQUENCE " + sqlName(g) + " RESTART WITH " + std::to_string(v));
    }
    for (const TableCopy& t : plan.tables)
        for (const TableCopy::Identity& id : t.identities) {
            const std::int64_t v = catalogue::generatorValue(origin, id.originGenerator);
            executeOn(dest, "ALTER TABLE " + sqlName(t.name) + " ALTER COLUMN " +
                                sqlName(id.column) + " RESTART WITH " + std::to_string(v));
        }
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

/// The refusal of a state recorded for other databases than these (a destination made again,
/// another origin): resuming it would skip tables these never received.
std::optional<std::string> otherDatabases(const CopyState& state, const CopySettings& settings,
                                          db::Connection& origin, db::Connection& dest) {
    const std::string& recorded = state.databases();
    if (settings.truncate || state.empty() || recorded.empty())
        return std::nullopt;
    const std::string these = databasesOf(origin, dest);
    if (recorded == these)
        return std::nullopt;
    return "The copy state file \"" + state.file().string() +
           "\" records a copy between other databases (" + recorded + "; these are " + these +
           "). Remove it, or copy with --truncate to start over";
}

/// Why the state file cannot be resumed over these databases: recorded for others, or not
/// matching what the destination holds (every table when the copy would be complete already).
std::optional<std::string> stateRefusal(const CopyState& state, const catalogue::CopyPlan& plan,
                                        const CopySettings& settings, db::Connection& origin,
                                        db::Connection& dest) {
    if (auto other = otherDatabases(state, settings, origin, dest))
        return other;
    if (settings.truncate || state.empty())
        return std::nullopt;
    const bool completeAlready = state.complete() && settings.tables.empty();
    return untrustedState(state, plan,
                          completeAlready ? CheckedTables::Every : CheckedTables::Finished, origin,
                          dest, settings.startOverCommand);
}

/// The started tables that cannot resume: their destination holds rows the copy did not commit.
std::vector<std::string> resumeRefusals(const catalogue::CopyPlan& plan, const CopyState& state,
                                        const CopySettings& settings, db::Connection& origin,
                                        db::Connection& dest) {
    std::vector<std::string> why;
    if (settings.truncate)
        return why;
    db::BulkTransaction snapshot(origin, db::TransactionOptions::readOnlySnapshot());
    for (const TableCopy& t : plan.tables) {
        const TableStage* stage = state.stage(t.name);
        if (!stage || *stage != TableStage::Started || copiedKey(t).empty())
            continue;
        try {
            resumePoint(t, state.points(t.name), origin, snapshot, dest, settings.resumeCommand);
        } catch (const db::Failure& f) {
            if (!f.server().codes.empty())
                throw;
            why.push_back(f.what());
        }
    }
    snapshot.commit();
    return why;
}

/// `untrusted`: stateRefusal(), when the caller has not refused it already.
std::vector<std::string> refusals(const catalogue::CopyPlan& plan,
                                  const catalogue::Schema& destination, const CopyState& state,
                                  const CopySettings& settings, db::Connection& origin,
                                  db::Connection& dest, std::optional<std::string> untrusted) {
    std::vector<std::string> why = plan.refusals;
    if (sameDatabase(origin, dest))
        why.insert(why.begin(), sameDatabaseRefusal);
    else if (untrusted)
        why.insert(why.begin(), std::move(*untrusted));
    std::vector<std::string> triggered;
    std::vector<std::string> filled;
    for (std::string& r : resumeRefusals(plan, state, settings, origin, dest))
        why.push_back(std::move(r));
    for (const TableCopy& t : plan.tables) {
        const auto& triggers = destination.tables.at(t.name).activeTriggers;
        if (!triggers.empty() && !settings.withTriggers)
            triggered.push_back(t.name + " (" + joined(triggers) + ")");
        if (!settings.truncate && !state.stage(t.name) && holdsRows(dest, t.name))
            filled.push_back(t.name);
    }
    if (!triggered.empty())
        why.push_back("Triggers of these tables are active, and would fire for every row: " +
                      joined(triggered) +
                      ". Run vessora prepare first, or copy with --with-triggers");
    if (!filled.empty())
        why.push_back("These destination tables already hold rows: " + joined(filled) +
                      ". Copy with --truncate to delete them first");
    return why;
}

} // namespace

std::vector<std::string> refusalsBeforeCopy(const catalogue::CopyPlan& plan,
                                            const catalogue::Schema& destination,
                                            const CopySettings& settings,
                                            db::Connection& originConnection,
                                            db::Connection& destinationConnection) {
    CopyState state(settings.stateFile);
    if (!settings.startOver)
        state.load();
    return refusals(plan, destination, state, settings, originConnection, destinationConnection,
                    stateRefusal(state, plan, settings, originConnection, destinationConnection));
}

CopyReport runCopy(const CopySettings& settings, const CopyOutput& output, const StopRequest& stop,
                   const ProgressSink& sink) {
    auto origin = db::openBulkConnection("Connection_Origem", settings.originProfile);
    auto dest = db::openBulkConnection("Connection_Destino", settings.destinationProfile);
    const catalogue::Schema originSchema = catalogue::readSchema(*origin);
    const catalogue::Schema destinationSchema = catalogue::readSchema(*dest);
    const catalogue::CopyPlan plan =
        selected(catalogue::makeCopyPlan(originSchema, destinationSchema), settings.tables);

    CopyState state(settings.stateFile);
    state.load();
    CopyReport report;
    if (auto untrusted = stateRefusal(state, plan, settings, *origin, *dest))
        throw db::Failure("The copy cannot start; nothing was changed:\n  " + *untrusted);
    if (state.complete() && !settings.truncate && settings.tables.empty()) {
        report.alreadyComplete = true;
        return report;
    }
    const std::vector<std::string> why =
        refusals(plan, destinationSchema, state, settings, *origin, *dest, std::nullopt);
    state.setDatabases(databasesOf(*origin, *dest));
    if (!why.empty()) {
        std::string text = "The copy cannot start; nothing was changed:";
        for (const std::string& w : why)
            text += "\n  " + w;
        throw db::Failure(text);
    }
    if (settings.truncate) {
        truncateTables(plan, *dest);
        state.clear();
    }
    if (settings.deferChecks)
        deferChecks(plan, settings.destinationProfile, settings.restoreFile, output);

    std::vector<TableProgress> progress(plan.tables.size());
    std::set<std::string> done;
    for (std::size_t i = 0; i < plan.tables.size(); ++i) {
        const TableCopy& t = plan.tables[i];
        progress[i].table = t.name;
        const TableStage* stage = state.stage(t.name);
        if (stage && *stage != TableStage::Started) {
            done.insert(t.name);
            progress[i].finished = true;
        }
        progress[i].total = catalogue::rowCount(*origin, t.name);
    }
    Shared shared{settings, plan, destinationSchema, state, {}, {}, output, {}, sink, stop, {}};
    for (TableProgress& p : progress)
        shared.progress[p.table] = &p;
    if (sink.start)
        sink.start(progress);

    Schedule schedule(plan.tables, done);
    std::vector<std::thread> jobs;
    const std::size_t count = std::max<std::size_t>(
        1, std::min<std::size_t>(settings.jobs, plan.tables.size() - done.size()));
    for (std::size_t j = 0; j < count && done.size() < plan.tables.size(); ++j)
        jobs.emplace_back([&] { runJob(shared, schedule); });
    for (std::thread& j : jobs)
        j.join();
    if (sink.stop)
        sink.stop();
    if (std::exception_ptr failure = schedule.failure())
        std::rethrow_exception(failure);

    // The second pass: the references deferred to break cycles, from the origin.
    {
        db::BulkTransaction snapshot(*origin, db::TransactionOptions::readOnlySnapshot());
        TableCopier copier({*origin, *dest, snapshot}, settings, stop);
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
                                      ", setting its references (" + joined(t.deferred) +
                                      "): " + f.what() +
                                      "\nThe rows committed before it stay; mend the cause, "
                                      "then run " +
                                      settings.resumeCommand + " again to resume",
                                  f.server());
            }
            state.noteNextTransaction(nextTransaction(*dest));
            state.set(t.name, TableStage::Done);
            output(t.name + ": references set (" + joined(t.deferred) + ")");
        }
        snapshot.commit();
    }
    setGenerators(plan, *origin, *dest, shared);
    if (settings.tables.empty()) {
        state.noteNextTransaction(nextTransaction(*dest));
        state.setComplete();
        if (!plan.destinationLacks.empty())
            output("Origin tables that the destination lacks, left behind: " +
                   catalogue::describe(catalogue::tablesLeftBehind(plan, *origin)));
    }
    report.rows = shared.rows;
    return report;
}

} // namespace vessora::copy
