#include "CommandLine.h"
#include "Console.h"
#include "Destination.h"
#include "Interrupt.h"
#include "TextTable.h"
#include "VerifyReport.h"
#include "catalogue/TableSelection.h"
#include "db/SqlText.h"

#include <sstream>

namespace vessora::cli {

int runVerify(const CommandArguments& arguments);

namespace {

using db::shownName;

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

int printVerifyReport(const verify::VerifyReport& report, bool rows) {
    std::vector<std::string> header{"  TABLE", "ORIGIN ROWS", "DESTINATION ROWS"};
    if (rows)
        header.push_back("ROWS");
    header.push_back("RESULT");
    TextTable table(header);
    std::vector<std::string> different;
    for (const verify::TableResult& t : report.tables) {
        std::vector<std::string> cells{"  " + shownName(t.table), std::to_string(t.originRows),
                                       std::to_string(t.destinationRows)};
        if (rows)
            cells.push_back(t.originDigest == t.destinationDigest && t.unconvertible.empty()
                                ? "same digest"
                                : "different digest");
        cells.push_back(t.equal() ? "equal" : "DIFFERENT");
        table.add(cells);
        if (!t.equal())
            different.push_back(shownName(t.table));
    }
    printLine(rows ? "Rows of the tables that copy fills, and digests of their copied columns:"
                   : "Rows of the tables that copy fills:");
    if (table.empty())
        printLine("  (none)");
    for (const std::string& line : table.lines())
        printLine(line);
    for (const verify::TableResult& t : report.tables)
        if (!t.unconvertible.empty())
            printLine(
                "  " + shownName(t.table) +
                ": a destination value does not convert to the origin's type: " + t.unconvertible);
    if (!report.originLacks.empty()) {
        printLine("");
        printLine("Destination tables that the origin lacks (copy leaves them alone):");
        for (const std::string& t : report.originLacks)
            printLine("  " + shownName(t));
    }
    if (!report.destinationLacks.empty()) {
        printLine("");
        printLine("Origin tables that the destination lacks (their rows stay behind):");
        TextTable behind({"  TABLE", "ORIGIN ROWS"});
        for (const catalogue::TableLeftBehind& t : report.destinationLacks)
            behind.add({"  " + shownName(t.table), std::to_string(t.rows)});
        for (const std::string& line : behind.lines())
            printLine(line);
    }
    printLine("");
    const std::string compared = plural(report.tables.size(), "table", "tables");
    if (different.empty()) {
        printLine("Everything is equal: " + compared + " compared.");
        return 0;
    }
    std::string names;
    for (const std::string& n : different)
        names += (names.empty() ? "" : ", ") + n;
    printLine("DIFFERENT: " + std::to_string(different.size()) + " of " + compared + " (" + names +
              ").");
    return 3;
}

int runVerify(const CommandArguments& arguments) {
    verify::VerifySettings settings;
    settings.databaseTriggers = vessoraDatabaseTriggers;
    const auto jobs = jobsArgument(arguments, "vessora verify", JobsFor::Verify);
    if (!jobs)
        return 2;
    settings.jobs = *jobs;
    if (const auto tables = arguments.value("tables"))
        settings.tables = catalogue::tableNames(*tables);
    settings.rows = arguments.has("rows");
    const verify::VerifyReport report =
        verify::verifyTables(settings, [] { return interruptSignal() != 0; });
    // A signal during the last comparisons still ends the run here, at its next boundary.
    throwIfInterrupted();
    return printVerifyReport(report, settings.rows);
}

} // namespace vessora::cli
