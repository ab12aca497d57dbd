/*
 * Checks, before --truncate, whether tables outside the plan hold rows that refer through foreign
 * keys to tables the plan empties. For each qualifying constraint it runs one existence query, and
 * it returns a message naming every such table, or nothing.
 */
#include "TruncateRefusal.h"

#include "catalogue/KeyConstraints.h"
#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/SqlText.h"

#include <set>
#include <vector>

namespace vessora::copy {
namespace {

using catalogue::KeyConstraint;

/// Whether a row of `key`'s table refers to a row of its parent: all its key columns set.
bool rowsRefer(db::Connection& dest, const KeyConstraint& key) {
    std::string condition;
    // With key columns a and b this gives "a IS NOT NULL AND b IS NOT NULL".
    for (const std::string& c : key.columns)
        condition += (condition.empty() ? "" : " AND ") + db::sqlName(c) + " IS NOT NULL";
    // Each check runs in its own read-only snapshot transaction, committed once the one row is
    // known.
    db::BulkTransaction tx(dest, db::TransactionOptions::readOnlySnapshot());
    db::Statement s(dest, tx,
                    "SELECT FIRST 1 1 FROM " + db::sqlName(key.table) + " WHERE " + condition);
    db::Cursor cursor = s.open(tx);
    db::Message row = cursor.message();
    const bool any = cursor.fetch(row);
    cursor.close();
    tx.commit();
    return any;
}

} // namespace

std::optional<std::string> truncateRefusal(const catalogue::CopyPlan& plan, db::Connection& dest) {
    std::set<std::string> emptied;
    for (const catalogue::TableCopy& t : plan.tables)
        emptied.insert(t.name);
    std::vector<std::string> reached;
    // Only foreign keys whose parent is emptied and whose own table is not refilled by the copy.
    for (const KeyConstraint& k : catalogue::readKeyConstraints(dest))
        if (k.kind == catalogue::KeyKind::Foreign && emptied.count(k.parent) &&
            !emptied.count(k.table) && rowsRefer(dest, k))
            reached.push_back(k.table + " (" + k.name + " to " + k.parent + ", ON DELETE " +
                              k.onDelete + ")");
    if (reached.empty())
        return std::nullopt;
    return "--truncate would empty tables that rows of tables the copy does not fill refer to: " +
           db::nameList(reached) +
           ". Those rows would be deleted or changed with them, or stop the deletion part way; "
           "empty those tables or drop those foreign keys first, or leave out --truncate";
}

} // namespace vessora::copy
