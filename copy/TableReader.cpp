/*
 * Reads a table's origin rows within the reader's range, preparing a new SELECT on every open. The
 * SELECT lists the columns, then the inline blob items, then a WHERE that joins the range
 * condition and any after-key condition, then an ORDER BY on the copied key. keyFields_ maps key
 * columns to row positions so keepKey() can copy a row's key into a reusable message.
 */
#include "TableReader.h"

#include "ResumePoint.h"
#include "TableCopier.h"
#include "catalogue/TextReads.h"
#include "db/SqlText.h"

#include <algorithm>

namespace vessora::copy {
using db::columnList;
using db::sqlName;

TableReader::TableReader(db::Connection& origin, db::BulkTransaction& snapshot,
                         const catalogue::TableCopy& table, std::vector<db::InlineBlob> inlined,
                         KeyRange range)
    : origin_(origin), snapshot_(snapshot), table_(table), inlined_(std::move(inlined)),
      key_(copiedKey(table)), range_(range) {
    for (const std::string& k : key_)
        keyFields_.push_back(static_cast<unsigned>(
            std::find(table.columns.begin(), table.columns.end(), k) - table.columns.begin()));
}

std::string TableReader::within() const {
    // Without a key the range cannot be applied, so the whole table is read.
    return key_.empty() ? std::string() : rangeCondition(key_.front(), range_);
}

void TableReader::open() {
    openWith({}, db::Message());
}

void TableReader::openAfter(const db::Message& after) {
    std::vector<unsigned> order;
    // afterKey() gives the condition and the order of the key fields it binds; after is reordered
    // to match.
    const std::string where = afterKey(key_, order);
    openWith(where, after.subset(order));
}

void TableReader::openPast(std::int64_t rows) {
    open();
    // Stops early if the table has fewer than rows rows.
    for (std::int64_t i = 0; i < rows && next(); ++i) {
    }
}

void TableReader::openWith(const std::string& where, const db::Message& parameters) {
    // The old cursor is closed before its statement is replaced.
    cursor_.close();
    std::string sql =
        "SELECT " + catalogue::readList(table_, table_.columns, catalogue::ReadSide::Origin);
    for (const db::InlineBlob& b : inlined_)
        sql += ", " + db::inlineBlobItem(sqlName(table_.columns[b.blob]));
    sql += " FROM " + sqlName(table_.name);
    const std::string range = within();
    // With range R and after-key W this gives "WHERE R AND (W)"; with only W, "WHERE (W)".
    if (!range.empty() || !where.empty())
        sql += " WHERE " + range + (range.empty() || where.empty() ? "" : " AND ") +
               (where.empty() ? "" : "(" + where + ")");
    if (!key_.empty())
        sql += " ORDER BY " + columnList(key_);
    select_ = std::make_unique<db::Statement>(origin_, snapshot_, sql);
    cursor_ = select_->open(snapshot_, parameters);
    row_ = cursor_.message();
    // Recomputed from the new cursor's message, since each open prepares the statement again.
    blobFields_.clear();
    for (unsigned i = 0; i < table_.columns.size(); ++i)
        if (row_.field(i).type == db::fieldType::blob)
            blobFields_.push_back(i);
}

void TableReader::keepKey(const db::Message& row, std::optional<db::Message>& key) const {
    if (keyFields_.empty())
        return;
    // The first call builds the key message; later calls copy fields into it in place.
    if (!key) {
        key = row.subset(keyFields_);
        return;
    }
    for (unsigned k = 0; k < keyFields_.size(); ++k)
        key->copyField(k, row, keyFields_[k]);
}

} // namespace vessora::copy
