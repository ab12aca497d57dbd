#include "BlobCopy.h"

#include "db/Connection.h"
#include "db/SqlText.h"

#include <algorithm>

namespace vessora::copy {
namespace {

/// The blob columns of `t` whose small values travel inline, from both sides' types.
std::vector<db::InlineBlob> inlineBlobs(const WorkerLink& link, const catalogue::TableCopy& t) {
    if (t.columns.empty())
        return {};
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

} // namespace

BlobCopy::BlobCopy(const WorkerLink& link, const catalogue::TableCopy& table, WritePath path)
    : link_(link), arrays_(table), blocks_(path == WritePath::ExecuteBlock && arrays_.empty()),
      inlined_(blocks_ ? inlineBlobs(link, table) : std::vector<db::InlineBlob>()) {}

bool BlobCopy::isInlined(unsigned field) const {
    return std::any_of(inlined_.begin(), inlined_.end(),
                       [&](const db::InlineBlob& b) { return b.blob == field; });
}

void BlobCopy::copy(db::Message& row, const std::vector<unsigned>& blobFields, bool all,
                    db::BulkTransaction& load) {
    for (unsigned i : blobFields) {
        if (row.isNull(i) || (!all && isInlined(i)))
            continue;
        const db::BlobId id = row.blobId(i);
        row.setBlobId(i, db::writeBlob(link_.destination, load, [&](const db::SegmentSink& w) {
                          db::readBlob(link_.origin, link_.snapshot, id, w);
                      }));
    }
    arrays_.copy(row, link_.origin, link_.snapshot, link_.destination, load);
}

} // namespace vessora::copy
