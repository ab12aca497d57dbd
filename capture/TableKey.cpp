#include "Capture.h"
#include "CatalogueReads.h"
#include "catalogue/CatalogueRows.h"
#include "db/Failure.h"
#include "db/SqlText.h"

namespace vessora::capture {
namespace {

/// One key constraint's columns and whether each is NOT NULL (of its own or of its domain).
struct KeyCandidate {
    std::string name;
    std::vector<std::string> columns;
    bool allNotNull = true;
};

std::vector<KeyCandidate> keyCandidates(db::Connection& origin, const std::string& table,
                                        const char* constraintType) {
    std::vector<KeyCandidate> keys;
    catalogue::forEachRow(
        origin,
        "SELECT RC.RDB$CONSTRAINT_NAME AS C, S.RDB$FIELD_NAME AS N, "
        "CASE WHEN COALESCE(RF.RDB$NULL_FLAG, 0) = 0 AND COALESCE(F.RDB$NULL_FLAG, 0) = 0 "
        "THEN 1 ELSE 0 END AS NULLABLE "
        "FROM RDB$RELATION_CONSTRAINTS RC "
        "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
        "JOIN RDB$RELATION_FIELDS RF ON RF.RDB$RELATION_NAME = RC.RDB$RELATION_NAME "
        "AND RF.RDB$FIELD_NAME = S.RDB$FIELD_NAME "
        "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE RC.RDB$RELATION_NAME = " +
            literal(table) + " AND RC.RDB$CONSTRAINT_TYPE = '" + constraintType +
            "' ORDER BY RC.RDB$CONSTRAINT_NAME, S.RDB$FIELD_POSITION",
        [&](db::Query& r) {
            const std::string name = r.fieldText("C");
            if (keys.empty() || keys.back().name != name)
                keys.push_back({name, {}, true});
            keys.back().columns.push_back(r.fieldText("N"));
            if (r.fieldText("NULLABLE") == "1")
                keys.back().allNotNull = false;
        });
    return keys;
}

} // namespace

std::vector<std::string> captureKey(db::Connection& origin, const std::string& table) {
    if (!tableExists(origin, table))
        throw db::Failure("The origin has no table " + db::shownName(table));
    // A primary key's columns are NOT NULL whatever their declaration says.
    for (const KeyCandidate& k : keyCandidates(origin, table, "PRIMARY KEY"))
        return k.columns;
    // A unique constraint admits any number of rows whose key holds a null: such a key names
    // no single row.
    for (const KeyCandidate& k : keyCandidates(origin, table, "UNIQUE"))
        if (k.allNotNull)
            return k.columns;
    return {};
}

std::vector<std::string> keylessTables(db::Connection& origin,
                                       const std::vector<std::string>& tables) {
    std::vector<std::string> keyless;
    for (const std::string& t : tables)
        if (captureKey(origin, t).empty())
            keyless.push_back(t);
    return keyless;
}

} // namespace vessora::capture
