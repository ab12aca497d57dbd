#pragma once

#include "catalogue/CopyPlan.h"
#include "catalogue/Int64Minimum.h"
#include "catalogue/KeyConstraints.h"
#include "db/ConnectionOptions.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vessora::copy {

/// The keys and foreign keys of the destination (`keys`, every one it has) that a copy of
/// `plan` drops for the load, foreign keys first: every foreign key of a table it fills, and
/// every key of such a table but three kinds, which stay in force: a key of a table that a
/// foreign key of a table it does not fill refers to (the server keeps a referenced key), the
/// primary key of a table whose reference cycle takes a second pass (which finds each row by
/// it), and a key among `overMinimum` (the server would not build it again over the rows).
std::vector<catalogue::KeyConstraint>
keysToDefer(const std::vector<catalogue::KeyConstraint>& keys, const catalogue::CopyPlan& plan,
            const std::vector<catalogue::KeyOverMinimum>& overMinimum);

/// Drops keysToDefer() on the destination, so that the server builds their indexes once after
/// the load rather than row by row during it. Each is recorded first in the restore file
/// `restoreFile`, written atomically with what it held already, so that a stop at any point
/// leaves every one of them to `restore`, which adds them back exactly: names, columns, the
/// index's own name and direction, the referenced table and columns, the rules. The drops
/// are one transaction, the foreign keys before the keys they refer to; `output` gets a line
/// for each. Does nothing when there are none (dropped by an earlier copy that stopped).
/// `triggers`: whether the database's own triggers run for its attachment.
void deferKeys(const catalogue::CopyPlan& plan, const std::string& destinationProfile,
               db::DatabaseTriggers triggers, const std::filesystem::path& restoreFile,
               const std::vector<catalogue::KeyOverMinimum>& overMinimum,
               const std::function<void(const std::string&)>& output);

/// The keys and foreign keys that the restore file `restoreFile` holds: dropped for a load and
/// not yet added back. None when the file does not exist; throws Failure when it cannot be read.
std::vector<catalogue::KeyConstraint> deferredKeys(const std::filesystem::path& restoreFile);

/// `destination`, the destination's schema as its catalogue reads now, with the keys and
/// foreign keys that the restore file holds put back, so that a copy resumed after the drop
/// plans (its order, its resume by key, its second pass) as it planned before it.
catalogue::Schema withDeferredKeys(catalogue::Schema destination,
                                   const std::filesystem::path& restoreFile);

} // namespace vessora::copy
