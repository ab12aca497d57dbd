#include "Commands.h"
#include "Console.h"
#include "Destination.h"
#include "PreparationRun.h"
#include "catalogue/PreparedObjects.h"
#include "db/AtomicFile.h"
#include "db/SqlText.h"
#include "restore/RestoreFile.h"

namespace vessora::cli {

int runPrepare(const CommandArguments& arguments) {
    const std::filesystem::path file = restoreFilePath(arguments.value("restore-file"));
    {
        // What is active now is on disk before anything changes; when it cannot be written,
        // the preparation does not start.
        auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
        const auto objects = catalogue::readPreparedObjects(*destination);
        std::vector<restore::RestoreEntry> active;
        for (const catalogue::PreparedObject& o : objects) {
            if (o.active)
                active.push_back({o.kind, o.name});
            if (catalogue::preparationMissesName(o))
                printError("vessora prepare: warning: the " + catalogue::kindWord(o.kind) + " " +
                           db::sqlName(o.name) +
                           " begins with a blank; the preparation stops at it.");
        }
        const auto recorded = restore::readRestoreFile(file);
        const auto entries =
            restore::unionOf(recorded.value_or(std::vector<restore::RestoreEntry>{}), active);
        db::writeFileAtomically(
            file, restore::renderRestoreFile(entries, db::databaseString(destination->options())),
            "the restore file");
        printError("vessora prepare: " + std::to_string(entries.size()) +
                   (entries.size() == 1 ? " object" : " objects") +
                   " to re-activate recorded in \"" + file.string() + "\".");
        destination->close();
    }
    return runPreparationProgram("vessora prepare", vessoraDatabaseTriggers);
}

} // namespace vessora::cli
