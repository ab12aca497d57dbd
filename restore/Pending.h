#pragma once

#include "RestoreFile.h"

#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::restore {

/// An object the destination does not hold as the origin does yet: one the restore file
/// records that is not back, or an index or trigger inactive while the origin's is active.
struct PendingObject {
    RestoreEntry entry;
    /// Its table; empty for a trigger of no table.
    std::string table;
    /// In the restore file (`vessora restore` brings it back); else in no file.
    bool recorded = false;
};

/// The entries of `recorded` (a restore file's) that the destination does not hold as back: an
/// index or a trigger inactive now, a constraint missing from a table that exists, the forced
/// writes recorded while the destination writes asynchronously (an object
/// gone from the catalogue is nothing to bring back), then every other inactive index and
/// trigger of the destination whose origin object of the same kind and name is active.
/// Read-only on both sides.
std::vector<PendingObject> pendingObjects(const std::vector<RestoreEntry>& recorded,
                                          db::Connection& origin, db::Connection& destination);

} // namespace vessora::restore
