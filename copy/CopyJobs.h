#pragma once

#include "Copy.h"
#include "CopyState.h"
#include "Schedule.h"
#include "db/TransactionOptions.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace vessora::copy {

class TableCopier;

/// What the jobs of the first pass share, each access under its own lock; runJob() is one job.
/// A split table's ranges may run on several jobs at once, adding up into its one progress:
/// the job that ends the last of them checks the table complete and records it finished.
class CopyJobs {
public:
    /// `progress`: the progress of every table of the plan, by name. `reading`: the options of
    /// the jobs' read transactions on the origin (OriginSnapshot).
    CopyJobs(const CopySettings& settings, const catalogue::Schema& destination, CopyState& state,
             std::map<std::string, TableProgress*> progress, const CopyOutput& output,
             const ProgressSink& sink, const StopRequest& stop, db::TransactionOptions reading)
        : settings_(settings), destination_(destination), state_(state),
          progress_(std::move(progress)), output_(output), sink_(sink), stop_(stop),
          reading_(std::move(reading)) {}

    /// One job: its own attachments on both sides, the next unit until none is left; a
    /// failure ends the schedule for every job.
    void runJob(Schedule& schedule);
    /// The rows the jobs copied.
    std::int64_t rows() const { return rows_.load(); }

private:
    using Clock = std::chrono::steady_clock;

    /// Copies one unit through the job's attachments; true when its table is done with it.
    bool copyUnit(const CopyUnit& unit, TableCopier& copier, db::Connection& destination);
    /// Records the stage with the destination's next transaction, read on `destination`.
    void setStage(const std::string& table, TableStage stage, db::Connection& destination);
    /// The commit log of a whole table (range 0) or of one of its ranges, kept in the state.
    CommitLog commitLog(const std::string& table, std::size_t range);
    /// The unit is copied; true when its table is too (it was whole, or its last range).
    bool unitDone(const CopyUnit& unit);
    /// When the first unit of a table began in this copy (now, for the first).
    Clock::time_point began(const std::string& table);
    /// Checks the table complete, records it finished, and says so.
    /// `resumed`: the unit went on from a stopped run's rows.
    void finishTable(const catalogue::TableCopy& t, TableCopier& copier,
                     db::Connection& destination, bool resumed);
    void line(const std::string& text);

    const CopySettings& settings_;
    const catalogue::Schema& destination_;
    CopyState& state_;
    const std::map<std::string, TableProgress*> progress_;
    const CopyOutput& output_;
    const ProgressSink& sink_;
    const StopRequest& stop_;
    const db::TransactionOptions reading_;
    std::atomic<std::int64_t> rows_{0};
    std::mutex stateMutex_;
    std::mutex outputMutex_;
    std::map<std::string, Clock::time_point> began_;
};

} // namespace vessora::copy
