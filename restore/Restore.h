#pragma once

#include "RestoreFile.h"
#include "db/ConnectionOptions.h"

#include <functional>
#include <string>
#include <vector>

namespace vessora::restore {

/// How a restore runs.
struct RestoreSettings {
    /// Attachments rebuilding indexes at once, one table each at a time; at least 1.
    unsigned jobs = 1;
    /// The destination's configuration file, which every job attaches with.
    std::string profileFile = "Connection_Destino.conf";
    /// Whether the database's own triggers run for every attachment of the restore.
    db::DatabaseTriggers databaseTriggers = db::DatabaseTriggers::Fire;
};

/// Takes one line of the restore's output (UTF-8, without line break). Called by one job at a
/// time; a failure it throws ends the restore as soon as every job has stopped.
using RestoreOutput = std::function<void(const std::string&)>;
/// Asked between objects; true ends the restore there as a failure (the user asked to stop).
using StopRequest = std::function<bool()>;

/// An object that could not be re-activated or added back, with the server's reason.
struct FailedObject {
    RestoreEntry entry;
    std::string table;
    std::string message;
};

/// What one restore did.
struct RestoreReport {
    /// Re-activated or added back, or found so already.
    std::vector<RestoreEntry> restored;
    /// No longer in the catalogue: reported and skipped.
    std::vector<RestoreEntry> missing;
    /// Still inactive or not added back, each with its reason.
    std::vector<FailedObject> failed;
    /// Not tried, because the restore ended early (a lost attachment, an output that failed,
    /// a stop asked for); `error` says why.
    std::vector<RestoreEntry> untried;
    std::string error;

    /// What the restore file must still hold afterwards: the failed and the untried objects.
    std::vector<RestoreEntry> remaining() const;
};

/// Re-activates `wanted` on the destination: first the deferred keys (PRIMARY KEY, UNIQUE),
/// then the foreign keys that need them (one whose key is not back is failed, naming it), the
/// tables of each step in parallel on up to `settings.jobs` attachments, a key the data breaks
/// failed with the first rows that break it; then the indexes, rebuilt in parallel on up to
/// `settings.jobs` attachments of their own (the indexes of one table one after the other, each
/// in a transaction committed at once) and SET STATISTICS INDEX for each other active index of
/// the tables touched (a table of an object found active already too); then, once every job
/// has ended, the deferred CHECK constraints, added back by their names, each followed by a line
/// counting the rows of its table that do not satisfy it (the server does not look at the rows
/// a constraint is added over), when there are any; then the triggers; last the forced writes
/// (forcedWritesEntry()), set back on only when nothing before failed (else left untried, so
/// that they stay in the file). An object the server
/// refuses (a unique index over duplicates, a table in use) is reported and the rest go on.
/// Sends one line per object with its time. Throws only when the destination cannot be read at
/// all; every later failure is in the report.
RestoreReport restoreObjects(const std::vector<RestoreEntry>& wanted,
                             const RestoreSettings& settings, const RestoreOutput& output,
                             const StopRequest& stop);

} // namespace vessora::restore
