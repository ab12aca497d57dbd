#include "ArrayColumns.h"

#include <algorithm>

namespace vessora::copy {

ArrayColumns::ArrayColumns(const catalogue::TableCopy& table) {
    for (const catalogue::TableCopy::ArrayColumn& a : table.arrays) {
        const auto at = std::find(table.columns.begin(), table.columns.end(), a.column);
        columns_.push_back({static_cast<unsigned>(at - table.columns.begin()),
                            db::ArraySlice(a.origin, table.name, a.column),
                            db::ArraySlice(a.destination, table.name, a.column)});
    }
}

void ArrayColumns::copy(db::Message& row, db::Connection& origin, db::BulkTransaction& snapshot,
                        db::Connection& destination, db::BulkTransaction& transaction) {
    for (Column& c : columns_) {
        if (row.isNull(c.field))
            continue;
        row.setBlobId(c.field, c.to.write(destination, transaction,
                                          c.from.read(origin, snapshot, row.blobId(c.field))));
    }
}

} // namespace vessora::copy
