/*
 * Prints a read-out of what the migration steps would do, for the plan command. runPlan reads the
 * destination's prepared objects and both schemas, builds one copy plan from them and passes that
 * plan, with the two connections, through a fixed series of print helpers. The destination schema
 * is widened with the keys the restore file records as dropped before the plan is made. Each
 * helper fills a TextTable and sends its lines to printLine. Some sections print "(none)" when
 * empty, while others print nothing at all. The int64-minimum key list is computed once and shared
 * by the deferred-keys and keys-over-minimum sections.
 */
#include "Commands.h"
#include "Console.h"
#include "Destination.h"
#include "TextTable.h"
#include "capture/Capture.h"
#include "catalogue/CheckConstraints.h"
#include "catalogue/CopyPlan.h"
#include "catalogue/DatabaseTriggers.h"
#include "catalogue/InactiveObjects.h"
#include "catalogue/Int64Minimum.h"
#include "catalogue/LeftBehind.h"
#include "catalogue/PreparedObjects.h"
#include "catalogue/TypeChange.h"
#include "copy/CheckDeferral.h"
#include "copy/Copy.h"
#include "copy/KeyDeferral.h"
#include "db/FieldType.h"
#include "db/SqlText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace vessora::cli {
namespace {

using catalogue::ObjectKind;
using catalogue::PreparedObject;
using db::shownName;

// Lists the prepared objects of one kind only, so the index and trigger sections come from one
// list read once. It prints "(none)" under the heading when that kind has no objects.
void printObjects(const std::vector<PreparedObject>& all, ObjectKind kind) {
    std::vector<PreparedObject> objects;
    std::copy_if(all.begin(), all.end(), std::back_inserter(objects),
                 [&](const PreparedObject& o) { return o.kind == kind; });
    // std::tie compares the table name first; the object name only orders objects of the same
    // table, so the listing does not follow catalogue order.
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
        return std::tie(a.table, a.name) < std::tie(b.table, b.name);
    });
    // The same function serves both kinds; this flag picks the heading and the title of the second
    // column.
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

/// Every index and trigger the destination holds inactive, against the origin's object of the
/// same name: those migrate re-activates at its end (the origin's is active), and those it
/// leaves as they are.
void printInactiveAgainstOrigin(db::Connection& origin, db::Connection& destination) {
    std::vector<catalogue::InactiveObject> objects =
        catalogue::readInactiveObjects(origin, destination);
    // The sort is stable, so objects with equal table and name, such as an index and a trigger
    // sharing a name on one table, keep the order readInactiveObjects gave them.
    std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
        return std::tie(a.object.table, a.object.name) < std::tie(b.object.table, b.object.name);
    });
    printLine("");
    printLine("Indexes and triggers inactive in the destination, against the origin's of the "
              "same name:");
    if (objects.empty()) {
        printLine("  (none)");
        return;
    }
    TextTable table({"  TABLE", "KIND", "NAME", "ORIGIN", "MIGRATE"});
    for (const catalogue::InactiveObject& o : objects)
        table.add({"  " + shownName(o.object.table), catalogue::kindWord(o.object.kind),
                   shownName(o.object.name), catalogue::originWord(o.origin),
                   o.toReactivate() ? "re-activates it at the end" : "leaves it inactive"});
    for (const std::string& line : table.lines())
        printLine(line);
}

// Builds the summary phrase for one kind. For example, 3 indexes with 1 inactive gives "3 indexes,
// of which 1 already inactive". Only n == 1 takes the singular, so zero reads "0 indexes".
std::string count(const std::vector<PreparedObject>& all, ObjectKind kind, const char* one,
                  const char* many) {
    const auto n = std::count_if(all.begin(), all.end(), [&](auto& o) { return o.kind == kind; });
    const auto inactive =
        std::count_if(all.begin(), all.end(), [&](auto& o) { return o.kind == kind && !o.active; });
    return std::to_string(n) + " " + (n == 1 ? one : many) + ", of which " +
           std::to_string(inactive) + " already inactive";
}

// Turns the class conversionOf gives into words. Other, and any value the switch does not list,
// falls through to the final return.
std::string conversionWords(catalogue::Conversion conversion) {
    switch (conversion) {
    case catalogue::Conversion::Widens:
        return "wider: every value fits";
    case catalogue::Conversion::GainsTimeZone:
        return "gains a time zone: the session's, the destination server's own";
    case catalogue::Conversion::Other:
        break;
    }
    return "narrower or of another kind: a value may be rounded, and one that does not fit "
           "stops the copy";
}

/// The copied columns declared of another type on each side, with what the destination's
/// server does to their values.
void printTypeChanges(const catalogue::CopyPlan& plan) {
    // The table is filled before any heading is printed, so a plan without type changes adds no
    // section at all.
    TextTable changes({"  TABLE", "COLUMN", "ORIGIN", "DESTINATION", "CONVERSION"});
    for (const catalogue::TableCopy& t : plan.tables)
        for (const catalogue::TableCopy::TypeChange& c : t.typeChanges)
            changes.add({"  " + shownName(t.name), shownName(c.column), db::describe(c.origin),
                         db::describe(c.destination),
                         conversionWords(catalogue::conversionOf(c.origin, c.destination))});
    if (changes.empty())
        return;
    printLine("");
    printLine("Columns of another type in the destination, whose server converts their values:");
    for (const std::string& line : changes.lines())
        printLine(line);
}

/// The origin's tables the destination lacks, with the rows that stay behind.
void printOriginOnlyTables(const catalogue::CopyPlan& plan, db::Connection& origin) {
    // Returning early skips the row-count queries of tablesLeftBehind when the destination lacks
    // no origin table.
    if (plan.destinationLacks.empty())
        return;
    TextTable behind({"  TABLE", "ORIGIN ROWS"});
    for (const catalogue::TableLeftBehind& t : catalogue::tablesLeftBehind(plan, origin))
        behind.add({"  " + shownName(t.table), std::to_string(t.rows)});
    printLine("");
    printLine("Origin tables that the destination lacks (their rows stay behind):");
    for (const std::string& line : behind.lines())
        printLine(line);
}

/// `bytes` in the unit a DBA reads at a glance: "512 bytes", "3.4 MB", "1.2 GB".
std::string sizeText(std::uint64_t bytes) {
    // Values are divided by 1000, not 1024. For example, 3,400,000 bytes is 3400 kB, then 3.4 MB;
    // below 10 it keeps one decimal, so the result is "3.4 MB". 1,200,000,000 bytes gives "1.2
    // GB".
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // The loop stops at TB, the last unit, so a larger value stays in TB with more digits. The
    // largest 64-bit count is about 18,446,744 TB, which still fits in the 32-byte buffer.
    for (; value >= 1000 && unit + 1 < std::size(units); ++unit)
        value /= 1000;
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

/// The tables the copy fills that an online migration's capture cannot follow, with what the
/// cut-over would copy of them whole; nothing when there are none.
void printKeylessTables(const catalogue::CopyPlan& plan, db::Connection& origin) {
    // Every filled table is passed; keylessTableSizes returns only those it finds without a usable
    // key, and an empty result means no section.
    std::vector<std::string> filled;
    for (const catalogue::TableCopy& t : plan.tables)
        filled.push_back(t.name);
    const std::vector<capture::KeylessTable> keyless = capture::keylessTableSizes(origin, filled);
    if (keyless.empty())
        return;
    TextTable tables({"  TABLE", "ORIGIN ROWS", "SIZE"});
    for (const capture::KeylessTable& k : keyless)
        tables.add({"  " + shownName(k.table), std::to_string(k.rows), sizeText(k.bytes)});
    printLine("");
    printLine("Tables the online migration cannot follow (no primary key or unique key over NOT "
              "NULL columns):");
    for (const std::string& line : tables.lines())
        printLine(line);
    printLine("The size is the bytes of their values in the origin now (texts and blobs as "
              "stored, other values by their type's size), which an online migration would copy "
              "whole during the cut-over.");
}

void printTables(const catalogue::CopyPlan& plan, db::Connection& origin,
                 db::Connection& destination) {
    printLine("Tables that copy fills, in copy order:");
    TextTable tables({"  TABLE", "ORIGIN ROWS", "DESTINATION ROWS", "NOTES"});
    // Each table's notes are gathered into one cell, joined by "; " in a fixed order: after,
    // deferred, from computed, then no key.
    for (const catalogue::TableCopy& t : plan.tables) {
        std::string notes;
        // The separator goes only before the second and later notes. For example, two notes give
        // "after A; X set by a second pass".
        auto note = [&](const std::string& n) { notes += (notes.empty() ? "" : "; ") + n; };
        if (!t.after.empty()) {
            std::string after;
            for (const std::string& a : t.after)
                after += (after.empty() ? "" : ", ") + shownName(a);
            note("after " + after);
        }
        if (!t.deferred.empty()) {
            std::string cols;
            for (const std::string& c : t.deferred)
                cols += (cols.empty() ? "" : ", ") + shownName(c);
            note(cols + " set by a second pass");
        }
        if (!t.fromComputed.empty()) {
            std::string cols;
            for (const std::string& c : t.fromComputed)
                cols += (cols.empty() ? "" : ", ") + shownName(c);
            note(cols + " computed in the origin, copied as it computes them");
        }
        // An empty key is the case this note reports: without a primary key, an interrupted copy
        // of the table starts over.
        if (t.key.empty())
            note("no primary key: an interrupted copy of it starts over");
        // Row counts are queried on both sides at print time, one query per table and side. They
        // are not stored in the plan.
        tables.add({"  " + shownName(t.name), std::to_string(catalogue::rowCount(origin, t.name)),
                    std::to_string(catalogue::rowCount(destination, t.name)), notes});
    }
    if (tables.empty())
        printLine("  (none)");
    else
        for (const std::string& line : tables.lines())
            printLine(line);

    // Tables the plan leaves out whole come first, with an empty COLUMN cell. Then come the
    // left-out columns of each filled table, grouped by table.
    TextTable left({"  TABLE", "COLUMN", "LEFT OUT BECAUSE"});
    for (const catalogue::LeftOut& l : plan.leftOut)
        left.add({"  " + shownName(l.table), "", l.why});
    for (const catalogue::TableCopy& t : plan.tables) {
        for (const std::string& c : t.destinationOnly)
            left.add(
                {"  " + shownName(t.name), shownName(c), "only in the destination: its default"});
        for (const std::string& c : t.originOnly)
            left.add({"  " + shownName(t.name), shownName(c), "only in the origin"});
        for (const std::string& c : t.computed)
            left.add({"  " + shownName(t.name), shownName(c), "computed"});
    }
    // The heading is printed only when something is left out, unlike the main table's "(none)".
    if (!left.empty()) {
        printLine("");
        printLine("Left out of the copy:");
        for (const std::string& line : left.lines())
            printLine(line);
    }
    // Each of these three sections prints itself only when it has rows. That is why they can
    // follow unconditionally.
    printTypeChanges(plan);
    printOriginOnlyTables(plan, origin);
    printKeylessTables(plan, origin);
}

void printGenerators(const catalogue::CopyPlan& plan, db::Connection& origin,
                     db::Connection& destination) {
    TextTable generators({"  GENERATOR", "ORIGIN", "DESTINATION"});
    // Plain sequences come first, then one row per identity column. An identity column reads the
    // origin's and the destination's own generator, whose names may differ on each side.
    for (const std::string& g : plan.sequences)
        generators.add({"  " + shownName(g), std::to_string(catalogue::generatorValue(origin, g)),
                        std::to_string(catalogue::generatorValue(destination, g))});
    for (const catalogue::TableCopy& t : plan.tables)
        for (const auto& id : t.identities)
            generators.add(
                {"  " + shownName(t.name) + "." + shownName(id.column) + " (identity)",
                 std::to_string(catalogue::generatorValue(origin, id.originGenerator)),
                 std::to_string(catalogue::generatorValue(destination, id.destinationGenerator))});
    printLine("");
    printLine("Generators that copy sets to the origin's values:");
    if (generators.empty()) {
        printLine("  (none)");
        return;
    }
    for (const std::string& line : generators.lines())
        printLine(line);
}

/// Both sides' database and DDL triggers, which vessora's attachments do not fire.
void printDatabaseTriggers(db::Connection& origin, db::Connection& destination) {
    TextTable triggers({"  DATABASE", "TRIGGER", "RUNS", "NOW"});
    // Each pair holds a side's label and a pointer to its connection, so one loop body reads both
    // databases, origin first.
    for (auto [side, connection] : {std::pair<const char*, db::Connection*>{"origin", &origin},
                                    {"destination", &destination}})
        for (const catalogue::DatabaseTrigger& t : catalogue::readDatabaseTriggers(*connection))
            triggers.add({std::string("  ") + side, shownName(t.name), t.event,
                          t.active ? "active" : "inactive"});
    printLine("");
    printLine("Database triggers, which vessora's attachments do not fire (the window's and "
              "vessora-prep's do):");
    if (triggers.empty()) {
        printLine("  (none)");
        return;
    }
    for (const std::string& line : triggers.lines())
        printLine(line);
}

/// A source on one line: each run of blanks and line breaks as one blank.
std::string oneLine(const std::string& text) {
    // Each run of blanks and line breaks collapses to one blank. Blanks before the first visible
    // character are dropped, but one trailing blank is kept. For example, "a\n  b \n" becomes "a b
    // ".
    std::string line;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    return line;
}

void printDeferredChecks(const catalogue::CopyPlan& plan, db::Connection& destination) {
    TextTable checks({"  TABLE", "CONSTRAINT", "SOURCE"});
    // Only the destination's CHECK constraints that copy::checksOfPlan selects for this plan are
    // listed, with their source flattened to one line.
    for (const catalogue::CheckConstraint& c :
         copy::checksOfPlan(catalogue::readCheckConstraints(destination), plan))
        checks.add({"  " + shownName(c.table), shownName(c.name), oneLine(c.source)});
    printLine("");
    printLine("CHECK constraints that migrate (and copy --defer-checks) drops for the load, and "
              "restore adds back:");
    if (checks.empty()) {
        printLine("  (none)");
        return;
    }
    for (const std::string& line : checks.lines())
        printLine(line);
}

/// The keys and foreign keys that migrate drops for the load (foreign keys first), those an
/// earlier copy dropped already (in the restore file), and those of the filled tables that stay
/// in force.
void printDeferredKeys(const catalogue::CopyPlan& plan, db::Connection& destination,
                       const std::vector<catalogue::KeyOverMinimum>& overMinimum) {
    // The destination's keys are read once. The same list feeds both the deferred selection and
    // the kept-in-force list below.
    const std::vector<catalogue::KeyConstraint> all = catalogue::readKeyConstraints(destination);
    // keysToDefer takes the over-minimum keys too. Those, and keys it does not select, are the
    // ones the kept list considers.
    const std::vector<catalogue::KeyConstraint> deferred =
        copy::keysToDefer(all, plan, overMinimum);
    TextTable keys({"  TABLE", "CONSTRAINT", "DEFINITION"});
    for (const catalogue::KeyConstraint& k : deferred)
        keys.add({"  " + shownName(k.table), shownName(k.name), catalogue::keyDefinition(k)});
    // A second source: keys the default restore file records as dropped already. Each is shown
    // only when its table is one the plan fills.
    for (const catalogue::KeyConstraint& k : copy::deferredKeys(restoreFilePath(std::nullopt)))
        if (plan.table(k.table))
            keys.add({"  " + shownName(k.table), shownName(k.name),
                      catalogue::keyDefinition(k) + " (dropped; in the restore file)"});
    printLine("");
    printLine("Keys and foreign keys that migrate (and copy --defer-constraints) drops for the "
              "load, and restore adds back:");
    // There is no early return here, so the kept-in-force line below still prints when nothing is
    // deferred.
    if (keys.empty())
        printLine("  (none)");
    for (const std::string& line : keys.lines())
        printLine(line);
    std::string kept;
    // Kept means: the key belongs to a filled table, keysToDefer did not pick it, and it is not
    // over the int64 minimum. Over-minimum keys get their own section next instead.
    for (const catalogue::KeyConstraint& k : all)
        if (plan.table(k.table) &&
            std::find(deferred.begin(), deferred.end(), k) == deferred.end() &&
            !catalogue::holdsMinimum(overMinimum, ObjectKind::Constraint, k.table, k.name))
            kept += (kept.empty() ? "" : ", ") + shownName(k.name) + " of " + shownName(k.table);
    if (!kept.empty())
        printLine("Kept in force during the load (a table the copy does not fill refers to it, or "
                  "its table's second pass finds rows by it): " +
                  kept + ".");
}

/// The keys and unique indexes over the least 64-bit integer, which migrate keeps in force
/// during the load; nothing when there are none.
void printKeysOverMinimum(const std::vector<catalogue::KeyOverMinimum>& overMinimum) {
    if (overMinimum.empty())
        return;
    TextTable keys({"  TABLE", "KEY OR INDEX", "COLUMN", "ORIGIN HOLDS"});
    for (const catalogue::KeyOverMinimum& k : overMinimum)
        keys.add({"  " + shownName(k.table),
                  (k.kind == ObjectKind::Index ? "index " : "") + shownName(k.name),
                  shownName(k.column), catalogue::int64MinimumLiteral(k.scale)});
    printLine("");
    printLine("Keys and unique indexes that migrate keeps in force during the load: their "
              "64-bit integer columns hold the least value in the origin, over which the "
              "server's index build refuses the key (it takes that value for 0):");
    for (const std::string& line : keys.lines())
        printLine(line);
}

/// What stops copy, and the indexes that only slow it; returns whether copy would start.
bool printCopyOutlook(const catalogue::CopyPlan& plan, const catalogue::Schema& destinationSchema,
                      const std::vector<PreparedObject>& objects, db::Connection& origin,
                      db::Connection& destination) {
    const std::vector<std::string> refusals =
        copy::refusalsBeforeCopy(plan, destinationSchema, {}, origin, destination);
    printLine("");
    printLine(refusals.empty() ? "Nothing stops copy." : "What stops copy before any row moves:");
    for (const std::string& r : refusals)
        printLine("  " + r + ".");
    std::string slow;
    // Only active indexes of filled tables count here. Inactive ones or those of other tables do
    // not slow this load.
    for (const PreparedObject& o : objects)
        if (o.kind == ObjectKind::Index && o.active && plan.table(o.table))
            slow += (slow.empty() ? "" : ", ") + shownName(o.name);
    if (!slow.empty())
        printLine("Active indexes that only slow the load (prepare sets them inactive): " + slow +
                  ".");
    // The result is true exactly when refusalsBeforeCopy found nothing.
    return refusals.empty();
}

} // namespace

// The plan command takes no arguments of its own. Its output depends only on the two profiles and
// the default restore file.
int runPlan(const CommandArguments&) {
    auto origin = connectionFrom("Connection_Origem", originProfileFile);
    auto destination = connectionFrom("Connection_Destino", destinationProfileFile);
    // Only the origin is opened explicitly here, before the first catalogue read of the
    // destination.
    origin->open();
    const std::vector<PreparedObject> objects = catalogue::readPreparedObjects(*destination);
    const catalogue::Schema originSchema = catalogue::readSchema(*origin);
    // Keys the restore file records as dropped are merged back into the destination schema, so the
    // plan treats them as present in the destination.
    const catalogue::Schema destinationSchema =
        copy::withDeferredKeys(catalogue::readSchema(*destination), restoreFilePath(std::nullopt));
    const catalogue::CopyPlan plan = catalogue::makeCopyPlan(originSchema, destinationSchema);

    printObjects(objects, ObjectKind::Index);
    printLine("");
    printObjects(objects, ObjectKind::Trigger);
    // The flag makes the "Warnings:" heading appear once, before the first object whose name the
    // preparation would miss, and not at all when there is none.
    bool warned = false;
    for (const PreparedObject& o : objects) {
        if (!catalogue::preparationMissesName(o))
            continue;
        if (!warned)
            printLine("\nWarnings:");
        warned = true;
        printLine("  The " + catalogue::kindWord(o.kind) + " " + db::sqlName(o.name) +
                  " of table " + shownName(o.table) +
                  " begins with a blank, which the preparation's catalogue query trims: prepare "
                  "stops at it, as the server finds no object of the trimmed name. Rename it "
                  "first.");
    }
    printInactiveAgainstOrigin(*origin, *destination);
    printLine("");
    printTables(plan, *origin, *destination);
    printLine("");
    // The write path the destination would use for a batch copy, turned into its one-line
    // description.
    printLine(copy::writePathLine(*destination,
                                  copy::writePathInto(*destination, copy::WritePath::Batch)));
    printGenerators(plan, *origin, *destination);
    printDatabaseTriggers(*origin, *destination);
    printDeferredChecks(plan, *destination);
    // Computed once, because both the deferred-keys section and the keys-over-minimum section need
    // the same list.
    const std::vector<catalogue::KeyOverMinimum> overMinimum =
        catalogue::keysOverInt64Minimum(plan, *origin, *destination);
    printDeferredKeys(plan, *destination, overMinimum);
    printKeysOverMinimum(overMinimum);
    printCopyOutlook(plan, destinationSchema, objects, *origin, *destination);
    printLine("");
    // The summary counts come from the prepared objects read at the start. The table count is the
    // number of tables in the plan, not their rows.
    printLine(count(objects, ObjectKind::Index, "index", "indexes") + "; " +
              count(objects, ObjectKind::Trigger, "trigger", "triggers") + "; " +
              std::to_string(plan.tables.size()) + " tables to copy.");
    return 0;
}

} // namespace vessora::cli
