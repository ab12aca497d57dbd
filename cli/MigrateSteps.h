#pragma once

#include "MigrateState.h"
#include "copy/Copy.h"
#include "db/Connection.h"

#include <functional>
#include <memory>
#include <string>

namespace vessora::cli {

/// The steps that a plain migration and an online one share, each run in the working folder.

/// Writes `state` to the migration state file, with the destination's next transaction.
void writeMigrateState(MigrateState& state);

/// Records `step` done in the migration state file, with the destination's next transaction.
void markDone(MigrateState& state, const std::string& step);

/// The state recorded in the working folder, which must be of these databases: a migration
/// recorded for a destination made again, or for other databases, would skip their steps.
MigrateState stateOfTheseDatabases();

/// What stops the migration before anything changes: the copy's refusals but for the
/// triggers (prepare sets them inactive), and names the preparation cannot reach.
void refuseBeforeAnything(const copy::CopySettings& settings);

/// The prepare step: vessora prepare, then the triggers it leaves active set inactive and the
/// indexes over the least 64-bit integer kept active. Returns the exit status.
int prepareDestination();

/// The last line of a migration that left origin tables behind, which the destination lacks:
/// a warning, not a failure, as the new metadata may drop a table on purpose.
void warnOfTablesLeftBehind();

/// Attachments to both databases that no step uses, held for the whole migration. Without them
/// each step's last detach closes a database, and the next step's first attach waits for the
/// server to shut it and then reads it in again.
struct HeldDatabases {
    std::unique_ptr<db::Connection> origin;
    std::unique_ptr<db::Connection> destination;
};
HeldDatabases holdDatabases();

/// Runs one step under its heading; a failure names the step and `command`, what to run next.
/// A step that a signal stopped says only that, whatever its own failure's words (the copy's
/// advice names the command already, and an attach the signal cut short fails as a lost
/// connection).
int runStep(const std::string& command, const std::string& step, const std::function<int()>& body);

/// After a step that a signal did not stop, asked during its last statement: the step is
/// recorded as done, and the migration ends there as interrupted, saying to run `command`.
bool interruptedAfter(const std::string& command, const std::string& step);

} // namespace vessora::cli
