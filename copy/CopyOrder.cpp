/*
 * Builds the order in which the first pass offers tables to its jobs. Each table keeps only the
 * parents that a foreign key still in force on the destination ties it to. When no table waits at
 * all, the tables are sorted by origin row count, largest first. referencesInForce() turns the key
 * list into (child, parent) pairs once, so each parent check is a set lookup. rowsOf() counts a
 * table missing from `rows` as zero rows.
 */
#include "CopyOrder.h"

#include <algorithm>
#include <set>
#include <utility>

namespace vessora::copy {

namespace {

/// The (child, parent) pairs of the foreign keys in force.
std::set<std::pair<std::string, std::string>>
referencesInForce(const std::vector<catalogue::KeyConstraint>& keys) {
    std::set<std::pair<std::string, std::string>> references;
    for (const catalogue::KeyConstraint& k : keys)
        if (k.kind == catalogue::KeyKind::Foreign)
            references.emplace(k.table, k.parent);
    return references;
}

std::int64_t rowsOf(const std::map<std::string, std::int64_t>& rows, const std::string& table) {
    const auto found = rows.find(table);
    return found == rows.end() ? 0 : found->second;
}

} // namespace

std::vector<ScheduledTable> firstPassOrder(const catalogue::CopyPlan& plan,
                                           const std::vector<catalogue::KeyConstraint>& inForce,
                                           const std::map<std::string, std::int64_t>& rows) {
    const auto references = referencesInForce(inForce);
    std::vector<ScheduledTable> order;
    bool anyWaits = false;
    for (const catalogue::TableCopy& t : plan.tables) {
        // The pointer refers into plan.tables, so the result is only valid while `plan` lives and
        // its table vector is not changed.
        ScheduledTable s{&t, {}};
        for (const std::string& parent : t.after)
            if (references.count({t.name, parent}))
                s.after.push_back(parent);
        anyWaits = anyWaits || !s.after.empty();
        order.push_back(std::move(s));
    }
    // Reordering happens only when no table waits. stable_sort keeps tables with equal counts,
    // such as two missing from `rows` (both 0), in the plan's order.
    if (!anyWaits)
        std::stable_sort(order.begin(), order.end(),
                         [&](const ScheduledTable& a, const ScheduledTable& b) {
                             return rowsOf(rows, a.table->name) > rowsOf(rows, b.table->name);
                         });
    return order;
}

} // namespace vessora::copy
