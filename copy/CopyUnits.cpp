/*
 * Turns the scheduled tables that are not done into the units the copy's jobs take. It first sums
 * the rows still to copy and notes whether any table waits on another. Then each table gives its
 * own units: the ranges not yet done that a stopped copy recorded, new ranges split and recorded
 * now, or the table whole. rangeCount, given the rows left and the jobs, decides how many new
 * ranges to make. When no table waits, the units go largest first.
 */
#include "CopyUnits.h"

#include "CopyState.h"

#include <algorithm>

namespace vessora::copy {
namespace {

// A table with no count counts as 0 rows.
std::int64_t rowsOf(const std::map<std::string, std::int64_t>& rows, const std::string& table) {
    const auto found = rows.find(table);
    return found == rows.end() ? 0 : found->second;
}

/// New ranges for a table not started, recorded in the state; none when it stays whole.
std::vector<KeyRange> newRanges(const catalogue::TableCopy& t, const catalogue::Table& destination,
                                unsigned count, CopyState& state, db::Connection& origin) {
    const std::optional<RangeKey> key = rangeKey(t, destination);
    // Fewer than two ranges, or no key to split on, leaves the table whole.
    if (count < 2 || !key)
        return {};
    const auto span = keySpan(origin, t.name, *key);
    // The origin's index keeps the least BIGINT where 0 is: a range's search through it would
    // miss that row (catalogue/Int64Minimum.h), so such a table is read whole, by one job.
    if (!span || span->first == leastOf(IntegerKind::BigInt))
        return {};
    std::vector<KeyRange> bounds = evenRanges(span->first, span->second, count);
    // A single range is no split: the table stays whole and nothing is recorded.
    if (bounds.size() < 2)
        return {};
    TableRanges recorded{key->kind, {}};
    for (const KeyRange& b : bounds)
        recorded.ranges.push_back({b, false, {}, 0});
    // Recorded before the bounds are returned, so the state marks the table started before any
    // unit of it is handed out.
    state.startRanges(t.name, std::move(recorded));
    return bounds;
}

} // namespace

std::vector<CopyUnit> copyUnits(const std::vector<ScheduledTable>& order,
                                const catalogue::Schema& destination, CopyState& state,
                                const std::map<std::string, std::int64_t>& rows,
                                const std::set<std::string>& done, unsigned jobs,
                                const RangeSettings& settings, db::Connection& origin) {
    // The rows of every table not done, which rangeCount weighs each table against.
    std::int64_t left = 0;
    bool waits = false;
    for (const ScheduledTable& s : order)
        if (!done.count(s.table->name)) {
            left += rowsOf(rows, s.table->name);
            waits = waits || !s.after.empty();
        }
    std::vector<CopyUnit> units;
    for (const ScheduledTable& s : order) {
        const catalogue::TableCopy& t = *s.table;
        if (done.count(t.name))
            continue;
        const std::int64_t tableRows = rowsOf(rows, t.name);
        if (const TableRanges* recorded = state.ranges(t.name)) {
            // Each unit's rows are the table's rows divided evenly over all its ranges, done ones
            // included. For example, 1000 rows in 4 ranges with 2 left gives two units of 250.
            const auto count = static_cast<std::int64_t>(recorded->ranges.size());
            for (std::size_t i = 0; i < recorded->ranges.size(); ++i)
                if (!recorded->ranges[i].done)
                    units.push_back(
                        {&t, i + 1, recorded->ranges[i].bounds, true, tableRows / count, s.after});
            continue;
        }
        const TableStage* stage = state.stage(t.name);
        const std::vector<KeyRange> bounds =
            stage ? std::vector<KeyRange>{}
                  : newRanges(t, destination.tables.at(t.name),
                              rangeCount(tableRows, left, jobs, settings), state, origin);
        if (bounds.empty())
            units.push_back({&t, 0, {}, stage != nullptr, tableRows, s.after});
        // For a whole table the count is 0 and the loop below never runs, so no division by zero
        // happens.
        const auto count = static_cast<std::int64_t>(bounds.size());
        for (std::size_t i = 0; i < bounds.size(); ++i)
            units.push_back({&t, i + 1, bounds[i], false, tableRows / count, s.after});
    }
    // The sort is stable, so units with equal rows keep the schedule's order. When some table
    // waits on another, the schedule's order is kept as it is.
    if (!waits)
        std::stable_sort(units.begin(), units.end(),
                         [](const CopyUnit& a, const CopyUnit& b) { return a.rows > b.rows; });
    return units;
}

} // namespace vessora::copy
