/*
 * Runs the restore command. It takes the objects to re-activate from the restore file, or with
 * --all also every selected object that the destination holds inactive, and hands them to
 * restore::restoreObjects with a check for an interrupt signal. Objects that the request's `only`
 * filter leaves out are kept for a later run. When a file was read, it is rewritten to what
 * remains or removed. Failures are printed per object, and the status is 0 only when nothing
 * failed and no error stopped the run.
 */
#include "Commands.h"
#include "Console.h"
#include "Destination.h"
#include "Interrupt.h"
#include "catalogue/PreparedObjects.h"
#include "db/AtomicFile.h"
#include "db/Failure.h"
#include "db/SqlText.h"
#include "restore/Restore.h"

#include <algorithm>
#include <unistd.h>

namespace vessora::cli {
namespace {

using restore::RestoreEntry;

/// Every object the preparation selects that is inactive now (restore --all).
std::vector<RestoreEntry> inactiveSelected() {
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    std::vector<RestoreEntry> entries;
    // Only inactive objects are taken, since active ones have nothing to re-activate.
    for (const catalogue::PreparedObject& o : catalogue::readPreparedObjects(*destination))
        if (!o.active)
            entries.push_back({o.kind, o.name});
    destination->close();
    return entries;
}

std::string describe(const RestoreEntry& e) {
    return catalogue::kindWord(e.kind) + " " + db::sqlName(e.name);
}

/// The restore file after the run: the objects still to re-activate, or no file when none is.
void updateFile(const std::filesystem::path& file, const std::vector<RestoreEntry>& remaining) {
    if (remaining.empty()) {
        std::error_code ec;
        // For std::filesystem::remove, a file that is already gone is not an error, so only a real
        // failure throws.
        std::filesystem::remove(file, ec);
        if (ec)
            throw db::Failure("Cannot remove the restore file \"" + file.string() +
                              "\": " + ec.message());
        printError("vessora restore: everything is re-activated; \"" + file.string() +
                   "\" is removed.");
        return;
    }
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    // The rewritten file records the destination's database, read from the destination profile's
    // options.
    const std::string database = db::databaseString(db::parseOptions(destination->profile()));
    db::writeFileAtomically(file, restore::renderRestoreFile(remaining, database),
                            "the restore file");
}

} // namespace

std::optional<RestoreRequest> restoreRequest(const CommandArguments& arguments) {
    RestoreRequest request;
    request.settings.databaseTriggers = vessoraDatabaseTriggers;
    request.all = arguments.has("all");
    const auto jobs = jobsArgument(arguments, "vessora restore", JobsFor::Restore);
    if (!jobs)
        return std::nullopt;
    request.settings.jobs = *jobs;
    request.file = restoreFilePath(arguments.value("restore-file"));
    return request;
}

int restoreWith(const RestoreRequest& request) {
    const bool all = request.all;
    const restore::RestoreSettings& settings = request.settings;
    const std::filesystem::path& file = request.file;
    std::vector<RestoreEntry> wanted;
    const std::optional<std::vector<RestoreEntry>> recorded = restore::readRestoreFile(file);
    if (all) {
        // The constraints a copy dropped are only in the file: they come back too.
        wanted =
            restore::unionOf(recorded.value_or(std::vector<RestoreEntry>{}), inactiveSelected());
    } else if (recorded) {
        wanted = *recorded;
    } else {
        // Without --all and without a file there is nothing to restore, so the status is 1.
        printError("vessora restore: there is no restore file \"" + file.string() +
                   "\", so nothing is recorded to re-activate. After a preparation made "
                   "without one (the window, vessora-prep), run vessora restore --all.");
        return 1;
    }

    std::vector<RestoreEntry> later;
    if (request.only) {
        // stable_partition keeps the order on both sides. The entries for which `only` holds run
        // now, and the rest go to `later`. Example: wanted A, B, C with `only` true for B runs B
        // now and keeps A, C for later.
        const auto split = std::stable_partition(wanted.begin(), wanted.end(), request.only);
        later.assign(split, wanted.end());
        wanted.erase(split, wanted.end());
    }
    const restore::RestoreReport report =
        restore::restoreObjects(wanted, settings, printLine, [] { return interruptSignal() != 0; });
    // The file is rewritten only when one was read, so with --all and no file, what remains is
    // reported but not written. `later` joins what this run left, so a filtered run drops none of
    // them.
    if (recorded)
        updateFile(file, restore::unionOf(report.remaining(), later));

    for (const restore::FailedObject& f : report.failed)
        printError("vessora restore: the " + describe(f.entry) + " of table " +
                   db::sqlName(f.table) +
                   (f.entry.kind == catalogue::ObjectKind::Constraint ? " is not added back: "
                                                                      : " stays inactive: ") +
                   db::displayText(f.message));
    if (!report.error.empty())
        printError("vessora restore: stopped: " + db::displayText(report.error));
    // Success needs both no failed object and no error that stopped the run.
    if (report.failed.empty() && report.error.empty())
        return 0;
    const std::vector<RestoreEntry> remaining = report.remaining();
    std::string left;
    for (const RestoreEntry& e : remaining)
        left += "\n  " + describe(e);
    // The wording mentions objects "not added back" only when at least one remaining object is a
    // constraint.
    const bool constraints = std::any_of(remaining.begin(), remaining.end(), [](const auto& e) {
        return e.kind == catalogue::ObjectKind::Constraint;
    });
    printError(
        "vessora restore: " + std::to_string(remaining.size()) +
        (constraints ? " objects stay inactive or not added back:" : " objects stay inactive:") +
        left + (recorded ? "\nThey stay in \"" + file.string() + "\"" : "") +
        "\nMend the cause, then run " + request.resumeCommand + " again.");
    // Stopped by a signal: the shell's status for it, as every other command gives.
    return failedExitStatus();
}

int runRestore(const CommandArguments& arguments) {
    const std::optional<RestoreRequest> request = restoreRequest(arguments);
    // Status 2 when the request is refused, for example by a rejected jobs value.
    return request ? restoreWith(*request) : 2;
}

} // namespace vessora::cli
