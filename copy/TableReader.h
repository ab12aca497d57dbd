#pragma once

#include "KeyRange.h"
#include "catalogue/CopyPlan.h"
#include "db/Bulk.h"
#include "db/InlineBlob.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessora::copy {

/// The origin's rows of one table as the copy reads them, in the origin's snapshot: the
/// table's columns, then the inline content of the blobs of `inlined`, in the order of the
/// copied key (none: the origin's own order, the same in the same snapshot). A cursor opens
/// at the start or after a key; each open prepares the statement again (its WHERE differs).
class TableReader {
public:
    /// The key the rows are read in order of: copiedKey(table). Every cursor reads only the
    /// rows of `range` of that key (a table split by one key column; whole: every row).
    TableReader(db::Connection& origin, db::BulkTransaction& snapshot,
                const catalogue::TableCopy& table, std::vector<db::InlineBlob> inlined,
                KeyRange range = {});

    const std::vector<std::string>& key() const { return key_; }
    const KeyRange& range() const { return range_; }
    /// The condition of the range on the key (empty: the whole table).
    std::string within() const;
    const std::vector<db::InlineBlob>& inlined() const { return inlined_; }

    /// Opens the cursor at the first row.
    void open();
    /// Opens the cursor after the key `after` (its fields in the key's order, of the origin's
    /// types).
    void openAfter(const db::Message& after);
    /// Opens the cursor at the first row and passes `rows` rows.
    void openPast(std::int64_t rows);

    /// Fetches the next row into row(); false after the last.
    bool next() { return cursor_.fetch(row_); }
    db::Message& row() { return row_; }
    /// The fields of the row that are blob ids (of the table's columns).
    const std::vector<unsigned>& blobFields() const { return blobFields_; }

    /// Keeps the key of `row` (a row of this reader's types) in `key` (made on the first
    /// call): the point a cursor opened after it goes on from.
    void keepKey(const db::Message& row, std::optional<db::Message>& key) const;

    void close() { cursor_.close(); }

private:
    void openWith(const std::string& where, const db::Message& parameters);

    db::Connection& origin_;
    db::BulkTransaction& snapshot_;
    const catalogue::TableCopy& table_;
    std::vector<db::InlineBlob> inlined_;
    std::vector<std::string> key_;
    KeyRange range_;
    std::vector<unsigned> keyFields_;
    std::unique_ptr<db::Statement> select_;
    db::Cursor cursor_;
    db::Message row_;
    std::vector<unsigned> blobFields_;
};

} // namespace vessora::copy
