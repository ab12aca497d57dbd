#include "Commands.h"
#include "Console.h"
#include "Destination.h"
#include "TextTable.h"
#include "catalogue/PreparedObjects.h"
#include "prep/PhaseTable.h"

#include <algorithm>

namespace vessora::cli {
namespace {

using catalogue::ObjectKind;
using catalogue::PreparedObject;

/// A name as the plan shows it: bare when it is a plain upper-case identifier, else delimited,
/// so that blanks and quotes in it can be seen.
std::string shownName(const std::string& name) {
    const bool plain =
        !name.empty() && name.front() >= 'A' && name.front() <= 'Z' &&
        std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
        });
    return plain ? name : prep::delimitedIdentifier(name);
}

void printObjects(const std::vector<PreparedObject>& all, ObjectKind kind) {
    std::vector<PreparedObject> objects;
    std::copy_if(all.begin(), all.end(), std::back_inserter(objects),
                 [&](const PreparedObject& o) { return o.kind == kind; });
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
        return std::tie(a.table, a.name) < std::tie(b.table, b.name);
    });
    const bool index = kind == ObjectKind::Index;
    printLine(index ? "Indexes that prepare sets inactive:"
                    : "Triggers that prepare sets inactive:");
    if (objects.empty()) {
        printLine("  (none)");
        return;
    }
    TextTable table({"  TABLE", index ? "INDEX" : "TRIGGER", "NOW"});
    for (const PreparedObject& o : objects)
        table.add({"  " + shownName(o.table), shownName(o.name), o.active ? "active" : "inactive"});
    for (const std::string& line : table.lines())
        printLine(line);
}

std::string count(const std::vector<PreparedObject>& all, ObjectKind kind, const char* one,
                  const char* many) {
    const auto n = std::count_if(all.begin(), all.end(), [&](auto& o) { return o.kind == kind; });
    const auto inactive =
        std::count_if(all.begin(), all.end(), [&](auto& o) { return o.kind == kind && !o.active; });
    return std::to_string(n) + " " + (n == 1 ? one : many) + ", of which " +
           std::to_string(inactive) + " already inactive";
}

} // namespace

int runPlan(const CommandArguments&) {
    auto origin = connectionFrom("Connection_Origem", originProfileFile);
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    origin->open();
    const std::vector<PreparedObject> objects = catalogue::readPreparedObjects(*destination);

    printObjects(objects, ObjectKind::Index);
    printLine("");
    printObjects(objects, ObjectKind::Trigger);
    bool warned = false;
    for (const PreparedObject& o : objects) {
        if (!catalogue::preparationMissesName(o))
            continue;
        if (!warned)
            printLine("\nWarnings:");
        warned = true;
        printLine("  The " + catalogue::kindWord(o.kind) + " " + prep::delimitedIdentifier(o.name) +
                  " of table " + shownName(o.table) +
                  " begins with a blank, which the preparation's catalogue query trims: prepare "
                  "stops at it, as the server finds no object of the trimmed name. Rename it "
                  "first.");
    }
    printLine("");
    printLine(count(objects, ObjectKind::Index, "index", "indexes") + "; " +
              count(objects, ObjectKind::Trigger, "trigger", "triggers") + ".");
    return 0;
}

} // namespace vessora::cli
