/*
 * Moves the blob and array values of a table's rows from origin to destination.
 * OriginContents::read fills FetchedContent entries from the origin, streaming large blobs through
 * a callback in chunks, and skips blobs whose content the row holds inline. BlobCopy::copy writes
 * each entry as a new destination blob or array and puts the new id into the row. Inline columns
 * are chosen once, at construction, by comparing both sides' layouts.
 */
#include "BlobCopy.h"

#include "db/Connection.h"
#include "db/SqlText.h"

#include <algorithm>
#include <utility>

namespace vessora::copy {
namespace {

/// The blob columns of `t` whose small values travel inline, from both sides' types.
std::vector<db::InlineBlob> inlineBlobs(const WorkerLink& link, const catalogue::TableCopy& t) {
    if (t.columns.empty())
        return {};
    // Both sides prepare the same select of the copied columns so that their output layouts can be
    // compared column by column.
    const std::string plainSelect =
        "SELECT " + db::columnList(t.columns) + " FROM " + db::sqlName(t.name);
    const db::Statement o(link.origin, link.snapshot, plainSelect);
    const db::Message from = o.outputMessage();
    db::BulkTransaction read(link.destination, db::TransactionOptions::readOnlySnapshot());
    const db::Message to = [&] {
        const db::Statement d(link.destination, read, plainSelect);
        return d.outputMessage();
    }();
    read.commit();
    return db::chooseInline(from.layout(), to.layout(), t.columns.size(),
                            db::characterSetsOf(link.origin, link.snapshot));
}

db::BlobId writeBytes(db::Connection& destination, db::BulkTransaction& load,
                      std::span<const unsigned char> bytes) {
    return db::writeBlob(destination, load, [&](const db::SegmentSink& write) {
        // An empty value writes no segment.
        if (!bytes.empty())
            write(bytes.data(), static_cast<unsigned>(bytes.size()));
    });
}

} // namespace

OriginContents::OriginContents(const catalogue::TableCopy& table,
                               std::vector<db::InlineBlob> inlined)
    : arrays_(table), inlined_(std::move(inlined)) {}

/// The blob of `field` goes inline: the row holds its content.
bool OriginContents::readsInline(const db::Message& row, unsigned field) const {
    return std::any_of(inlined_.begin(), inlined_.end(), [&](const db::InlineBlob& b) {
        // A blob counts as inline only when its content field is non-null; a null content means
        // the blob must be read from the origin.
        return b.blob == field && !row.isNull(b.content);
    });
}

void OriginContents::read(db::Connection& origin, db::BulkTransaction& snapshot,
                          const db::Message& row, const std::vector<unsigned>& blobFields,
                          std::vector<FetchedContent>& into,
                          const std::function<void(BlobChunk)>& ahead) {
    for (unsigned i : blobFields) {
        if (row.isNull(i) || readsInline(row, i))
            continue;
        FetchedContent c;
        c.field = i;
        db::readBlob(origin, snapshot, row.blobId(i), [&](const unsigned char* data, unsigned n) {
            c.bytes.insert(c.bytes.end(), data, data + n);
            // Bytes gather until they reach blobChunkBytes. From then on each full chunk goes to
            // `ahead` at once and the entry is marked streamed. A blob of about three and a half
            // chunks goes as three chunks during the read and its remainder, flagged last,
            // afterwards.
            if (c.bytes.size() < blobChunkBytes)
                return;
            c.streamed = true;
            ahead({std::exchange(c.bytes, {}), false});
            // A segment is at most 64 KiB: the chunk never grows past this.
            c.bytes.reserve(blobChunkBytes + 65536);
        });
        // A blob smaller than blobChunkBytes stays whole in its entry. A streamed blob sends its
        // remainder, possibly empty, as the last chunk, which leaves its entry's bytes empty.
        if (c.streamed)
            ahead({std::exchange(c.bytes, {}), true});
        into.push_back(std::move(c));
    }
    arrays_.read(row, origin, snapshot, [&](unsigned field, const std::vector<unsigned char>& s) {
        FetchedContent a;
        a.field = field;
        a.array = true;
        a.bytes = s;
        into.push_back(std::move(a));
    });
}

BlobCopy::BlobCopy(const WorkerLink& link, const catalogue::TableCopy& table, WritePath path)
    : destination_(link.destination), arrays_(table),
      blocks_(path != WritePath::RowByRow && arrays_.empty()),
      inlined_(blocks_ ? inlineBlobs(link, table) : std::vector<db::InlineBlob>()) {}

void BlobCopy::copy(db::Message& row, std::span<const FetchedContent> contents, bool all,
                    db::BulkTransaction& load) {
    for (const FetchedContent& c : contents) {
        if (row.isNull(c.field))
            continue;
        // Arrays become new destination arrays. A streamed blob takes the id already held in
        // `written`. Every other blob is written here from its bytes.
        row.setBlobId(c.field, c.array      ? arrays_.write(c.field, c.bytes, destination_, load)
                               : c.streamed ? c.written
                                            : writeBytes(destination_, load, c.bytes));
    }
    if (!all)
        return;
    // The content of a blob read inline is its value, byte for byte.
    for (const db::InlineBlob& b : inlined_)
        if (!row.isNull(b.blob) && !row.isNull(b.content))
            row.setBlobId(b.blob, writeBytes(destination_, load, row.octets(b.content)));
}

} // namespace vessora::copy
