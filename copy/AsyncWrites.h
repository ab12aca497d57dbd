#pragma once

#include <filesystem>
#include <string>

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// Where the destination's writes stood when a copy asked for asynchronous writes.
enum class AsyncLoad {
    /// Forced writes were on: recorded in the restore file, then set off.
    Switched,
    /// The restore file records them as set off by a copy before (one that stopped): they
    /// stay off, and recorded, whatever the destination does now (set off again if not).
    KeptFromBefore,
    /// The destination writes asynchronously of its own: nothing is changed or recorded.
    AlreadyAsynchronous,
};

/// Has `destination` (attached through the profile `destinationProfile`) write asynchronously
/// for the load. When it writes synchronously, records that forced writes were on in the
/// restore file `restoreFile` first (written atomically with what it holds, as the copy's other
/// records), so that a stop at any later point leaves them for `vessora restore` to set back;
/// then sets the mode through its server's service manager. A server that refuses the user
/// fails naming the profile and who may; the record is taken back when the mode stayed as it
/// was. The returned line says on standard error what happened and what brings them back.
struct AsyncLoadResult {
    AsyncLoad what = AsyncLoad::AlreadyAsynchronous;
    std::string line;
};
AsyncLoadResult writeAsynchronouslyForTheLoad(db::Connection& destination,
                                              const std::string& destinationProfile,
                                              const std::filesystem::path& restoreFile,
                                              const std::string& command);

} // namespace vessora::copy
