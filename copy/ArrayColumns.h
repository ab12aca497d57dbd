#pragma once

#include "catalogue/CopyPlan.h"
#include "db/ArraySlice.h"
#include "db/Bulk.h"

#include <functional>
#include <vector>

namespace vessora::copy {

/// The array columns of one table's rows. An array's id means nothing in another database,
/// so each array of a fetched row is read whole from the origin and written as a new array in
/// the destination's transaction, whose id replaces the origin's in the row. An instance
/// serves one side: the origin's reader or the destination's writer.
class ArrayColumns {
public:
    /// The arrays among `table`'s columns, which are the first fields of the rows.
    explicit ArrayColumns(const catalogue::TableCopy& table);

    bool empty() const { return columns_.empty(); }

    /// Reads every array that `row` holds (a null array is left out): `take` gets its field
    /// and its slice, valid during the call.
    void read(const db::Message& row, db::Connection& origin, db::BulkTransaction& snapshot,
              const std::function<void(unsigned field, const std::vector<unsigned char>&)>& take);

    /// A new destination array of the column of the row's field `field`, holding `slice` (as
    /// read() gave it), in `transaction`; its id.
    db::BlobId write(unsigned field, const std::vector<unsigned char>& slice,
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
