/*
 * Writes a table's rows on the destination either one INSERT at a time or through block lanes.
 * prepare() runs with the first row before add(). It prepares the single-row INSERT and, on the
 * block path, a plain lane plus one lane per inline size. add() routes each row: rows with inline
 * content go to the smallest lane that holds it, and rows with an oversized inlined blob or no
 * inline content go to the plain lane. flush() and drop() pass on to every lane.
 */
#include "BlockWriter.h"

#include "TableCopier.h"
#include "db/SqlText.h"

#include <algorithm>

namespace vessora::copy {
namespace {

using db::columnList;
using db::sqlName;

/// 0, 1, ... n - 1.
std::vector<unsigned> firstFields(std::size_t n) {
    std::vector<unsigned> fields(n);
    for (unsigned i = 0; i < n; ++i)
        fields[i] = i;
    return fields;
}

} // namespace

BlockWriter::BlockWriter(db::Connection& destination, const catalogue::TableCopy& table,
                         std::vector<db::InlineBlob> inlined, bool blocks, bool batches,
                         std::int64_t commitEvery)
    : destination_(destination), table_(table), inlined_(std::move(inlined)), blocks_(blocks),
      batches_(blocks && batches), commitEvery_(commitEvery) {}

void BlockWriter::prepare(db::BulkTransaction& tx, const db::Message& row) {
    std::string marks;
    for (std::size_t i = 0; i < table_.columns.size(); ++i)
        marks += i ? ", ?" : "?";
    insert_ = std::make_unique<db::Statement>(destination_, tx,
                                              "INSERT INTO " + sqlName(table_.name) + " (" +
                                                  columnList(table_.columns) + ") VALUES (" +
                                                  marks + ")");
    // With inline columns the row carries content fields after the table's columns, so single
    // inserts use a message of just the first fields.
    if (!inlined_.empty())
        columns_ = row.subset(firstFields(table_.columns.size()));
    if (!blocks_)
        return;
    rowFields_ = row.layout().fields;
    plain_.emplace(destination_, table_, shapeOf(std::nullopt), batches_);
    plain_->prepare(tx);
    inline_.clear();
    inline_.reserve(inlineSizes.size());
    if (!inlined_.empty())
        for (unsigned size : inlineSizes)
            inline_.emplace_back(destination_, table_, shapeOf(size), batches_);
}

LaneShape BlockWriter::shapeOf(std::optional<unsigned> size) const {
    LaneShape shape;
    for (unsigned c = 0; c < table_.columns.size(); ++c) {
        shape.source.push_back(c);
        shape.fields.push_back(rowFields_[c]);
        shape.types.push_back("TYPE OF COLUMN " + sqlName(table_.name) + "." +
                              sqlName(table_.columns[c]));
    }
    if (!size)
        return shape;
    for (const db::InlineBlob& b : inlined_) {
        // For an inline blob column, the parameter takes the row's content field instead of the
        // blob id, declared as a VARCHAR of the lane's size.
        shape.source[b.blob] = b.content;
        shape.fields[b.blob] = rowFields_[b.content];
        shape.fields[b.blob].length = *size;
        shape.types[b.blob] = contentType(b.content, *size);
    }
    return shape;
}

/// The declared type of the parameter filled from the inline content `source`, of at most
/// `size` bytes: the origin's bytes, which the destination server converts when the sets
/// differ (the origin's set has one byte a character).
std::string BlockWriter::contentType(unsigned source, unsigned size) const {
    const auto b = std::find_if(inlined_.begin(), inlined_.end(),
                                [&](const db::InlineBlob& i) { return i.content == source; });
    // With no recorded origin character set, the content is declared as OCTETS.
    const std::string set =
        b == inlined_.end() || b->originSet.empty() ? std::string("OCTETS") : b->originSet;
    return "VARCHAR(" + std::to_string(size) + ") CHARACTER SET " + set;
}

/// The lane of `row`: that of the smallest size holding each of its inline contents, or the
/// plain one when it has none. Null when a blob of an inlined column is too large for it: the
/// row's blobs then go by segments, in the plain lane.
BlockLane* BlockWriter::laneOf(const db::Message& row) {
    bool any = false;
    std::size_t largest = 0;
    for (const db::InlineBlob& b : inlined_) {
        if (row.isNull(b.blob))
            continue;
        // A non-null blob with null content did not fit inline, so the whole row goes by segments.
        if (row.isNull(b.content))
            return nullptr;
        any = true;
        largest = std::max(largest, row.octets(b.content).size());
    }
    if (!any)
        return &*plain_;
    // For example, a largest content of 300 bytes picks 512, the second size, which is the lane at
    // index 1.
    const auto size = std::find_if(inlineSizes.begin(), inlineSizes.end(),
                                   [&](unsigned s) { return largest <= s; });
    return &inline_.at(static_cast<std::size_t>(size - inlineSizes.begin()));
}

void BlockWriter::insertOne(db::BulkTransaction& tx, db::Message& row) {
    if (inlined_.empty()) {
        insert_->execute(tx, row);
        return;
    }
    for (unsigned c = 0; c < table_.columns.size(); ++c)
        columns_.copyField(c, row, c);
    insert_->execute(tx, columns_);
}

void BlockWriter::add(db::BulkTransaction& tx, db::Message& row, const ContentCopy& content) {
    if (!blocks_ || singleRows_ > 0) {
        // `content` is told whether to write every blob (true) or only those that do not go
        // inline; a single insert or the plain fallback needs all of them.
        content(row, true);
        insertOne(tx, row);
        if (singleRows_ > 0)
            --singleRows_;
    } else {
        BlockLane* lane = laneOf(row);
        content(row, lane == nullptr);
        (lane ? *lane : *plain_).add(tx, row);
    }
    // Counted for every row on either path; drop() resets it.
    ++sinceCommit_;
}

void BlockWriter::flush(db::BulkTransaction& tx) {
    if (!plain_)
        return;
    plain_->flush(tx);
    for (BlockLane& lane : inline_)
        lane.flush(tx);
}

void BlockWriter::drop() {
    if (plain_)
        plain_->drop();
    for (BlockLane& lane : inline_)
        lane.drop();
    sinceCommit_ = 0;
}

} // namespace vessora::copy
