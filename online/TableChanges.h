#pragma once

#include "capture/Capture.h"
#include "catalogue/CopyPlan.h"
#include "copy/ArrayColumns.h"
#include "db/Bulk.h"

#include <cstdint>
#include <vector>

namespace vessora::online {

/// The changes of one captured table in one round: its changed keys up to the round's
/// high-water mark, each once, with the table's current row for it, as the round's origin
/// snapshot sees them. The rows are written to the destination as the copy wrote the table
/// (its columns, blobs and arrays as new values of the destination); the keys whose row is gone
/// are kept for the deletes, which the round makes after every table's writes.
class TableChanges {
public:
    /// `table`: the copy's plan of the table, whose columns hold every column of `captured`'s
    /// key (else Failure).
    TableChanges(const catalogue::TableCopy& table, const capture::CapturedTable& captured);

    /// Reads the changed keys of change rows up to `highWater` and writes each row the origin
    /// has into the destination (UPDATE OR INSERT ... MATCHING the key) in `load`.
    void writeRows(db::Connection& origin, db::BulkTransaction& snapshot, std::int64_t highWater,
                   db::Connection& destination, db::BulkTransaction& load);
    /// Deletes from the destination, in `load`, the rows of the keys the origin no longer has.
    void deleteGone(db::Connection& destination, db::BulkTransaction& load);

    /// Change rows read, keys written, keys deleted.
    std::uint64_t changes() const { return changes_; }
    std::uint64_t upserted() const { return upserted_; }
    std::uint64_t deleted() const { return deleted_; }

private:
    std::string selectText() const;
    void copyContents(db::Message& values, db::Connection& origin, db::BulkTransaction& snapshot,
                      db::Connection& destination, db::BulkTransaction& load);

    const catalogue::TableCopy& table_;
    const capture::CapturedTable& captured_;
    /// The key's fields among the table's columns.
    std::vector<unsigned> keyFields_;
    copy::ArrayColumns arrays_;
    /// The keys whose row the origin no longer has, packed one after another.
    std::vector<unsigned char> gone_;
    db::Message goneLayout_;
    std::uint64_t goneCount_ = 0;
    std::uint64_t changes_ = 0;
    std::uint64_t upserted_ = 0;
    std::uint64_t deleted_ = 0;
};

} // namespace vessora::online
