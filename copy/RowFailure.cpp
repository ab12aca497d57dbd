/*
 * Finds and words what the destination refused in a row that stopped the copy. refusedColumn
 * checks the columns in the table's order and returns the first refused. It refuses a null where
 * the destination column is NOT NULL and not deferred, or a value the destination server fails to
 * cast to its column's type. rowName names the row by its key values, which the origin writes out
 * as literals, or by its position when the table has no key. stoppedAtRow joins the table, the
 * column, the row and the server's text into one Failure.
 */
#include "RowFailure.h"

#include "CheckDeferral.h"
#include "db/Failure.h"
#include "db/ServerErrors.h"
#include "db/SqlText.h"
#include "db/ValueLiteral.h"

#include <algorithm>

namespace vessora::copy {
namespace {

using db::sqlName;

/// Throws Failure unless the destination casts field `c` of `row` to its column's type.
void castOnDestination(db::Connection& destination, const catalogue::TableCopy& t,
                       const db::Message& row, unsigned c) {
    // The cast runs in a read-only snapshot of its own, apart from any transaction the copy writes
    // in, and is asked once per value.
    db::BulkTransaction check(destination, db::TransactionOptions::readOnlySnapshot());
    db::Statement cast(destination, check,
                       "SELECT CAST(? AS TYPE OF COLUMN " + sqlName(t.name) + "." +
                           sqlName(t.columns[c]) + ") FROM RDB$DATABASE");
    // The only parameter is field `c`, in the type the row holds it, so the conversion tried is
    // the destination server's own.
    db::Cursor cursor = cast.open(check, row.subset({c}));
    db::Message out = cursor.message();
    // The fetch makes the server evaluate the CAST. A value it cannot convert comes out as a
    // db::Failure, which refusedColumn catches.
    cursor.fetch(out);
}

bool deferred(const catalogue::TableCopy& t, const std::string& column) {
    return std::find(t.deferred.begin(), t.deferred.end(), column) != t.deferred.end();
}

} // namespace

std::string refusedColumn(db::Connection& destination, const catalogue::TableCopy& t,
                          const catalogue::Table& dt, const db::Message& row) {
    for (unsigned c = 0; c < t.columns.size(); ++c) {
        const db::Field& field = row.field(c);
        const catalogue::Column* dc = dt.column(t.columns[c]);
        if (row.isNull(c)) {
            // A column the destination table lacks (`dc` null) is never refused for a null. A
            // deferred column may be null now because it is set later.
            if (dc && !dc->nullable && !deferred(t, t.columns[c]))
                return t.columns[c];
            continue;
        }
        // No cast is tried for blobs or arrays, so they are never named here.
        if (field.type == db::fieldType::blob || field.type == db::fieldType::array)
            continue;
        try {
            castOnDestination(destination, t, row, c);
        } catch (const db::Failure&) {
            return t.columns[c];
        }
    }
    return {};
}

std::string rowName(db::Connection& origin, db::BulkTransaction& snapshot,
                    const catalogue::TableCopy& t, const std::vector<std::string>& key,
                    const db::Message& row, std::int64_t position) {
    if (key.empty())
        return "row " + std::to_string(position) + " of the origin's order";
    std::string text = "the row with key ";
    for (std::size_t i = 0; i < key.size(); ++i) {
        text += (i ? ", " : "") + key[i] + " = ";
        // The row's fields follow t.columns, so the key column's field number is its place in that
        // list.
        const auto field = static_cast<unsigned>(
            std::find(t.columns.begin(), t.columns.end(), key[i]) - t.columns.begin());
        try {
            text += db::valueLiteral(origin, snapshot, row, field);
        } catch (const db::Failure&) {
            text += "?";
        }
    }
    return text;
}

db::Failure stoppedAtRow(const db::Failure& cause, const std::string& table,
                         const std::string& column, const std::string& row,
                         const std::string& resumeCommand, bool checksDeferred) {
    std::string where = "table " + sqlName(table);
    if (!column.empty())
        where += ", column " + sqlName(column);
    where += ", " + row;
    // The server's failure is carried along, so callers that classify the result still see its
    // codes. The CHECK advice is added only for a check violation while checks were not deferred.
    return db::Failure(
        "The copy stopped at " + where + ": " + cause.what() +
            "\nThe rows committed before it stay; mend the cause, then run " + resumeCommand +
            " again to resume" +
            (db::classify(cause) == db::ServerFailure::CheckViolation && !checksDeferred
                 ? checkViolationAdvice(cause.what(), resumeCommand)
                 : std::string()),
        cause.server());
}

} // namespace vessora::copy
