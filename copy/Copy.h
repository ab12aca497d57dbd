#pragma once

#include "catalogue/CopyPlan.h"
#include "db/ConnectionOptions.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// How rows reach the destination. One prepared INSERT a row costs a round trip a row, an
/// EXECUTE BLOCK carries many rows a round trip, and Firebird 4's batch interface carries
/// thousands of rows of one prepared INSERT a round trip, at some half the server's work a row
/// of an EXECUTE BLOCK. A table with array columns goes row by row whatever the path.
enum class WritePath { RowByRow, ExecuteBlock, Batch };

/// The path a copy asked for `requested` takes into `destination`: the batch interface only
/// with a client library and a server of Firebird 4 or later (and a build whose headers have
/// it), else EXECUTE BLOCK.
WritePath writePathInto(db::Connection& destination, WritePath requested);

/// The line that says how the rows of a copy reach `destination` along `path`, with the
/// client's and the server's versions: "Write path: batch interface (client 4.0, destination
/// server 4.0); tables with array columns row by row".
std::string writePathLine(db::Connection& destination, WritePath path);

/// When the first pass splits a table into ranges of its key, copied by several jobs at once.
struct RangeSettings {
    /// Off: every table is copied whole, by one job.
    bool split = true;
    /// The fewest origin rows a table holds to be split: below them a job copies it in a few
    /// seconds, and a split would gain less than its ranges cost (a statement, a count, the
    /// state's lines each).
    std::int64_t minimumRows = 100000;
};

/// How a copy runs.
struct CopySettings {
    /// Attachments copying tables at once; at least 1.
    unsigned jobs = 1;
    /// When a large table is split into ranges of its key, copied by several jobs at once.
    RangeSettings ranges;
    /// Rows between the destination's commits.
    std::int64_t commitEvery = 20000;
    /// Only these tables (empty: every table of the plan).
    std::vector<std::string> tables;
    /// Deletes the rows of the destination's tables first, and starts over.
    bool truncate = false;
    /// The state file is being set aside (vessora migrate --start-over): refusalsBeforeCopy
    /// reads it as none.
    bool startOver = false;
    /// Copies even while triggers of the tables are active.
    bool withTriggers = false;
    /// The origin's changes since the copy began are logged and applied after it (the online
    /// migration): a resumed table may then hold rows the origin deleted, or lack rows it added
    /// under the resume point, since the run that stopped; its count is not held against it.
    bool changesFollowed = false;
    /// Drops the CHECK constraints of the tables it fills before the first row, each recorded
    /// first in `restoreFile`, for the restore to add back (see deferChecks).
    bool deferChecks = false;
    /// Drops the PRIMARY KEY, UNIQUE and FOREIGN KEY constraints of the tables it fills before
    /// the first row, each recorded first in `restoreFile`, so that their indexes are built once
    /// after the load (see deferKeys).
    bool deferKeys = false;
    /// Has the destination write asynchronously for the load (forced writes off), recorded
    /// first in `restoreFile`, for the restore to set back on (see
    /// writeAsynchronouslyForTheLoad). Never the default: a crash of the server's machine
    /// meanwhile may leave the destination's file corrupt.
    bool asyncWrites = false;
    std::string restoreFile = "vessora-restore.sql";
    /// Batch: the batch interface where the destination and the client have it (see
    /// writePathInto), else EXECUTE BLOCK.
    WritePath path = WritePath::Batch;
    /// Each job reads its origin rows ahead on a thread of its own while it writes; off, the
    /// two sides take turns (to measure what the overlap gains).
    bool readAhead = true;
    std::string originProfile = "Connection_Origem.conf";
    std::string destinationProfile = "Connection_Destino.conf";
    /// Whether the databases' own triggers run for every attachment of the copy, on both sides.
    db::DatabaseTriggers databaseTriggers = db::DatabaseTriggers::Fire;
    std::string stateFile = "vessora-copy.state";
    /// The command that resumes a stopped copy, named in the failures' advice: this one, or
    /// the command the copy runs inside.
    std::string resumeCommand = "vessora copy";
    /// The command that begins the copy again, named when the state file does not match the
    /// destination.
    std::string startOverCommand = "vessora copy --truncate";
};

/// One line of the copy's output (standard output: a line per table).
using CopyOutput = std::function<void(const std::string&)>;
/// Asked between blocks of rows; true ends the copy there (what is committed stays, and the
/// next copy resumes).
using StopRequest = std::function<bool()>;

/// Rows done of each running table, read by the progress display while the copy runs.
struct TableProgress {
    std::string table;
    std::int64_t total = 0;
    std::atomic<std::int64_t> done{0};
    std::atomic<bool> running{false};
    std::atomic<bool> finished{false};
};

/// Receives the progress of every table once the copy knows the totals, and is told at the end.
struct ProgressSink {
    std::function<void(std::vector<TableProgress>& tables)> start;
    std::function<void(const TableProgress& table, double seconds)> tableDone;
    std::function<void()> stop;
    /// A line about the run as a whole, before its first row (the write path): beside the
    /// progress, so that the copy's own output keeps its line per table.
    std::function<void(const std::string& line)> note;
};

/// What stops a copy of `plan` before any row moves, every reason at once: the plan's own
/// refusals, active triggers of its tables (unless settings.withTriggers), destination tables
/// that hold rows the copy did not put there (unless settings.truncate), with settings.truncate
/// rows of tables it does not fill that refer to those it would empty, the same database
/// on both sides, and a state file of other databases or that the destination does not match
/// (untrustedState()). `destination` is the destination's schema.
std::vector<std::string> refusalsBeforeCopy(const catalogue::CopyPlan& plan,
                                            const catalogue::Schema& destination,
                                            const CopySettings& settings,
                                            db::Connection& originConnection,
                                            db::Connection& destinationConnection);

/// What a finished copy did.
struct CopyReport {
    bool alreadyComplete = false;
    std::int64_t rows = 0;
    std::vector<std::string> lines;
};

/// Copies the rows of every table of the plan from the origin into the destination, in
/// foreign-key order, tables in parallel on `settings.jobs` attachments each side, then sets
/// the generators. Refuses before any row moves when the plan cannot be carried out, listing
/// every reason at once. Resumes a copy that stopped, from its state file and the rows the
/// destination holds. Throws Failure naming the table (and the row and column of a bad value).
CopyReport runCopy(const CopySettings& settings, const CopyOutput& output, const StopRequest& stop,
                   const ProgressSink& progress);

} // namespace vessora::copy
