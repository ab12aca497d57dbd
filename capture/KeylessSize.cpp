/*
 * Measures the row count and stored bytes of each table that has no usable capture key. rowBytes
 * reads the table's columns from the catalogue and builds an SQL expression for the size of one
 * row. keylessTableSizes then runs COUNT and SUM of that expression over the whole table, one scan
 * per keyless table.
 */
#include "Capture.h"
#include "CatalogueReads.h"
#include "catalogue/CatalogueRows.h"
#include "db/FieldType.h"
#include "db/SqlText.h"

namespace vessora::capture {
namespace {

/// The SQL sum of the stored size of one row's values.
std::string rowBytes(db::Connection& origin, const std::string& table) {
    std::string sum;
    catalogue::forEachRow(
        origin,
        "SELECT RF.RDB$FIELD_NAME AS N, F.RDB$FIELD_TYPE AS FT, "
        "COALESCE(F.RDB$FIELD_LENGTH, 0) AS FL, "
        "CASE WHEN F.RDB$COMPUTED_BLR IS NULL AND F.RDB$DIMENSIONS IS NULL THEN 1 ELSE 0 END "
        "AS STORED FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
        "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = " +
            literal(table),
        [&](db::Query& r) {
            // Computed and array columns are left out of the sum.
            if (r.fieldText("STORED") != "1")
                return;
            const int type = std::stoi(r.fieldText("FT"));
            const std::string c = db::sqlName(r.fieldText("N"));
            // Text and blob columns count their actual octets; every other column counts its field
            // length whenever it is not null. For a varying column A and a column B of field
            // length 4 the sum is COALESCE(OCTET_LENGTH(A), 0) + IIF(B IS NULL, 0, 4), with A and
            // B as sqlName writes them.
            const bool octets = type == db::columnType::text || type == db::columnType::varying ||
                                type == db::columnType::cString || type == db::columnType::blob;
            sum += (sum.empty() ? "" : " + ") +
                   (octets ? "COALESCE(OCTET_LENGTH(" + c + "), 0)"
                           : "IIF(" + c + " IS NULL, 0, " + r.fieldText("FL") + ")");
        });
    // With no stored column the expression falls back to "0", so the query below stays valid SQL.
    return sum.empty() ? "0" : sum;
}

} // namespace

std::vector<KeylessTable> keylessTableSizes(db::Connection& origin,
                                            const std::vector<std::string>& tables) {
    std::vector<KeylessTable> sizes;
    for (const std::string& t : keylessTables(origin, tables)) {
        KeylessTable k{t, 0, 0};
        // The per-row size is cast to BIGINT before SUM to keep the total in 64 bits; on an empty
        // table SUM is null and COALESCE makes it 0. The aggregate always returns exactly one row.
        catalogue::forEachRow(origin,
                              "SELECT COUNT(*) AS R, COALESCE(SUM(CAST(" + rowBytes(origin, t) +
                                  " AS BIGINT)), 0) AS B FROM " + db::sqlName(t),
                              [&](db::Query& r) {
                                  k.rows = std::stoull(r.fieldText("R"));
                                  k.bytes = std::stoull(r.fieldText("B"));
                              });
        sizes.push_back(std::move(k));
    }
    return sizes;
}

} // namespace vessora::capture
