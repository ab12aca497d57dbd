#pragma once

#include "db/ConnectionOptions.h"
#include "restore/RestoreFile.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// A constraint that the copy drops for the load and the restore adds back.
struct DeferredConstraint {
    std::string table;
    std::string name;
    /// What the line that drops it calls it: "CHECK", "PRIMARY KEY", ...
    std::string kind;
};

/// Opens `destination` from the profile `profileFile`, reporting failures as exceptions only:
/// the attachment the restore adds the constraints back with uses the same profile and
/// character set, so that a source's text crosses both ways unchanged.
void openForDeferral(db::Connection& destination, const std::string& profileFile,
                     db::DatabaseTriggers triggers);

/// Records `entries` in the restore file `restoreFile` (after what it holds already) before
/// anything is dropped, then drops the constraints `dropped` in one transaction of
/// `destination`, saying each statement on `output`.
void deferToRestore(db::Connection& destination, const std::filesystem::path& restoreFile,
                    const std::vector<restore::RestoreEntry>& entries,
                    const std::vector<DeferredConstraint>& dropped,
                    const std::function<void(const std::string&)>& output);

} // namespace vessora::copy
