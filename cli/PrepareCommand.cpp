#include "Commands.h"
#include "Console.h"
#include "Destination.h"
#include "PreparationRun.h"
#include "catalogue/InactiveObjects.h"
#include "catalogue/PreparedObjects.h"
#include "db/AtomicFile.h"
#include "db/SqlText.h"
#include "restore/RestoreFile.h"

#include <algorithm>

namespace vessora::cli {
namespace {

using restore::RestoreEntry;

/// The objects of `objects` that are to be re-activated (or not), and that `recorded` holds
/// (or not), as "index "A", trigger "B"".
std::string listed(const std::vector<catalogue::InactiveObject>& objects, bool reactivated,
                   const std::vector<RestoreEntry>& recorded, bool inRecorded) {
    std::string names;
    for (const catalogue::InactiveObject& o : objects) {
        const RestoreEntry e{o.object.kind, o.object.name};
        const bool in = std::any_of(recorded.begin(), recorded.end(),
                                    [&](const RestoreEntry& r) { return sameObject(r, e); });
        if (o.toReactivate() == reactivated && in == inRecorded)
            names += (names.empty() ? "" : ", ") + catalogue::kindWord(e.kind) + " " +
                     db::sqlName(e.name);
    }
    return names;
}

/// Says which of the destination's inactive objects the restore file now records for the
/// origin's sake, and which it leaves inactive (those a run before recorded aside).
void reportInactive(const std::vector<catalogue::InactiveObject>& objects,
                    const std::vector<RestoreEntry>& before, const std::vector<RestoreEntry>& now) {
    if (const std::string names = listed(objects, true, before, false); !names.empty())
        printError("vessora prepare: inactive already, and active in the origin, so recorded to "
                   "re-activate: " +
                   names + ".");
    if (const std::string names = listed(objects, false, now, false); !names.empty())
        printError("vessora prepare: inactive, and left so (the origin lacks them, or holds them "
                   "inactive too): " +
                   names + ".");
}

} // namespace

int runPrepare(const CommandArguments& arguments) {
    const std::filesystem::path file = restoreFilePath(arguments.value("restore-file"));
    {
        // What is active now is on disk before anything changes; when it cannot be written,
        // the preparation does not start.
        auto origin = connectionFrom("Connection_Origem", originProfileFile);
        auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
        const auto objects = catalogue::readPreparedObjects(*destination);
        const auto inactive = catalogue::readInactiveObjects(*origin, *destination);
        origin->close();
        std::vector<restore::RestoreEntry> active;
        for (const catalogue::PreparedObject& o : objects) {
            if (o.active)
                active.push_back({o.kind, o.name});
            if (catalogue::preparationMissesName(o))
                printError("vessora prepare: warning: the " + catalogue::kindWord(o.kind) + " " +
                           db::sqlName(o.name) +
                           " begins with a blank; the preparation stops at it.");
        }
        // The origin is the reference: an object a preparation before this one left inactive
        // (the window, vessora-prep) comes back with the others when the origin's is active.
        for (const catalogue::InactiveObject& o : inactive)
            if (o.toReactivate())
                active.push_back({o.object.kind, o.object.name});
        const auto recorded = restore::readRestoreFile(file);
        const auto entries =
            restore::unionOf(recorded.value_or(std::vector<restore::RestoreEntry>{}), active);
        db::writeFileAtomically(
            file, restore::renderRestoreFile(entries, db::databaseString(destination->options())),
            "the restore file");
        printError("vessora prepare: " + std::to_string(entries.size()) +
                   (entries.size() == 1 ? " object" : " objects") +
                   " to re-activate recorded in \"" + file.string() + "\".");
        reportInactive(inactive, recorded.value_or(std::vector<RestoreEntry>{}), entries);
        destination->close();
    }
    return runPreparationProgram("vessora prepare", vessoraDatabaseTriggers);
}

} // namespace vessora::cli
