/*
 * Runs a whole copy, from opening both connections to the report. runCopy() plans from both
 * schemas and loads the state file. It refuses an untrusted or blocked start, then prepares the
 * destination: write path, async writes, truncation, deferred checks and keys. After that it runs
 * the first pass on threads, sets the references deferred to break cycles, sets generators and,
 * for a copy of every table, records it complete. Progress is kept in CopyState, which rewrites
 * its file at each change. One TableProgress per table is shared with the jobs by name. The origin
 * snapshot spans both passes.
 */
#include "AsyncWrites.h"
#include "CheckDeferral.h"
#include "Copy.h"
#include "CopyJobs.h"
#include "CopyOrder.h"
#include "CopyRefusals.h"
#include "CopyState.h"
#include "CopyUnits.h"
#include "DestinationWrites.h"
#include "KeyDeferral.h"
#include "OriginSnapshot.h"
#include "SameDatabase.h"
#include "StateCheck.h"
#include "TableCopier.h"
#include "catalogue/Int64Minimum.h"
#include "catalogue/LeftBehind.h"
#include "catalogue/TableSelection.h"
#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/SqlText.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace vessora::copy {
namespace {

using catalogue::TableCopy;
using db::sqlName;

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
    // No `untrusted` is passed: runCopy() has already thrown on stateRefusal() before calling
    // this.
    const std::vector<std::string> why =
        refusals(p.plan, p.destination, state, settings, origin, dest, std::nullopt);
    // setDatabases() does not write the file. The databases reach it only at the next save, so a
    // refused start leaves the file unchanged.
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
    // progress[i] belongs to plan.tables[i]; later code finds entries by table name.
    std::vector<TableProgress> progress(plan.tables.size());
    for (std::size_t i = 0; i < plan.tables.size(); ++i) {
        const TableCopy& t = plan.tables[i];
        progress[i].table = t.name;
        const TableStage* stage = state.stage(t.name);
        // FirstPassDone and Done both mean the first pass has nothing left to do for that table.
        if (stage && *stage != TableStage::Started) {
            done.insert(t.name);
            progress[i].finished = true;
        }
        // Counted for every table, done ones too, so the totals cover the whole plan.
        progress[i].total = catalogue::rowCount(origin, t.name);
    }
    return progress;
}

/// The first pass over every table not done, on as many jobs as the settings ask and units
/// are left (copyUnits(): tables whole or split into ranges), in firstPassOrder() by the
/// destination's foreign keys in force; rethrows the first job's failure.
void copyTables(CopyJobs& jobs, const PlannedCopy& planned, CopyState& state,
                const std::vector<TableProgress>& progress, const std::set<std::string>& done,
                const CopySettings& settings, const ProgressSink& sink, db::Connection& origin,
                db::Connection& dest) {
    std::map<std::string, std::int64_t> rows;
    for (const TableProgress& p : progress)
        rows[p.table] = p.total;
    // The keys are read now, after deferKeys() may have dropped some, so a dropped key makes no
    // table wait.
    const std::vector<CopyUnit> units =
        copyUnits(firstPassOrder(planned.plan, catalogue::readKeyConstraints(dest), rows),
                  planned.destination, state, rows, done, settings.jobs, settings.ranges, origin);
    Schedule schedule(units, done);
    std::vector<std::thread> threads;
    // At least one job even when settings.jobs is 0, and never more jobs than units. With no
    // units, the loop starts no thread.
    const std::size_t count =
        std::max<std::size_t>(1, std::min<std::size_t>(settings.jobs, units.size()));
    for (std::size_t j = 0; j < count && !units.empty(); ++j)
        threads.emplace_back([&] { jobs.runJob(schedule); });
    for (std::thread& j : threads)
        j.join();
    // The sink is stopped after every job has ended, whether or not one failed.
    if (sink.stop)
        sink.stop();
    // Only the first failure the schedule kept is rethrown.
    if (std::exception_ptr failure = schedule.failure())
        std::rethrow_exception(failure);
}

/// The second pass: the references deferred to break cycles, from the origin.
void setDeferredReferences(const catalogue::CopyPlan& plan, CopyState& state,
                           const CopySettings& settings, db::Connection& origin,
                           db::Connection& dest, const CopyOutput& output, const StopRequest& stop,
                           const db::TransactionOptions& reading) {
    // The second pass reads with the same transaction options as the first, those of the origin
    // snapshot.
    db::BulkTransaction snapshot(origin, reading);
    TableCopier copier({origin, dest, snapshot}, settings, stop);
    for (const TableCopy& t : plan.tables) {
        const TableStage* stage = state.stage(t.name);
        // Only tables with deferred references that the copy started and has not marked Done are
        // set.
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
        // noteNextTransaction() does not write the file; set() saves it, so the transaction number
        // is written together with the stage.
        state.noteNextTransaction(nextTransaction(dest));
        state.set(t.name, TableStage::Done);
        output(t.name + ": references set (" + db::nameList(t.deferred) + ")");
    }
    snapshot.commit();
}

/// A copy of every table is recorded complete, and the origin tables it left behind named.
void finishWhole(const catalogue::CopyPlan& plan, CopyState& state, db::Connection& origin,
                 db::Connection& dest, const CopyOutput& output) {
    // As in the second pass, the transaction number is noted first and then written by
    // setComplete()'s save.
    state.noteNextTransaction(nextTransaction(dest));
    state.setComplete();
    if (!plan.destinationLacks.empty())
        output("Origin tables that the destination lacks, left behind: " +
               catalogue::describe(catalogue::tablesLeftBehind(plan, origin)));
}

} // namespace

CopyReport runCopy(const CopySettings& requested, const CopyOutput& output, const StopRequest& stop,
                   const ProgressSink& sink) {
    auto origin = db::openBulkConnection("Connection_Origem", requested.originProfile,
                                         requested.databaseTriggers);
    auto dest = db::openBulkConnection("Connection_Destino", requested.destinationProfile,
                                       requested.databaseTriggers);
    // A copy of the settings carries the write path resolved on the destination; `requested` stays
    // as given.
    CopySettings settings = requested;
    settings.path = writePathInto(*dest, requested.path);
    const PlannedCopy planned = planCopy(settings, *origin, *dest);
    const catalogue::CopyPlan& plan = planned.plan;

    CopyState state(settings.stateFile);
    // The state is loaded even when --truncate is given: stateRefusal() and refuseOrStart() see it
    // before truncation clears it.
    state.load();
    CopyReport report;
    if (auto untrusted = stateRefusal(state, plan, settings, *origin, *dest))
        throw db::Failure("The copy cannot start; nothing was changed:\n  " + *untrusted);
    // A whole copy already complete, without --truncate, does nothing and returns a report with no
    // rows.
    if (state.complete() && !settings.truncate && settings.tables.empty()) {
        report.alreadyComplete = true;
        return report;
    }
    refuseOrStart(planned, state, settings, *origin, *dest);
    if (sink.note)
        sink.note(writePathLine(*dest, settings.path));
    if (settings.asyncWrites) {
        const AsyncLoadResult async = writeAsynchronouslyForTheLoad(
            *dest, settings.destinationProfile, settings.restoreFile, settings.resumeCommand);
        if (sink.note)
            sink.note(async.line);
    }
    // Truncation comes only after every refusal has been passed. clear() removes the file, but not
    // the databases set by refuseOrStart(); those are written at the next save.
    if (settings.truncate) {
        truncateTables(plan, *dest);
        state.clear();
    }
    if (settings.deferChecks)
        deferChecks(plan, settings.destinationProfile, settings.databaseTriggers,
                    settings.restoreFile, output);
    // Checks and keys are deferred before the first pass. The keys are passed with those over
    // int64's minimum, which keysOverInt64Minimum() reads from both databases.
    if (settings.deferKeys)
        deferKeys(plan, settings.destinationProfile, settings.databaseTriggers,
                  settings.restoreFile, catalogue::keysOverInt64Minimum(plan, *origin, *dest),
                  output);

    std::set<std::string> done;
    std::vector<TableProgress> progress = startingProgress(plan, state, *origin, done);
    OriginSnapshot originSnapshot(*origin);
    // These pointers point into `progress`, which must not grow or shrink while the jobs run.
    std::map<std::string, TableProgress*> byTable;
    for (TableProgress& p : progress)
        byTable[p.table] = &p;
    CopyJobs jobs(settings, planned.destination, state, byTable, output, sink, stop,
                  originSnapshot.reading());
    if (sink.start)
        sink.start(progress);
    copyTables(jobs, planned, state, progress, done, settings, sink, *origin, *dest);

    // The second pass starts only after every first-pass job has joined without failure.
    setDeferredReferences(plan, state, settings, *origin, *dest, output, stop,
                          originSnapshot.reading());
    originSnapshot.end();
    // Generators are set for a selection of tables too. Only a copy of every table is recorded
    // complete.
    setGenerators(plan, *origin, *dest);
    if (settings.tables.empty())
        finishWhole(plan, state, *origin, *dest, output);
    report.rows = jobs.rows();
    return report;
}

} // namespace vessora::copy
