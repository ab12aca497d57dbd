#pragma once

#include "ArrayColumns.h"
#include "Copy.h"
#include "FetchedRows.h"
#include "WorkerLink.h"
#include "catalogue/CopyPlan.h"
#include "db/Bulk.h"
#include "db/InlineBlob.h"

#include <functional>
#include <span>
#include <vector>

namespace vessora::copy {

/// The origin's side of the blob and array values of one table's rows, which mean nothing in
/// another database: each value a row holds is read from the origin for the destination to
/// write anew (BlobCopy). A blob whose content the row holds inline is not read.
class OriginContents {
public:
    OriginContents(const catalogue::TableCopy& table, std::vector<db::InlineBlob> inlined);

    /// Reads the blobs of `row` (its fields `blobFields`) and its arrays into `into`. A blob of
    /// blobChunkBytes or more is handed to `ahead` chunk by chunk as it is read, and its entry
    /// in `into` says so: memory does not depend on its size.
    void read(db::Connection& origin, db::BulkTransaction& snapshot, const db::Message& row,
              const std::vector<unsigned>& blobFields, std::vector<FetchedContent>& into,
              const std::function<void(BlobChunk)>& ahead);

private:
    bool readsInline(const db::Message& row, unsigned field) const;

    ArrayColumns arrays_;
    std::vector<db::InlineBlob> inlined_;
};

/// The destination's side: writes the values OriginContents read as new destination blobs and
/// arrays, each new id replacing the origin's in the row. Small blobs may travel inline instead
/// (db::chooseInline, from both sides' types), when the rows go in blocks.
class BlobCopy {
public:
    /// The rows go in blocks when `path` says so and the table has no arrays: arrays cannot be
    /// parameters of an EXECUTE BLOCK, so a table with any goes row by row, without inline
    /// blobs. Reads both sides' types: the origin is the caller's while it runs.
    BlobCopy(const WorkerLink& link, const catalogue::TableCopy& table, WritePath path);

    bool blocks() const { return blocks_; }
    /// Blob columns whose small values travel inline, read as octets beside their ids (their
    /// inline fields follow the table's columns in the row). None on the row-by-row path.
    const std::vector<db::InlineBlob>& inlined() const { return inlined_; }

    /// Writes the contents of `row`, as read from the origin (`contents`), into new destination
    /// blobs and arrays in `load`, in place: all of them (`all`: an inline blob then from the
    /// row's own inline field), or those that do not go inline.
    void copy(db::Message& row, std::span<const FetchedContent> contents, bool all,
              db::BulkTransaction& load);

private:
    db::Connection& destination_;
    ArrayColumns arrays_;
    bool blocks_;
    std::vector<db::InlineBlob> inlined_;
};

} // namespace vessora::copy
