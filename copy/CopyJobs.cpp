/*
 * Runs the first pass of a copy on several jobs that share one CopyState, one progress map and one
 * output. Each job opens its own origin and destination attachments, takes units from the Schedule
 * and copies each through a TableCopier. Stages, resume points and start times go into the state
 * under stateMutex_, and output lines are written under outputMutex_. A whole table, or the last
 * of its ranges to end, is checked for completeness and then recorded finished. A job's failure is
 * handed to the Schedule.
 */
#include "CopyJobs.h"

#include "StateCheck.h"
#include "TableCopier.h"
#include "db/Bulk.h"
#include "db/Connection.h"

#include <cstdio>

namespace vessora::copy {
namespace {

// Formats with one decimal, so 3.14159 becomes "3.1".
std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

} // namespace

void CopyJobs::runJob(Schedule& schedule) {
    try {
        auto origin = db::openBulkConnection("Connection_Origem", settings_.originProfile,
                                             settings_.databaseTriggers);
        auto destination = db::openBulkConnection(
            "Connection_Destino", settings_.destinationProfile, settings_.databaseTriggers);
        // Every job in the one snapshot the origin shares (Firebird 4 on); else with one job
        // the whole copy reads one snapshot, with several each unit its own.
        db::BulkTransaction snapshot(*origin, reading_);
        bool first = true;
        while (const CopyUnit* u = schedule.next()) {
            // The first unit reads the snapshot opened above. Later units get a fresh read
            // transaction only when several jobs run without a shared snapshot number.
            if (!first && settings_.jobs > 1 && !reading_.atSnapshotNumber)
                snapshot = db::BulkTransaction(*origin, reading_);
            first = false;
            TableCopier copier({*origin, *destination, snapshot}, settings_, stop_);
            if (copyUnit(*u, copier, *destination))
                schedule.finished(u->table->name);
        }
        snapshot.commit();
    } catch (...) {
        schedule.end(std::current_exception());
    }
}

bool CopyJobs::copyUnit(const CopyUnit& u, TableCopier& copier, db::Connection& destination) {
    const catalogue::TableCopy& t = *u.table;
    // A split table was recorded started with its ranges.
    if (u.range == 0)
        setStage(t.name, TableStage::Started, destination);
    began(t.name);
    TableProgress& p = *progress_.at(t.name);
    p.running = true;
    CommitLog log = commitLog(t.name, u.range);
    copier.copyRows(t, destination_.tables.at(t.name), u.resume, p, log, u.bounds);
    // A range that is not its table's last returns here, so only the job that ends the table
    // checks it and records it.
    if (!unitDone(u))
        return false;
    finishTable(t, copier, destination, u.resume);
    return true;
}

void CopyJobs::finishTable(const catalogue::TableCopy& t, TableCopier& copier,
                           db::Connection& destination, bool resumed) {
    TableProgress& p = *progress_.at(t.name);
    // The count check runs before the state changes. A mismatch throws, and the table is never
    // recorded Done.
    const std::int64_t held = copier.expectComplete(t, resumed);
    const double took = std::chrono::duration<double>(Clock::now() - began(t.name)).count();
    p.running = false;
    p.finished = true;
    const std::int64_t rows = p.done.load();
    rows_ += rows;
    // The destination is asked for its next transaction before stateMutex_ is taken, so the lock
    // is not held over that call.
    const std::int64_t next = nextTransaction(destination);
    {
        std::lock_guard lock(stateMutex_);
        state_.noteNextTransaction(next);
        // A table with deferred work stops at FirstPassDone, any other at Done. Its resume points
        // are then dropped, since nothing is left to resume.
        state_.finish(t.name, t.deferred.empty() ? TableStage::Done : TableStage::FirstPassDone,
                      held);
        state_.dropPoints(t.name);
    }
    if (sink_.tableDone)
        sink_.tableDone(p, took);
    line(t.name + ": " + std::to_string(rows) + " rows in " + seconds(took) + " s");
}

void CopyJobs::setStage(const std::string& table, TableStage stage, db::Connection& destination) {
    const std::int64_t next = nextTransaction(destination);
    std::lock_guard lock(stateMutex_);
    state_.noteNextTransaction(next);
    state_.set(table, stage);
}

// The closures capture the table and range by value and take stateMutex_ on each call, because
// several jobs' copiers use the shared state. A nonzero range routes every call to that range's
// points.
CommitLog CopyJobs::commitLog(const std::string& table, std::size_t range) {
    CommitLog log;
    log.recorded = [this, table, range] {
        std::lock_guard lock(stateMutex_);
        return range ? state_.rangePoints(table, range) : state_.points(table);
    };
    log.pending = [this, table, range](const ResumePoint& p) {
        std::lock_guard lock(stateMutex_);
        if (range)
            state_.setRangePending(table, range, p);
        else
            state_.setPending(table, p);
    };
    log.confirmed = [this, table, range] {
        std::lock_guard lock(stateMutex_);
        if (range)
            state_.confirmRangePending(table, range);
        else
            state_.confirmPending(table);
    };
    return log;
}

bool CopyJobs::unitDone(const CopyUnit& u) {
    if (u.range == 0)
        return true;
    std::lock_guard lock(stateMutex_);
    return state_.finishRange(u.table->name, u.range);
}

CopyJobs::Clock::time_point CopyJobs::began(const std::string& table) {
    std::lock_guard lock(stateMutex_);
    // emplace keeps an existing entry, so every range of a split table gets the time its first
    // unit began.
    return began_.emplace(table, Clock::now()).first->second;
}

// Serialises calls to output_, so lines from different jobs are never interleaved.
void CopyJobs::line(const std::string& text) {
    std::lock_guard lock(outputMutex_);
    output_(text);
}

} // namespace vessora::copy
