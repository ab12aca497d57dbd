/*
 * Implements vessora capture remove: it looks for the capture file before attaching, then lets
 * capture::removeCapture drop what the file names from the origin, and reports the objects it
 * dropped and those already missing in two tables.
 */
#include "Commands.h"
#include "Console.h"
#include "Destination.h"
#include "TextTable.h"
#include "capture/Capture.h"
#include "db/SqlText.h"

#include <filesystem>

namespace vessora::cli {
namespace {

void printObjects(const std::string& title,
                  const std::vector<std::pair<std::string, std::string>>& objects) {
    // An empty list prints nothing, not even its title, so a removal that found everything gone
    // shows only the second table.
    if (objects.empty())
        return;
    printLine(title);
    TextTable table({"  KIND", "NAME"});
    for (const auto& [kind, name] : objects)
        table.add({"  " + kind, db::shownName(name)});
    for (const std::string& line : table.lines())
        printLine(line);
}

} // namespace

int runCaptureRemove(const CommandArguments&) {
    const std::filesystem::path file = capture::captureFileName;
    // Said without attaching: with no file there is nothing of a capture to find.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file))) {
        printLine("No capture file (" + file.string() +
                  ") in this folder: there is no capture to remove.");
        return 0;
    }
    auto origin = connectionFrom("Connection_Origem", originProfileFile);
    origin->open();
    const capture::CaptureRemoval removal = capture::removeCapture(*origin, file);
    // The file can be gone by the time removeCapture looks, and that case gets the same answer as
    // the check above.
    if (!removal.hadFile) {
        printLine("No capture file (" + file.string() +
                  ") in this folder: there is no capture to remove.");
        return 0;
    }
    printObjects("Dropped from the origin:", removal.dropped);
    // The blank line only separates two tables that are both printed.
    if (!removal.dropped.empty() && !removal.alreadyGone.empty())
        printLine("");
    printObjects("Already gone from the origin:", removal.alreadyGone);
    printLine("");
    printLine("Removed the capture file " + file.string() +
              ": the origin holds nothing of the "
              "capture any more.");
    return 0;
}

} // namespace vessora::cli
