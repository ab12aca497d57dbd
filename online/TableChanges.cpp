/*
 * Applies one captured table's logged changes to the destination. The constructor finds where each
 * key column sits among the copied columns. writeRows reads each changed key once, up to the
 * high-water mark, joined to its current origin row. It upserts a row that is still there, after
 * copying its blobs and arrays anew, and packs the key of a row that is gone into a buffer.
 * deleteGone, called after writeRows, unpacks those keys and deletes them, since writeRows sets
 * the layout and the buffer it reads. The counters add up over the object's calls.
 */
#include "TableChanges.h"

#include "copy/RowFailure.h"
#include "db/Failure.h"
#include "db/SqlText.h"

#include <algorithm>

namespace vessora::online {
namespace {

using db::sqlName;

/// The change rows' column of the change id.
constexpr const char* changeId = "VESSORA$ID";

/// "A = ? AND B = ?" over `names` of the alias `of` (none: unqualified), or "R.A = C.A AND ...".
std::string keyCondition(const std::vector<std::string>& names, const std::string& of,
                         const std::string& to) {
    std::string text;
    for (const std::string& k : names) {
        const std::string left = (of.empty() ? "" : of + ".") + sqlName(k);
        // An empty `to` gives one placeholder per key column, in key order, matching the fields of
        // the key message that deleteGone fills.
        text += (text.empty() ? "" : " AND ") + left + " = " +
                (to.empty() ? std::string("?") : to + "." + sqlName(k));
    }
    return text;
}

// Consecutive field indices, used to cut a row message into its parts: fieldRange(3, 2) gives {3,
// 4}.
std::vector<unsigned> fieldRange(std::size_t from, std::size_t count) {
    std::vector<unsigned> fields;
    for (std::size_t i = 0; i < count; ++i)
        fields.push_back(static_cast<unsigned>(from + i));
    return fields;
}

// The table and row are put in front of the cause's text, and cause.server() is passed on with it.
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
    // Each key column must be among the copied ones: the null test in writeRows reads the copied
    // row's first key field.
    for (const std::string& k : captured.key) {
        const auto at = std::find(table.columns.begin(), table.columns.end(), k);
        if (at == table.columns.end())
            throw db::Failure("The catch-up cannot follow table " + sqlName(table.name) +
                              ": its key column " + sqlName(k) + " is not among those copied");
        // The position among the copied columns is also the field index in the select's row, since
        // the R columns come first, in the same order.
        keyFields_.push_back(static_cast<unsigned>(at - table.columns.begin()));
    }
}

/// The table's columns of each changed key's current row (all null when it is gone), then the
/// key as the change rows hold it, then how many change rows name it.
std::string TableChanges::selectText() const {
    std::string items;
    for (const std::string& c : table_.columns)
        items += (items.empty() ? "R." : ", R.") + sqlName(c);
    for (const std::string& k : captured_.key)
        items += ", C." + sqlName(k);
    // The inner query groups the change rows up to the mark, its one parameter, by key. Three
    // change rows for one key become one row with a VESSORA$N of 3, so the key is written once,
    // with its current row.
    return "SELECT " + items + ", C.VESSORA$N FROM (SELECT " + db::columnList(captured_.key) +
           ", COUNT(*) AS VESSORA$N FROM " + sqlName(captured_.changeTable) + " WHERE " + changeId +
           " <= ? GROUP BY " + db::columnList(captured_.key) + ") C LEFT JOIN " +
           sqlName(table_.name) + " R ON " + keyCondition(captured_.key, "R", "C");
}

void TableChanges::writeRows(db::Connection& origin, db::BulkTransaction& snapshot,
                             std::int64_t highWater, db::Connection& destination,
                             db::BulkTransaction& load) {
    db::Statement select(origin, snapshot, selectText());
    db::Message mark = select.inputMessage();
    mark.setInteger(0, highWater);
    std::string marks;
    // One placeholder per copied column, in the order of table_.columns, matching the values
    // message.
    for (std::size_t i = 0; i < table_.columns.size(); ++i)
        marks += i ? ", ?" : "?";
    db::Statement upsert(destination, load,
                         "UPDATE OR INSERT INTO " + sqlName(table_.name) + " (" +
                             db::columnList(table_.columns) + ") VALUES (" + marks +
                             ") MATCHING (" + db::columnList(captured_.key) + ")");
    db::Cursor cursor = select.open(snapshot, mark);
    db::Message row = cursor.message();
    const std::size_t columns = table_.columns.size();
    // The index of VESSORA$N, which follows the columns and the key: with 4 columns and 1 key
    // column it is field 5.
    const auto count = static_cast<unsigned>(columns + captured_.key.size());
    db::Message values = row.subset(fieldRange(0, columns));
    // Kept so that deleteGone can unpack keys with the same layout that they were packed with.
    goneLayout_ = row.subset(fieldRange(columns, captured_.key.size()));
    db::Message key = goneLayout_;
    while (cursor.fetch(row)) {
        changes_ += static_cast<std::uint64_t>(row.integer(count));
        // R's key is null when the LEFT JOIN found no origin row for the changed key, so the row
        // is gone there.
        if (row.isNull(keyFields_.front())) {
            for (unsigned k = 0; k < captured_.key.size(); ++k)
                key.copyField(k, row, static_cast<unsigned>(columns + k));
            // The deletes wait until deleteGone, so each key is appended to the buffer here.
            key.pack(gone_);
            ++goneCount_;
            continue;
        }
        for (unsigned c = 0; c < columns; ++c)
            values.copyField(c, row, c);
        try {
            copyContents(values, origin, snapshot, destination, load);
            upsert.execute(load, values);
        } catch (const db::Failure& f) {
            throw writeFailure(f, "write", table_.name,
                               copy::rowName(origin, snapshot, table_, captured_.key, row, 0));
        }
        // Only a row whose upsert succeeded is counted.
        ++upserted_;
    }
    cursor.close();
}

/// Blobs and arrays mean nothing in another database: each of the row's is written anew in the
/// destination, a blob segment by segment as it is read, and its new id replaces the origin's.
void TableChanges::copyContents(db::Message& values, db::Connection& origin,
                                db::BulkTransaction& snapshot, db::Connection& destination,
                                db::BulkTransaction& load) {
    for (unsigned c = 0; c < table_.columns.size(); ++c) {
        // Null blobs and fields of other types keep their values.
        if (values.field(c).type != db::fieldType::blob || values.isNull(c))
            continue;
        const db::BlobId from = values.blobId(c);
        values.setBlobId(c, db::writeBlob(destination, load, [&](const db::SegmentSink& write) {
                             db::readBlob(origin, snapshot, from, write);
                         }));
    }
    if (arrays_.empty())
        return;
    // Array ids are set into `values` only once arrays_.read has finished with it.
    std::vector<std::pair<unsigned, db::BlobId>> written;
    arrays_.read(values, origin, snapshot,
                 [&](unsigned field, const std::vector<unsigned char>& slice) {
                     written.emplace_back(field, arrays_.write(field, slice, destination, load));
                 });
    for (const auto& [field, id] : written)
        values.setBlobId(field, id);
}

void TableChanges::deleteGone(db::Connection& destination, db::BulkTransaction& load) {
    // With nothing gone, no statement is prepared on the destination.
    if (goneCount_ == 0)
        return;
    db::Statement remove(destination, load,
                         "DELETE FROM " + sqlName(table_.name) + " WHERE " +
                             keyCondition(captured_.key, {}, {}));
    db::Message key = goneLayout_;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < goneCount_; ++i) {
        // unpack returns the offset of the next key, so the keys come out in the order they were
        // packed.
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
