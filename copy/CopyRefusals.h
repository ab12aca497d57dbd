#pragma once

#include "Copy.h"

#include <optional>
#include <string>
#include <vector>

/// What keeps a copy from starting, found before any row moves (refusalsBeforeCopy in Copy.h
/// is the whole of it for the plan command and the migration).
namespace vessora::copy {

class CopyState;

/// Why the state file cannot be resumed over these databases: recorded for others, or not
/// matching what the destination holds (every table when the copy would be complete already).
std::optional<std::string> stateRefusal(const CopyState& state, const catalogue::CopyPlan& plan,
                                        const CopySettings& settings, db::Connection& origin,
                                        db::Connection& dest);

/// Every refusal of the copy: the plan's, the same database on both sides or `untrusted`
/// (stateRefusal(), when the caller has not refused it already), started tables that cannot
/// resume, tables whose triggers are active, destination tables that hold rows already, and
/// with settings.truncate rows of other tables that refer to those it would empty
/// (truncateRefusal()).
std::vector<std::string> refusals(const catalogue::CopyPlan& plan,
                                  const catalogue::Schema& destination, const CopyState& state,
                                  const CopySettings& settings, db::Connection& origin,
                                  db::Connection& dest, std::optional<std::string> untrusted);

} // namespace vessora::copy
