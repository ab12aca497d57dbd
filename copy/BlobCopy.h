#pragma once

#include "ArrayColumns.h"
#include "Copy.h"
#include "WorkerLink.h"
#include "catalogue/CopyPlan.h"
#include "db/Bulk.h"
#include "db/InlineBlob.h"

#include <vector>

namespace vessora::copy {

/// The blob and array values of one table's rows, which mean nothing in another database:
/// each is read from the origin and written anew in the destination, its new id replacing the
/// origin's in the row. Small blobs may travel inline instead (db::chooseInline, from both
/// sides' types), when the rows go in blocks.
class BlobCopy {
public:
    /// The rows go in blocks when `path` says so and the table has no arrays: arrays cannot be
    /// parameters of an EXECUTE BLOCK, so a table with any goes row by row, without inline
    /// blobs.
    BlobCopy(const WorkerLink& link, const catalogue::TableCopy& table, WritePath path);

    bool blocks() const { return blocks_; }
    /// Blob columns whose small values travel inline, read as octets beside their ids (their
    /// inline fields follow the table's columns in the row). None on the row-by-row path.
    const std::vector<db::InlineBlob>& inlined() const { return inlined_; }

    /// Copies the blobs of `row` (its fields `blobFields`) into new destination blobs in
    /// `load`, in place: all of them, or those that do not go inline; and its arrays.
    void copy(db::Message& row, const std::vector<unsigned>& blobFields, bool all,
              db::BulkTransaction& load);

private:
    bool isInlined(unsigned field) const;

    WorkerLink link_;
    ArrayColumns arrays_;
    bool blocks_;
    std::vector<db::InlineBlob> inlined_;
};

} // namespace vessora::copy
