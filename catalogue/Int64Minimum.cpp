#include "Int64Minimum.h"

#include "CatalogueRows.h"
#include "db/SqlText.h"

#include <algorithm>
#include <map>

namespace vessora::catalogue {
namespace {

/// A unique index's column stored as a 64-bit integer, with its constraint when it has one.
struct UniqueColumn {
    std::string table;
    std::string index;
    std::string constraint;
    std::string column;
    int scale = 0;
    bool active = true;
};

std::vector<UniqueColumn> uniqueInt64Columns(db::Connection& destination) {
    std::vector<UniqueColumn> columns;
    // BIGINT, and NUMERIC or DECIMAL of precision 10 to 18, are of one storage type. Inactive
    // indexes too: one the preparation set inactive is rebuilt by the restore.
    forEachRow(destination,
               "SELECT I.RDB$RELATION_NAME AS T, I.RDB$INDEX_NAME AS I, "
               "RC.RDB$CONSTRAINT_NAME AS C, S.RDB$FIELD_NAME AS N, F.RDB$FIELD_SCALE AS SC, "
               "COALESCE(I.RDB$INDEX_INACTIVE, 0) AS X "
               "FROM RDB$INDICES I "
               "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = I.RDB$RELATION_NAME "
               "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
               "JOIN RDB$RELATION_FIELDS RF ON RF.RDB$RELATION_NAME = I.RDB$RELATION_NAME "
               "AND RF.RDB$FIELD_NAME = S.RDB$FIELD_NAME "
               "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
               "LEFT JOIN RDB$RELATION_CONSTRAINTS RC ON RC.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
               "WHERE I.RDB$UNIQUE_FLAG = 1 AND F.RDB$FIELD_TYPE = " +
                   std::to_string(db::columnType::bigInt) +
                   " "
                   "AND COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 "
                   "ORDER BY I.RDB$RELATION_NAME, I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION",
               [&](const db::Query& r) {
                   columns.push_back({r.fieldText("T"), r.fieldText("I"), r.fieldText("C"),
                                      r.fieldText("N"), std::stoi(r.fieldText("SC")),
                                      r.fieldText("X") == "0"});
               });
    return columns;
}

/// Whether the origin's column is of an exact number, as the destination's is unless the plan
/// lists a change of type: only such a value compares with the minimum without a conversion.
bool originExactNumber(const TableCopy& t, const std::string& column) {
    for (const TableCopy::TypeChange& c : t.typeChanges)
        if (c.column == column)
            return c.origin.isExactNumeric();
    return true;
}

/// The columns among `candidates` (column, scale) whose origin rows hold the minimum at that
/// scale, in one read of the whole table.
std::vector<std::string> columnsHoldingMinimum(db::Connection& origin, const std::string& table,
                                               const std::map<std::string, int>& candidates) {
    std::string counts;
    std::vector<std::string> names;
    for (const auto& [column, scale] : candidates) {
        counts += (counts.empty() ? "" : ", ") + std::string("COUNT(CASE WHEN ") +
                  db::sqlName(column) + " = " + int64MinimumLiteral(scale) + " THEN 1 END) AS K" +
                  std::to_string(names.size());
        names.push_back(column);
    }
    std::vector<std::string> holding;
    // No WHERE and no ORDER: the server reads the table in its storage order, not by an index.
    forEachRow(origin, "SELECT " + counts + " FROM " + db::sqlName(table), [&](const db::Query& r) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (r.fieldText("K" + std::to_string(i)) != "0")
                holding.push_back(names[i]);
    });
    return holding;
}

} // namespace

std::string int64MinimumLiteral(int scale) {
    std::string digits = "9223372036854775808";
    if (scale < 0 && static_cast<std::size_t>(-scale) < digits.size())
        digits.insert(digits.size() - static_cast<std::size_t>(-scale), ".");
    return "-" + digits;
}

std::vector<KeyOverMinimum> keysOverInt64Minimum(const CopyPlan& plan, db::Connection& origin,
                                                 db::Connection& destination, MinimumScope scope) {
    std::vector<UniqueColumn> unique = uniqueInt64Columns(destination);
    if (scope == MinimumScope::IndexesOnly)
        std::erase_if(unique, [](const UniqueColumn& u) { return !u.constraint.empty(); });
    // Each table's candidate columns, copied from an origin column of an exact number.
    std::map<std::string, std::map<std::string, int>> candidates;
    for (const UniqueColumn& u : unique) {
        const TableCopy* t = plan.table(u.table);
        if (!t || std::find(t->columns.begin(), t->columns.end(), u.column) == t->columns.end())
            continue;
        if (originExactNumber(*t, u.column))
            candidates[u.table][u.column] = u.scale;
    }
    std::map<std::string, std::vector<std::string>> holding;
    for (const auto& [table, columns] : candidates)
        holding[table] = columnsHoldingMinimum(origin, table, columns);
    std::vector<KeyOverMinimum> keys;
    for (const UniqueColumn& u : unique) {
        const std::vector<std::string>& held = holding[u.table];
        if (std::find(held.begin(), held.end(), u.column) == held.end())
            continue;
        KeyOverMinimum k{u.constraint.empty() ? ObjectKind::Index : ObjectKind::Constraint,
                         u.table,
                         u.constraint.empty() ? u.index : u.constraint,
                         u.column,
                         u.scale,
                         u.active};
        // A key of two such columns is listed once, by the first that holds it.
        if (std::none_of(keys.begin(), keys.end(), [&](const KeyOverMinimum& o) {
                return o.kind == k.kind && o.table == k.table && o.name == k.name;
            }))
            keys.push_back(std::move(k));
    }
    return keys;
}

bool holdsMinimum(const std::vector<KeyOverMinimum>& keys, ObjectKind kind,
                  const std::string& table, const std::string& name) {
    return std::any_of(keys.begin(), keys.end(), [&](const KeyOverMinimum& k) {
        return k.kind == kind && k.table == table && k.name == name;
    });
}

} // namespace vessora::catalogue
