#include "TableChanges.h"

#include "copy/RowFailure.h"
#include "db/Failure.h"
#include "db/InlineBlob.h"
#include "db/SqlText.h"

#include <algorithm>
#include <optional>

namespace vessora::online {
namespace {

using db::sqlName;

const std::string changeId = db::sqlName(capture::changeIdColumn);

/// "A = ? AND B = ?" over `names` of the alias `of` (none: unqualified), or "R.A = C.A AND ...".
std::string keyCondition(const std::vector<std::string>& names, const std::string& of,
                         const std::string& to) {
    std::string text;
    for (const std::string& k : names) {
        const std::string left = (of.empty() ? "" : of + ".") + sqlName(k);
        text += (text.empty() ? "" : " AND ") + left + " = " +
                (to.empty() ? std::string("?") : to + "." + sqlName(k));
    }
    return text;
}

std::vector<unsigned> fieldRange(std::size_t from, std::size_t count) {
    std::vector<unsigned> fields;
    for (std::size_t i = 0; i < count; ++i)
        fields.push_back(static_cast<unsigned>(from + i));
    return fields;
}

db::Failure writeFailure(const db::Failure& cause, const std::string& action,
                         const std::string& table, const std::string& row) {
    return db::Failure("The catch-up could not " + action + " table " + sqlName(table) + ", " +
                           row + ": " + cause.what(),
                       cause.server());
}

} // namespace

TableChanges::TableChanges(const catalogue::TableCopy& table,
                           const capture::CapturedTable& captured)
    : table_(table), captured_(captured), arrays_(table) {
    for (const std::string& k : captured.key) {
        const auto at = std::find(table.columns.begin(), table.columns.end(), k);
        if (at == table.columns.end())
            throw db::Failure("The catch-up cannot follow table " + sqlName(table.name) +
                              ": its key column " + sqlName(k) + " is not among those copied");
        keyFields_.push_back(static_cast<unsigned>(at - table.columns.begin()));
    }
}

/// The table's columns of each changed key's current row (all null when it is gone), then the
/// content of the small blobs of the columns `inlined` (null for a larger one), then the key as
/// the change rows hold it, then how many change rows name it.
std::string TableChanges::selectText(const std::vector<unsigned>& inlined) const {
    std::string items;
    for (const std::string& c : table_.columns)
        items += (items.empty() ? "R." : ", R.") + sqlName(c);
    for (unsigned c : inlined)
        items += ", " + db::inlineBlobItem("R." + sqlName(table_.columns[c]));
    for (const std::string& k : captured_.key)
        items += ", C." + sqlName(k);
    return "SELECT " + items + ", C.VESSORA$N FROM (SELECT " + db::columnList(captured_.key) +
           ", COUNT(*) AS VESSORA$N FROM " + sqlName(captured_.changeTable) + " WHERE " + changeId +
           " <= ? GROUP BY " + db::columnList(captured_.key) + ") C LEFT JOIN " +
           sqlName(table_.name) + " R ON " + keyCondition(captured_.key, "R", "C");
}

/// The lane of the table's rows: each column's parameter of its own type, filled from the row's
/// field of the same place.
copy::LaneShape TableChanges::shapeOf(const db::Message& values) const {
    copy::LaneShape shape;
    for (unsigned c = 0; c < table_.columns.size(); ++c) {
        shape.source.push_back(c);
        shape.fields.push_back(values.field(c));
        shape.types.push_back("TYPE OF COLUMN " + sqlName(table_.name) + "." +
                              sqlName(table_.columns[c]));
    }
    shape.matching = captured_.key;
    return shape;
}

/// The blob columns whose small values the select reads in the row, byte for byte as their
/// segments hold them (binary and text blobs), while the row stays within db::inlineRowBytes:
/// a blob read by segments costs round trips of its own.
std::vector<unsigned> TableChanges::inlineColumns(db::Connection& origin,
                                                  db::BulkTransaction& snapshot) const {
    const db::Message plain = db::Statement(origin, snapshot, selectText({})).outputMessage();
    std::vector<unsigned> inlined;
    std::size_t bytes = plain.layout().length;
    for (unsigned c = 0; c < table_.columns.size(); ++c) {
        if (!db::castsToOctets(plain.field(c)))
            continue;
        bytes += db::inlineBlobBytes + 4;
        if (bytes > db::inlineRowBytes)
            break;
        inlined.push_back(c);
    }
    return inlined;
}

void TableChanges::writeRows(db::Connection& origin, db::BulkTransaction& snapshot,
                             std::int64_t highWater, db::Connection& destination,
                             db::BulkTransaction& load, copy::WritePath path) {
    const std::vector<unsigned> inlined = inlineColumns(origin, snapshot);
    db::Statement select(origin, snapshot, selectText(inlined));
    db::Message mark = select.inputMessage();
    mark.setInteger(0, highWater);
    db::Cursor cursor = select.open(snapshot, mark);
    db::Message row = cursor.message();
    const std::size_t columns = table_.columns.size();
    inline_.clear();
    for (std::size_t i = 0; i < inlined.size(); ++i)
        inline_.emplace_back(inlined[i], static_cast<unsigned>(columns + i));
    const std::size_t keyStart = columns + inlined.size();
    const auto count = static_cast<unsigned>(keyStart + captured_.key.size());
    db::Message values = row.subset(fieldRange(0, columns));
    goneLayout_ = row.subset(fieldRange(keyStart, captured_.key.size()));
    db::Message key = goneLayout_;
    // Many rows a round trip, in blocks as the copy sends them, or one statement a row.
    std::optional<copy::BlockLane> lane;
    std::optional<db::Statement> upsert;
    if (path != copy::WritePath::RowByRow && arrays_.empty())
        lane.emplace(destination, table_, shapeOf(values), path == copy::WritePath::Batch);
    else
        upsert.emplace(
            destination, load,
            copy::batchText(table_.name, table_.columns, shapeOf(values).types, captured_.key));
    while (cursor.fetch(row)) {
        changes_ += static_cast<std::uint64_t>(row.integer(count));
        if (row.isNull(keyFields_.front())) {
            for (unsigned k = 0; k < captured_.key.size(); ++k)
                key.copyField(k, row, static_cast<unsigned>(keyStart + k));
            key.pack(gone_);
            ++goneCount_;
            continue;
        }
        for (unsigned c = 0; c < columns; ++c)
            values.copyField(c, row, c);
        try {
            copyContents(values, row, origin, snapshot, destination, load);
            if (lane)
                lane->add(load, values);
            else
                upsert->execute(load, values);
        } catch (const db::Failure& f) {
            // A refused block holds other rows than this one: the caller goes row by row.
            if (lane)
                throw;
            throw writeFailure(f, "write", table_.name,
                               copy::rowName(origin, snapshot, table_, captured_.key, row, 0));
        }
        ++upserted_;
    }
    cursor.close();
    if (lane)
        lane->flush(load);
}

/// Blobs and arrays mean nothing in another database: each of the row's is written anew in the
/// destination, from its content read in `row` or segment by segment as it is read, and its
/// new id replaces the origin's.
void TableChanges::copyContents(db::Message& values, const db::Message& row, db::Connection& origin,
                                db::BulkTransaction& snapshot, db::Connection& destination,
                                db::BulkTransaction& load) {
    for (unsigned c = 0; c < table_.columns.size(); ++c) {
        if (values.field(c).type != db::fieldType::blob || values.isNull(c))
            continue;
        const auto content = std::find_if(inline_.begin(), inline_.end(),
                                          [&](const auto& i) { return i.first == c; });
        if (content != inline_.end() && !row.isNull(content->second)) {
            const std::span<const unsigned char> bytes = row.octets(content->second);
            values.setBlobId(c, db::writeBlob(destination, load, [&](const db::SegmentSink& write) {
                                 if (!bytes.empty())
                                     write(bytes.data(), static_cast<unsigned>(bytes.size()));
                             }));
            continue;
        }
        const db::BlobId from = values.blobId(c);
        values.setBlobId(c, db::writeBlob(destination, load, [&](const db::SegmentSink& write) {
                             db::readBlob(origin, snapshot, from, write);
                         }));
    }
    if (arrays_.empty())
        return;
    std::vector<std::pair<unsigned, db::BlobId>> written;
    arrays_.read(values, origin, snapshot,
                 [&](unsigned field, const std::vector<unsigned char>& slice) {
                     written.emplace_back(field, arrays_.write(field, slice, destination, load));
                 });
    for (const auto& [field, id] : written)
        values.setBlobId(field, id);
}

void TableChanges::deleteGone(db::Connection& destination, db::BulkTransaction& load) {
    if (goneCount_ == 0)
        return;
    db::Statement remove(destination, load,
                         "DELETE FROM " + sqlName(table_.name) + " WHERE " +
                             keyCondition(captured_.key, {}, {}));
    db::Message key = goneLayout_;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < goneCount_; ++i) {
        at = key.unpack(gone_, at);
        try {
            remove.execute(load, key);
        } catch (const db::Failure& f) {
            throw writeFailure(f, "delete from", table_.name, "a row the origin no longer has");
        }
        ++deleted_;
    }
}

} // namespace vessora::online
