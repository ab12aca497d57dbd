/*
 * Pairs each array column of a table copy with its index among the copied columns, a reader on the
 * origin and a writer on the destination. read() passes every non-null array of a fetched row to a
 * callback. write() finds the column by its field, creates the destination array and returns its
 * new id.
 */
#include "ArrayColumns.h"

#include "db/Failure.h"

#include <algorithm>

namespace vessora::copy {

ArrayColumns::ArrayColumns(const catalogue::TableCopy& table) {
    for (const catalogue::TableCopy::ArrayColumn& a : table.arrays) {
        // The column's index in table.columns is its field in the row, because the copied columns
        // are the row's first fields.
        const auto at = std::find(table.columns.begin(), table.columns.end(), a.column);
        columns_.push_back({static_cast<unsigned>(at - table.columns.begin()),
                            db::ArraySlice(a.origin, table.name, a.column),
                            db::ArraySlice(a.destination, table.name, a.column)});
    }
}

void ArrayColumns::read(
    const db::Message& row, db::Connection& origin, db::BulkTransaction& snapshot,
    const std::function<void(unsigned field, const std::vector<unsigned char>&)>& take) {
    for (Column& c : columns_)
        if (!row.isNull(c.field))
            take(c.field, c.from.read(origin, snapshot, row.blobId(c.field)));
}

db::BlobId ArrayColumns::write(unsigned field, const std::vector<unsigned char>& slice,
                               db::Connection& destination, db::BulkTransaction& transaction) {
    const auto c = std::find_if(columns_.begin(), columns_.end(),
                                [&](const Column& a) { return a.field == field; });
    if (c == columns_.end())
        throw db::Failure("Field " + std::to_string(field) + " of the rows is no array");
    return c->to.write(destination, transaction, slice);
}

} // namespace vessora::copy
