#pragma once

#include "Restore.h"
#include "SharedReport.h"
#include "catalogue/KeyConstraints.h"

#include <chrono>
#include <optional>
#include <string>

namespace vessora::db {
class Connection;
}

namespace vessora::restore {

using Clock = std::chrono::steady_clock;

/// "1.25 s".
std::string seconds(Clock::duration d);

/// One DDL statement in a transaction of its own, committed at once (an index is rebuilt at
/// the commit); rolled back when the server refuses it. Returns the time it took.
Clock::duration runDdl(db::Connection& connection, const std::string& sql);

/// "ALTER INDEX X ACTIVE" and the like.
std::string activateStatement(const RestoreEntry& e);
/// "ALTER TABLE T ADD CONSTRAINT C", without the definition.
std::string addStatement(const RestoreEntry& e);

/// The line and the report for one statement; a refusal by the server is the object's failure.
void activate(db::Connection& connection, const RestoreEntry& e, const std::string& table,
              SharedReport& shared);

/// Says how many rows of its table a CHECK constraint that is back does not let pass: the rows
/// the origin holds that the destination's metadata would refuse, which the server does not
/// look for when the constraint is added.
void reportViolations(db::Connection& connection, const RestoreEntry& e, SharedReport& shared);

/// Sets the forced writes of the database `connection` is attached to back on (the entry `e`,
/// forcedWritesEntry()), through its server's service manager with the same login; forced
/// writes found on already count as back. A refusal is the entry's failure, with who may and
/// the profile `profileFile` to log in with.
void setForcedWritesOn(db::Connection& connection, const std::string& profileFile,
                       const RestoreEntry& e, SharedReport& shared);

/// The key a constraint entry defines; none for a CHECK.
std::optional<catalogue::KeyConstraint> keyOf(const RestoreEntry& e);

/// Adds a deferred constraint back by its name and definition; a refusal by the server is the
/// constraint's failure, with the rows that break a key. A CHECK's rows are counted afterwards.
void addConstraint(db::Connection& connection, const RestoreEntry& e, SharedReport& shared);

} // namespace vessora::restore
