/*
 * Finds the rows that keep a key or foreign key from being added back by reading the table's own
 * rows, and returns the first match as text. It also words the message for a key the server
 * refused as a duplicate when no duplicate is found. Key columns come back aliased K0, K1 and so
 * on, and firstViolation reads them by the same names.
 */
#include "KeyViolations.h"

#include "db/Connection.h"
#include "db/Failure.h"
#include "db/Query.h"
#include "db/SqlText.h"
#include "db/Transaction.h"

namespace vessora::restore {
namespace {

using catalogue::KeyConstraint;
using catalogue::KeyKind;

// Shorthand for db::sqlName, applied to every table and column name put into the queries.
std::string name(const std::string& n) {
    return db::sqlName(n);
}

/// "C.A AS K0, C.B AS K1" and "C.A IS NOT NULL AND C.B IS NOT NULL" over `columns`.
std::string keyColumns(const std::vector<std::string>& columns, const std::string& alias) {
    std::string text;
    for (std::size_t i = 0; i < columns.size(); ++i)
        text += (i ? ", " : "") + alias + name(columns[i]) + " AS K" + std::to_string(i);
    return text;
}

std::string allSet(const std::vector<std::string>& columns, const std::string& alias) {
    std::string text;
    for (std::size_t i = 0; i < columns.size(); ++i)
        text += (i ? " AND " : "") + alias + name(columns[i]) + " IS NOT NULL";
    return text;
}

// For columns A, B of table T this builds SELECT FIRST 1 A AS K0, B AS K1, COUNT(*) AS N FROM T
// WHERE A IS NOT NULL AND B IS NOT NULL GROUP BY A, B HAVING COUNT(*) > 1 PLAN (T NATURAL), each
// name through sqlName; FIRST 1 keeps a single duplicated group.
std::string duplicateQuery(const KeyConstraint& k) {
    std::string groups;
    for (std::size_t i = 0; i < k.columns.size(); ++i)
        groups += (i ? ", " : "") + name(k.columns[i]);
    // Read in storage order and grouped by value: an index of the columns may misplace a value
    // (catalogue/Int64Minimum.h), and its refusal is the one looked into.
    return "SELECT FIRST 1 " + keyColumns(k.columns, "") + ", COUNT(*) AS N FROM " + name(k.table) +
           " WHERE " + allSet(k.columns, "") + " GROUP BY " + groups +
           " HAVING COUNT(*) > 1 PLAN (" + name(k.table) + " NATURAL)";
}

std::string orphanQuery(const KeyConstraint& k) {
    std::string match;
    for (std::size_t i = 0; i < k.columns.size(); ++i)
        match += (i ? " AND " : "") + std::string("P.") + name(k.parentColumns[i]) + " = C." +
                 name(k.columns[i]);
    // Child rows, aliased C, with every key column set and no parent row, aliased P, matching on
    // all pairs; the i-th child column is compared with the i-th parent column, and FIRST 1 stops
    // at the first orphan.
    return "SELECT FIRST 1 " + keyColumns(k.columns, "C.") + " FROM " + name(k.table) +
           " C WHERE " + allSet(k.columns, "C.") + " AND NOT EXISTS (SELECT 1 FROM " +
           name(k.parent) + " P WHERE " + match + ")";
}

} // namespace

std::string noDuplicate(const KeyConstraint& k) {
    std::string columns;
    // The column names are joined as stored here, while the table name goes through sqlName.
    for (std::size_t i = 0; i < k.columns.size(); ++i)
        columns += (i ? ", " : "") + k.columns[i];
    return "no two rows of " + name(k.table) + " hold the same " + columns +
           " (a count of every row, not through an index, finds none): the server's index "
           "build refused rows that hold no duplicate. Firebird's index takes "
           "-9223372036854775808, the least value of a BIGINT or NUMERIC(18) column, for 0, "
           "and builds no key over both; the key goes on over an empty table, whose rows are "
           "then taken one by one. Empty " +
           name(k.table) + ", run vessora restore again to add the key, then vessora copy " +
           "--truncate --tables " + db::shownName(k.table) + " to copy its rows with the key in " +
           "force";
}

std::string firstViolation(db::Connection& connection, const KeyConstraint& k) {
    // Nothing to look for with no columns, or when a foreign key's two column lists differ in
    // length, since orphanQuery pairs them by position; the empty result then reads as none found.
    if (k.columns.empty() ||
        (k.kind == KeyKind::Foreign && k.parentColumns.size() != k.columns.size()))
        return {};
    db::Transaction transaction(connection, db::Access::ReadOnly);
    db::Query query(connection, transaction);
    query.setText(k.kind == KeyKind::Foreign ? orphanQuery(k) : duplicateQuery(k));
    query.open();
    std::string found;
    // The read returns at most one row; no row means no violation, and found stays empty.
    if (query.rowCount() > 0) {
        std::string values;
        for (std::size_t i = 0; i < k.columns.size(); ++i)
            values +=
                (i ? ", " : "") + k.columns[i] + " = " + query.fieldText("K" + std::to_string(i));
        found = k.kind == KeyKind::Foreign
                    ? "the row with " + values + " refers to no row of " + name(k.parent)
                    : "the key " + values + " is held by " + query.fieldText("N") + " rows";
    }
    query.close();
    return found;
}

} // namespace vessora::restore
