/*
 * Switches the destination to asynchronous writes for a load and keeps a restore-file record of
 * forced writes so they can be set back later. It reads the recorded entries and the current write
 * mode, then picks one of three outcomes. The forced-writes entry is recorded before the mode is
 * changed. If the change fails and the mode stayed synchronous, the record is taken back. A
 * service-manager failure that refuses the user is rethrown with a message that names the profile
 * and who may change the mode.
 */
#include "AsyncWrites.h"

#include "db/AtomicFile.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/ServiceManager.h"
#include "restore/RestoreFile.h"

#include <algorithm>

namespace vessora::copy {
namespace {

using restore::RestoreEntry;

// True when a recorded entry names the same object as the forced-writes entry, meaning a copy
// before turned them off and left the record.
bool holdsForcedWrites(const std::vector<RestoreEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const RestoreEntry& e) {
        return restore::sameObject(e, restore::forcedWritesEntry());
    });
}

// Rewrites the whole restore file from `entries`, rendered with the destination's database string,
// through an atomic write so a stop never leaves it half written.
void writeRestoreFile(const std::filesystem::path& file, const std::vector<RestoreEntry>& entries,
                      db::Connection& destination) {
    db::writeFileAtomically(
        file, restore::renderRestoreFile(entries, db::databaseString(destination.options())),
        "the restore file");
}

/// Sets `destination`'s write mode; a user the server refuses is told who may, and how.
void setWriteMode(db::Connection& destination, const std::string& profile, db::WriteMode mode,
                  const std::string& command) {
    try {
        db::ServiceManager service(destination.options());
        service.setWriteMode(destination.options().database, mode);
    } catch (const db::Failure& f) {
        // Other failures pass through unchanged; only a refusal of the user gets the longer
        // explanation.
        if (!db::refusedTheUser(f))
            throw;
        throw db::Failure("The destination database (" + profile +
                              ") refused to write asynchronously for the load: " + f.what() +
                              "\nOnly SYSDBA, the database's owner and a user in its RDB$ADMIN "
                              "role may change its write mode: log in as one of them in " +
                              profile +
                              " (RoleName=RDB$ADMIN for a user granted the role), or run " +
                              command + " without --async-writes",
                          f.server());
    }
}

} // namespace

AsyncLoadResult writeAsynchronouslyForTheLoad(db::Connection& destination,
                                              const std::string& destinationProfile,
                                              const std::filesystem::path& restoreFile,
                                              const std::string& command) {
    const std::string prefix = command + ": --async-writes: ";
    std::vector<RestoreEntry> recorded =
        restore::readRestoreFile(restoreFile).value_or(std::vector<RestoreEntry>{});
    const bool before = holdsForcedWrites(recorded);
    const db::WriteMode now = db::readWriteMode(destination);
    if (!before && now == db::WriteMode::Asynchronous)
        return {AsyncLoad::AlreadyAsynchronous,
                prefix + "the destination writes asynchronously already (forced writes off); "
                         "nothing is changed, and nothing recorded for the restore."};
    if (!before) {
        // Recorded before the switch: a stop between the two leaves a record of forced writes
        // that are on still, which the restore finds so and drops.
        recorded.insert(recorded.begin(), restore::forcedWritesEntry());
        writeRestoreFile(restoreFile, recorded, destination);
    }
    if (now == db::WriteMode::Synchronous) {
        try {
            setWriteMode(destination, destinationProfile, db::WriteMode::Asynchronous, command);
        } catch (const db::Failure&) {
            // The record is taken back only if this call added it and the server still writes
            // synchronously. If the mode changed despite the failure, the record stays so that a
            // restore turns forced writes back on.
            if (!before && db::readWriteMode(destination) == db::WriteMode::Synchronous) {
                recorded.erase(recorded.begin());
                writeRestoreFile(restoreFile, recorded, destination);
            }
            throw;
        }
    }
    const std::string back = "; \"" + restoreFile.string() +
                             "\" records it, and vessora restore sets them back on once "
                             "everything else is back.";
    if (before)
        return {AsyncLoad::KeptFromBefore,
                prefix + "forced writes stay off for the load, as a copy before set them" + back};
    return {AsyncLoad::Switched, prefix + "forced writes are off for the load" + back};
}

} // namespace vessora::copy
