#pragma once

#include "catalogue/CopyPlan.h"
#include "db/ArraySlice.h"
#include "db/Bulk.h"

#include <vector>

namespace vessora::copy {

/// The array columns of one table's rows. An array's id means nothing in another database,
/// so each array of a fetched row is read whole from the origin and written as a new array in
/// the destination's transaction, whose id replaces the origin's in the row. One array at a
/// time is in memory.
class ArrayColumns {
public:
    /// The arrays among `table`'s columns, which are the first fields of the rows.
    explicit ArrayColumns(const catalogue::TableCopy& table);

    bool empty() const { return columns_.empty(); }

    /// Replaces the id of every array that `row` holds by that of its copy; a null array
    /// stays null.
    void copy(db::Message& row, db::Connection& origin, db::BulkTransaction& snapshot,
              db::Connection& destination, db::BulkTransaction& transaction);

private:
    struct Column {
        unsigned field;
        db::ArraySlice from;
        db::ArraySlice to;
    };
    std::vector<Column> columns_;
};

} // namespace vessora::copy
