/*
 * Guards a migration against state files that do not match the destination it has now, and sets
 * those files aside for a start over. refuseUntrustedMigrateState checks the copy state's rows
 * against the tables and the recorded next transaction against the destination's.
 * setMigrationFilesAside parses the restore file first, then renames the state files and copies
 * the restore file, all under one time stamp so the files of one run can be matched.
 */
#include "MigrationFiles.h"

#include "Console.h"
#include "catalogue/CopyPlan.h"
#include "copy/CopyState.h"
#include "copy/StateCheck.h"
#include "db/AtomicFile.h"
#include "db/Failure.h"
#include "db/SmallFile.h"
#include "db/UtcTime.h"
#include "restore/RestoreFile.h"

#include <filesystem>

namespace vessora::cli {
namespace {

void refuse(const std::string& why) {
    throw db::Failure("The migration cannot go on; nothing was changed:\n  " + why);
}

/// The UTC time now as the names of the files set aside end: 20261217T031500Z.
std::string timeStamp() {
    return db::utcNow("%Y%m%dT%H%M%SZ");
}

/// `file` with `stamp` added, or with a number after it when a file of that name exists.
std::filesystem::path asideName(const std::filesystem::path& file, const std::string& stamp) {
    std::filesystem::path aside = file.string() + "." + stamp;
    // Tries the stamped name, then the stamped name plus .1, .2 and so on; symlink_status lets a
    // dangling link count as a taken name.
    for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside)); ++n)
        aside = file.string() + "." + stamp + "." + std::to_string(n);
    return aside;
}

void renameAside(const std::filesystem::path& file, const std::string& stamp) {
    // A file that is not there is skipped and nothing is printed for it.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file)))
        return;
    const std::filesystem::path aside = asideName(file, stamp);
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    if (ec)
        throw db::Failure("Cannot set \"" + file.string() + "\" aside as \"" + aside.string() +
                          "\": " + ec.message());
    printLine(file.string() + " set aside as " + aside.string());
}

} // namespace

void refuseUntrustedMigrateState(const MigrateState& state, db::Connection& origin,
                                 db::Connection& destination) {
    // A state with no step done records nothing that could mislead a run, so nothing is checked.
    if (state.done.empty())
        return;
    // The rows first: they name the table that differs. Once an online migration's catch-up
    // rounds may have run, the destination's rows are the origin's since, not the copy's.
    if (state.done.count("copy") && !(state.online && state.done.count("keys"))) {
        // Every table the copy fills is checked, and the reason for any mismatch is thrown through
        // refuse.
        const catalogue::CopyPlan plan = catalogue::makeCopyPlan(
            catalogue::readSchema(origin), catalogue::readSchema(destination));
        copy::CopyState copied(copy::copyStateFileName);
        copied.load();
        if (auto why = copy::untrustedState(copied, plan, copy::CheckedTables::Every, origin,
                                            destination, migrateStartOverCommand))
            refuse(*why);
    }
    // A recorded 900 against a destination now at 850 is refused; an equal or lower recorded value
    // passes.
    if (const std::int64_t now = copy::nextTransaction(destination); state.nextTransaction > now)
        refuse(copy::olderFileRefusal(std::string("The migration state file \"") +
                                          migrateStateFileName + "\"",
                                      state.nextTransaction, now, migrateStartOverCommand));
}

void setMigrationFilesAside() {
    const std::filesystem::path restoreFile(restore::defaultRestoreFileName);
    const auto restoreText = db::readSmallFile(restoreFile, "the restore file");
    std::size_t objects = 0;
    // The restore file is parsed before any rename, so a damaged one throws with nothing set
    // aside.
    if (restoreText)
        objects = restore::parseRestoreFile(*restoreText, restoreFile.string()).size();
    // One stamp for every file set aside in this call, so they share a suffix unless a name is
    // taken.
    const std::string stamp = timeStamp();
    renameAside(migrateStateFileName, stamp);
    renameAside(copy::copyStateFileName, stamp);
    if (!restoreText)
        return;
    // The restore file is copied, not renamed: it stays in place for the new run's restore step.
    const std::filesystem::path aside = asideName(restoreFile, stamp);
    db::writeFileAtomically(aside, *restoreText, "the restore file set aside");
    printLine(restoreFile.string() + " copied to " + aside.string() + "; it stays, its " +
              std::to_string(objects) + (objects == 1 ? " object" : " objects") +
              " to re-activate kept: the run before may have left them inactive");
}

} // namespace vessora::cli
