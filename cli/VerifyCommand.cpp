/*
 * Runs the verify command. It compares the tables of origin and destination through
 * verify::verifyTables, stopping at a signal, then collects the objects not back yet from the
 * restore file and both databases and prints one report. A --tables list narrows the pending
 * objects to those tables, except forced writes. The status is 0 when all is equal and nothing is
 * pending, 3 when something differs or waits, and 2 for refused options.
 */
#include "CommandLine.h"
#include "Console.h"
#include "Destination.h"
#include "Interrupt.h"
#include "TextTable.h"
#include "VerifyReport.h"
#include "catalogue/TableSelection.h"
#include "db/SqlText.h"
#include "restore/RestoreFile.h"

#include <algorithm>
#include <sstream>

namespace vessora::cli {

int runVerify(const CommandArguments& arguments);

namespace {

using db::shownName;

// Example: plural(1, "table", "tables") gives "1 table", and plural(0, ...) gives "0 tables".
std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

/// The objects not back yet, each with what brings it back; then the line of the summary that
/// counts them and says what to run. Prints nothing when none is pending.
void printPending(const std::vector<restore::PendingObject>& pending,
                  const std::filesystem::path& restoreFile) {
    if (pending.empty())
        return;
    TextTable table({"  TABLE", "OBJECT", "NOW", "BROUGHT BACK BY"});
    for (const restore::PendingObject& p : pending) {
        // Forced writes belong to no table, so their row leaves TABLE blank and names vessora
        // restore.
        if (p.entry.kind == catalogue::ObjectKind::ForcedWrites) {
            table.add({"  ", "forced writes off", "asynchronous",
                       "vessora restore (in \"" + restoreFile.string() + "\")"});
            continue;
        }
        const bool constraint = p.entry.kind == catalogue::ObjectKind::Constraint;
        // A recorded object points to the restore file. An unrecorded one gets the ALTER statement
        // to run by hand.
        const std::string by =
            p.recorded ? "vessora restore (in \"" + restoreFile.string() + "\")"
                       : catalogue::alterKeywords(p.entry.kind) + " " + db::sqlName(p.entry.name) +
                             " ACTIVE (active in the origin; in no restore file)";
        table.add({"  " + shownName(p.table),
                   catalogue::kindWord(p.entry.kind) + " " + db::sqlName(p.entry.name),
                   constraint ? "missing" : "inactive", by});
    }
    printLine("");
    printLine("Objects not back yet (the restore is pending):");
    for (const std::string& line : table.lines())
        printLine(line);
}

/// The summary's line for the pending objects: how many, and what to run.
std::string pendingSummary(const std::vector<restore::PendingObject>& pending) {
    // The wording depends on whether recorded and unrecorded objects are mixed. Example: two
    // recorded and one not give "PENDING: 3 objects are not back yet. Run vessora restore, and the
    // ALTER ... ACTIVE statements above for the others."
    const bool recorded = std::any_of(pending.begin(), pending.end(),
                                      [](const restore::PendingObject& p) { return p.recorded; });
    const bool unrecorded =
        std::any_of(pending.begin(), pending.end(),
                    [](const restore::PendingObject& p) { return !p.recorded; });
    std::string run;
    if (recorded)
        run = "Run vessora restore";
    if (unrecorded)
        run += recorded ? ", and the ALTER ... ACTIVE statements above for the others"
                        : "Run the ALTER ... ACTIVE statements above";
    return "PENDING: " + plural(pending.size(), "object is", "objects are") + " not back yet. " +
           run + ".";
}

} // namespace

int printVerifyReport(const verify::VerifyReport& report, bool rows,
                      const std::vector<restore::PendingObject>& pending,
                      const std::filesystem::path& restoreFile) {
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
        // Tables that are not equal are gathered for the summary's list of names.
        if (!t.equal())
            different.push_back(shownName(t.table));
    }
    // The heading mentions digests only with --rows.
    printLine(rows ? "Rows of the tables that copy fills, and digests of their copied columns:"
                   : "Rows of the tables that copy fills:");
    // With no table compared, only the header and "(none)" are printed.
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
    printPending(pending, restoreFile);
    printLine("");
    const std::string compared = plural(report.tables.size(), "table", "tables");
    // Status 0 needs both equal rows and nothing pending. Otherwise the summary says what differs
    // and what waits, and the status is 3.
    if (different.empty() && pending.empty()) {
        printLine("Everything is equal: " + compared + " compared.");
        return 0;
    }
    if (different.empty()) {
        printLine("The rows are equal: " + compared + " compared.");
    } else {
        std::string names;
        for (const std::string& n : different)
            names += (names.empty() ? "" : ", ") + n;
        printLine("DIFFERENT: " + std::to_string(different.size()) + " of " + compared + " (" +
                  names + ").");
    }
    if (!pending.empty())
        printLine(pendingSummary(pending));
    return 3;
}

namespace {

/// What the restore file `file` records and the destination does not hold yet, and the
/// destination's inactive objects whose origin objects are active.
std::vector<restore::PendingObject> pendingObjects(const std::filesystem::path& file) {
    // Both connections are opened for this query and closed before the report is printed.
    auto origin = connectionFrom("Connection_Origem", originProfileFile);
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    const auto recorded = restore::readRestoreFile(file);
    // With no restore file the recorded list is empty, so only the destination's inactive objects
    // whose origin counterparts are active remain.
    std::vector<restore::PendingObject> pending = restore::pendingObjects(
        recorded.value_or(std::vector<restore::RestoreEntry>{}), *origin, *destination);
    origin->close();
    destination->close();
    return pending;
}

} // namespace

int runVerify(const CommandArguments& arguments) {
    verify::VerifySettings settings;
    settings.databaseTriggers = vessoraDatabaseTriggers;
    const auto jobs = jobsArgument(arguments, "vessora verify", JobsFor::Verify);
    // Status 2 when --jobs or --tables is refused, before any comparison starts.
    if (!jobs)
        return 2;
    settings.jobs = *jobs;
    const auto tables = tablesArgument(arguments, "vessora verify");
    if (!tables)
        return 2;
    settings.tables = *tables;
    settings.rows = arguments.has("rows");
    const verify::VerifyReport report =
        verify::verifyTables(settings, [] { return interruptSignal() != 0; });
    // A signal during the last comparisons still ends the run here, at its next boundary.
    throwIfInterrupted();
    const std::filesystem::path file = restoreFilePath(arguments.value("restore-file"));
    // The pending objects are read after the comparison, on connections of their own.
    std::vector<restore::PendingObject> pending = pendingObjects(file);
    // The forced writes are the whole database's, whatever tables are named.
    if (!settings.tables.empty())
        std::erase_if(pending, [&](const restore::PendingObject& p) {
            // An object is kept when its table is one of the named ones, compared as strings.
            return p.entry.kind != catalogue::ObjectKind::ForcedWrites &&
                   std::find(settings.tables.begin(), settings.tables.end(), p.table) ==
                       settings.tables.end();
        });
    return printVerifyReport(report, settings.rows, pending, file);
}

} // namespace vessora::cli
