/*
 * Gathers every reason a copy must not start, before any row moves, as messages rather than
 * exceptions, so that all of them can be shown at once. refusalsBeforeCopy() loads the state file
 * unless starting over. stateRefusal() then checks the state against these databases and the
 * destination. refusals() adds the plan's own refusals, the same-database case, misfit ranges,
 * started tables that cannot resume, active triggers, destination tables already holding rows and,
 * with truncation, truncateRefusal(). A db::Failure that carries server codes is never turned into
 * a refusal; it propagates.
 */
#include "CopyRefusals.h"

#include "CopyState.h"
#include "RangePlan.h"
#include "ResumePoint.h"
#include "SameDatabase.h"
#include "StateCheck.h"
#include "TruncateRefusal.h"
#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/SqlText.h"

namespace vessora::copy {
namespace {

using catalogue::TableCopy;
using db::nameList;
using db::sqlName;

// Fetches at most one row inside a read-only snapshot transaction: true as soon as one row exists,
// so a large table costs no more than an empty one.
bool holdsRows(db::Connection& c, const std::string& table) {
    db::BulkTransaction tx(c, db::TransactionOptions::readOnlySnapshot());
    db::Statement s(c, tx, "SELECT FIRST 1 1 FROM " + sqlName(table));
    db::Cursor cursor = s.open(tx);
    db::Message row = cursor.message();
    const bool any = cursor.fetch(row);
    cursor.close();
    return any;
}

/// The refusal of a state recorded for other databases than these (a destination made again,
/// another origin): resuming it would skip tables these never received.
std::optional<std::string> otherDatabases(const CopyState& state, const CopySettings& settings,
                                          db::Connection& origin, db::Connection& dest) {
    const std::string& recorded = state.databases();
    // With --truncate the state is cleared anyway. A state with no tables or completion, or one
    // whose file names no databases, has nothing to compare.
    if (settings.truncate || state.empty() || recorded.empty())
        return std::nullopt;
    const std::string these = databasesOf(origin, dest);
    // The comparison is of the whole text databasesOf() makes, character for character.
    if (recorded == these)
        return std::nullopt;
    return "The copy state file \"" + state.file().string() +
           "\" records a copy between other databases (" + recorded + "; these are " + these +
           "). Remove it, or copy with --truncate to start over";
}

/// The started tables that cannot resume: their destination holds rows the copy did not commit.
std::vector<std::string> resumeRefusals(const catalogue::CopyPlan& plan,
                                        const catalogue::Schema& destination,
                                        const CopyState& state, const CopySettings& settings,
                                        db::Connection& origin, db::Connection& dest) {
    std::vector<std::string> why;
    if (settings.truncate)
        return why;
    // One origin snapshot serves every resumePoint() check, so all started tables are judged
    // against the same origin rows. It is committed at the end.
    db::BulkTransaction snapshot(origin, db::TransactionOptions::readOnlySnapshot());
    const auto look = [&](const TableCopy& t, const CommitPoints& points,
                          const std::string& within) {
        try {
            resumePoint(t, points, origin, snapshot, dest, settings.resumeCommand, within);
        } catch (const db::Failure& f) {
            // A failure with server codes is a database error and is rethrown. One without codes
            // is the program's own finding that this point cannot resume, and its text becomes a
            // refusal.
            if (!f.server().codes.empty())
                throw;
            why.push_back(f.what());
        }
    };
    for (const TableCopy& t : plan.tables) {
        const TableStage* stage = state.stage(t.name);
        // Only tables still in their first pass, and having a key that copiedKey() finds, have
        // points to check. Tables never started, finished ones and keyless ones are skipped.
        if (!stage || *stage != TableStage::Started || copiedKey(t).empty())
            continue;
        const TableRanges* ranges = state.ranges(t.name);
        if (!ranges) {
            // An unsplit table has one set of points over the whole table, hence no range
            // condition.
            look(t, state.points(t.name), {});
            continue;
        }
        // Ranges that do not fit are refused for that (rangeRefusals()).
        const std::optional<RangeKey> key = rangeKey(t, destination.tables.at(t.name));
        // Done ranges have every row committed and need no check. Each undone range is checked
        // only within its own bounds, through rangeCondition().
        if (key && !rangesMisfit(*ranges, key))
            for (const RecordedRange& r : ranges->ranges)
                if (!r.done)
                    look(t, r.points, rangeCondition(key->column, r.bounds));
    }
    snapshot.commit();
    return why;
}

/// The ranges recorded for tables of the plan that do not fit this copy (rangesMisfit()), each
/// naming the state file and its line.
std::vector<std::string> rangeRefusals(const catalogue::CopyPlan& plan,
                                       const catalogue::Schema& destination, const CopyState& state,
                                       const CopySettings& settings) {
    std::vector<std::string> why;
    if (settings.truncate)
        return why;
    for (const TableCopy& t : plan.tables) {
        const TableRanges* ranges = state.ranges(t.name);
        if (!ranges)
            continue;
        // at() requires every plan table to be in the destination schema; a missing one throws
        // std::out_of_range. rangesMisfit() returns the offending line and its reason.
        if (const auto misfit = rangesMisfit(*ranges, rangeKey(t, destination.tables.at(t.name))))
            why.push_back("The copy state file \"" + state.file().string() +
                          "\" records ranges of table " + sqlName(t.name) + " that do not fit " +
                          "this copy, at line " + std::to_string(misfit->line) + ": " +
                          misfit->why + ". Run " + settings.startOverCommand + " to begin again");
    }
    return why;
}

} // namespace

/// Why the state file cannot be resumed over these databases: recorded for others, or not
/// matching what the destination holds (every table when the copy would be complete already).
std::optional<std::string> stateRefusal(const CopyState& state, const catalogue::CopyPlan& plan,
                                        const CopySettings& settings, db::Connection& origin,
                                        db::Connection& dest) {
    // A state recorded between other databases is reported alone, before any check of its
    // contents.
    if (auto other = otherDatabases(state, settings, origin, dest))
        return other;
    if (settings.truncate || state.empty())
        return std::nullopt;
    // Only a completed copy of every table (no selection given) has all its tables checked.
    // Otherwise only the finished ones are checked.
    const bool completeAlready = state.complete() && settings.tables.empty();
    return untrustedState(state, plan,
                          completeAlready ? CheckedTables::Every : CheckedTables::Finished, origin,
                          dest, settings.startOverCommand);
}

/// `untrusted`: stateRefusal(), when the caller has not refused it already.
std::vector<std::string> refusals(const catalogue::CopyPlan& plan,
                                  const catalogue::Schema& destination, const CopyState& state,
                                  const CopySettings& settings, db::Connection& origin,
                                  db::Connection& dest, std::optional<std::string> untrusted) {
    // The plan's refusals come first. The same-database refusal or `untrusted` is then put in
    // front, and only one of them, since the same database on both sides makes the state check
    // meaningless.
    std::vector<std::string> why = plan.refusals;
    if (sameDatabase(origin, dest))
        why.insert(why.begin(), sameDatabaseRefusal);
    else if (untrusted)
        why.insert(why.begin(), std::move(*untrusted));
    // Trigger and filled-table findings are collected per table, then reported as one message
    // each.
    std::vector<std::string> triggered;
    std::vector<std::string> filled;
    for (std::string& r : rangeRefusals(plan, destination, state, settings))
        why.push_back(std::move(r));
    for (std::string& r : resumeRefusals(plan, destination, state, settings, origin, dest))
        why.push_back(std::move(r));
    for (const TableCopy& t : plan.tables) {
        const auto& triggers = destination.tables.at(t.name).activeTriggers;
        if (!triggers.empty() && !settings.withTriggers)
            triggered.push_back(t.name + " (" + nameList(triggers) + ")");
        // A table the state records has rows there from the earlier run. Only a table the state
        // never started must be empty. With --truncate, rows are deleted anyway, so none is
        // probed.
        if (!settings.truncate && !state.stage(t.name) && holdsRows(dest, t.name))
            filled.push_back(t.name);
    }
    if (!triggered.empty())
        why.push_back("Triggers of these tables are active, and would fire for every row: " +
                      nameList(triggered) +
                      ". Run vessora prepare first, or copy with --with-triggers");
    if (!filled.empty())
        why.push_back("These destination tables already hold rows: " + nameList(filled) +
                      ". Copy with --truncate to delete them first");
    // truncateRefusal() is consulted only when the copy would empty tables.
    if (settings.truncate)
        if (std::optional<std::string> reached = truncateRefusal(plan, dest))
            why.push_back(std::move(*reached));
    return why;
}

std::vector<std::string> refusalsBeforeCopy(const catalogue::CopyPlan& plan,
                                            const catalogue::Schema& destination,
                                            const CopySettings& settings,
                                            db::Connection& originConnection,
                                            db::Connection& destinationConnection) {
    CopyState state(settings.stateFile);
    // When starting over, the state stays empty, so stateRefusal() finds nothing to refuse and no
    // table counts as started.
    if (!settings.startOver)
        state.load();
    return refusals(plan, destination, state, settings, originConnection, destinationConnection,
                    stateRefusal(state, plan, settings, originConnection, destinationConnection));
}

} // namespace vessora::copy
