/*
 * Fingerprints a table's column definitions so that a capture can tell whether the origin's
 * metadata changed while it ran. columnFingerprint writes one line per column from the catalogue
 * and hashes the text with XXH64. planCapture stores the result for each table, and
 * refuseChangedMetadata recomputes it and throws one Failure naming every table that changed or
 * vanished. An empty fingerprint stands for a table that does not exist.
 */
#include "Capture.h"
#include "CatalogueReads.h"
#include "catalogue/CatalogueRows.h"
#include "db/Failure.h"
#include "db/SqlText.h"

#include <cstdio>
#include <xxhash.h>

namespace vessora::capture {

std::string columnFingerprint(db::Connection& origin, const std::string& table) {
    // An empty result is the sign of a missing table: a real fingerprint always has sixteen
    // characters.
    if (!tableExists(origin, table))
        return {};
    // One line per column, in the table's order, of everything that decides what a value of it
    // is; the domain's name is left out, so that a column moved to another domain of the same
    // type keeps the table's fingerprint.
    std::string described;
    // Ordering by name after position keeps the text stable even where two columns share a
    // position.
    catalogue::forEachRow(
        origin,
        "SELECT RF.RDB$FIELD_NAME AS N, F.RDB$FIELD_TYPE AS FT, "
        "COALESCE(F.RDB$FIELD_SUB_TYPE, 0) AS FST, COALESCE(F.RDB$FIELD_LENGTH, 0) AS FL, "
        "COALESCE(F.RDB$FIELD_SCALE, 0) AS FS, COALESCE(F.RDB$FIELD_PRECISION, 0) AS FP, "
        "COALESCE(F.RDB$CHARACTER_LENGTH, 0) AS FC, COALESCE(F.RDB$CHARACTER_SET_ID, 0) AS CS, "
        "COALESCE(F.RDB$DIMENSIONS, 0) AS D, "
        "CASE WHEN F.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END AS C, "
        "CASE WHEN COALESCE(RF.RDB$NULL_FLAG, 0) = 0 AND COALESCE(F.RDB$NULL_FLAG, 0) = 0 "
        "THEN 1 ELSE 0 END AS NULLABLE "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE RF.RDB$RELATION_NAME = " +
            literal(table) + " ORDER BY RF.RDB$FIELD_POSITION, RF.RDB$FIELD_NAME",
        [&](db::Query& r) {
            // Each line is the column's name, then the ten attributes in a fixed order separated
            // by blanks, then a line break, so no attribute can run into the next column's.
            described += db::sqlName(r.fieldText("N"));
            for (const char* field :
                 {"FT", "FST", "FL", "FS", "FP", "FC", "CS", "D", "C", "NULLABLE"})
                described += " " + r.fieldText(field);
            described += "\n";
        });
    // %016llx zero-pads the 64-bit hash to exactly sixteen hex digits; the seventeenth byte holds
    // the terminating null. The seed is 0, so the same text always gives the same fingerprint.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(XXH64(described.data(), described.size(), 0)));
    return hex;
}

void refuseChangedMetadata(db::Connection& origin, const CaptureSet& set) {
    std::string gone;
    std::string changed;
    for (const CapturedTable& t : set.tables) {
        const std::string now = columnFingerprint(origin, t.table);
        if (now.empty())
            gone += (gone.empty() ? "" : ", ") + db::shownName(t.table);
        else if (now != t.fingerprint)
            changed += (changed.empty() ? "" : ", ") + db::shownName(t.table);
    }
    if (gone.empty() && changed.empty())
        return;
    std::string message = "The origin's metadata changed during the capture";
    if (!changed.empty())
        message += ": the columns of " + changed + " differ from those the capture began with";
    // One name takes the singular and a list the plural: with A changed and B gone the message
    // ends ": the columns of A differ from those the capture began with; B no longer exists".
    if (!gone.empty())
        message +=
            std::string(changed.empty() ? ": " : "; ") + gone +
            (gone.find(", ") == std::string::npos ? " no longer exists" : " no longer exist");
    throw db::Failure(message);
}

} // namespace vessora::capture
