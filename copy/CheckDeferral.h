#pragma once

#include "catalogue/CheckConstraints.h"
#include "catalogue/CopyPlan.h"
#include "db/ConnectionOptions.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vessora::copy {

/// The CHECK constraints of the destination's tables that `plan` fills: those a copy that
/// defers them drops for the load. `checks` is every CHECK of the destination.
std::vector<catalogue::CheckConstraint>
checksOfPlan(const std::vector<catalogue::CheckConstraint>& checks,
             const catalogue::CopyPlan& plan);

/// Drops the CHECK constraints of the tables that `plan` fills on the destination, so that rows
/// the origin holds and a CHECK refuses (one that reads another table since changed, one the
/// new metadata made stricter) are copied as they are. Each is recorded first in the restore
/// file `restoreFile`, written atomically with what it held already (whose database string is
/// `database`), so that a stop at any point leaves every one of them to `restore`, which adds
/// them back by their names. The drops are one transaction; `output` gets a line for each.
/// Does nothing when the tables have none (dropped by an earlier copy that stopped).
/// `triggers`: whether the database's own triggers run for its attachment.
void deferChecks(const catalogue::CopyPlan& plan, const std::string& destinationProfile,
                 db::DatabaseTriggers triggers, const std::filesystem::path& restoreFile,
                 const std::function<void(const std::string&)>& output);

/// The advice to add to a copy's failure when a CHECK constraint refused a row the origin
/// holds: `serverMessage` is the server's, which names the constraint; `resumeCommand` the
/// command the copy runs as, or inside.
std::string checkViolationAdvice(const std::string& serverMessage,
                                 const std::string& resumeCommand);

} // namespace vessora::copy
