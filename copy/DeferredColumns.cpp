/*
 * Handles the deferred columns that the first pass leaves null: it finds their positions among a
 * table's columns, and later runs the second pass. That pass reads, in the link's snapshot, the
 * origin rows where any deferred column is set, and updates the destination row with the same key.
 * The updates go through a load that reserves the table and are committed in batches.
 */
#include "DeferredColumns.h"

#include "ReservedLoad.h"
#include "catalogue/TextReads.h"
#include "db/SqlText.h"

#include <algorithm>

namespace vessora::copy {

using db::sqlName;

// The index in t.columns; a deferred name not among the columns gives columns.size().
std::vector<unsigned> deferredFields(const catalogue::TableCopy& t) {
    std::vector<unsigned> fields;
    for (const std::string& d : t.deferred)
        fields.push_back(static_cast<unsigned>(std::find(t.columns.begin(), t.columns.end(), d) -
                                               t.columns.begin()));
    return fields;
}

void setDeferred(const WorkerLink& link, const catalogue::TableCopy& t,
                 const CopySettings& settings, const StopRequest& stop) {
    std::vector<std::string> columns = t.deferred;
    // Deferred columns first, then the key, matching the UPDATE's SET placeholders followed by its
    // WHERE placeholders, so each fetched row binds as it is.
    columns.insert(columns.end(), t.key.begin(), t.key.end());
    std::string notNull;
    for (const std::string& d : t.deferred)
        notNull += (notNull.empty() ? "" : " OR ") + sqlName(d) + " IS NOT NULL";
    db::Statement select(link.origin, link.snapshot,
                         "SELECT " + catalogue::readList(t, columns, catalogue::ReadSide::Origin) +
                             " FROM " + sqlName(t.name) + " WHERE " + notNull);
    std::string set;
    for (const std::string& d : t.deferred)
        set += (set.empty() ? "" : ", ") + sqlName(d) + " = ?";
    std::string where;
    for (const std::string& k : t.key)
        where += (where.empty() ? "" : " AND ") + sqlName(k) + " = ?";
    db::BulkTransaction tx = reservedLoad(link.destination, t.name, settings.resumeCommand, false);
    db::Statement update(link.destination, tx,
                         "UPDATE " + sqlName(t.name) + " SET " + set + " WHERE " + where);
    db::Cursor cursor = select.open(link.snapshot);
    db::Message row = cursor.message();
    std::int64_t since = 0;
    while (cursor.fetch(row)) {
        // Checked before each update; updates made since the last commitRetaining are not
        // committed here when it stops.
        stopIfAsked(stop, settings.resumeCommand);
        update.execute(tx, row);
        // With commitEvery 1000 it commits after rows 1000, 2000 and so on, and tx.commit() takes
        // the rest. A value of 0 or less commits after every row.
        if (++since >= settings.commitEvery) {
            tx.commitRetaining();
            since = 0;
        }
    }
    cursor.close();
    tx.commit();
}

} // namespace vessora::copy
