/*
 * Reads the Firebird system tables for the capture: whether a table or one of the capture's four
 * object kinds exists, and the stored types of chosen columns. Every read goes through
 * catalogue::forEachRow, so each runs in a read-only transaction of its own. Names reach the SQL
 * as string literals built by literal(), spliced into the text rather than bound as parameters.
 * anyRow turns a query into a yes or no by whether it returned a row.
 */
#include "CatalogueReads.h"

#include "catalogue/CatalogueRows.h"
#include "db/Failure.h"
#include "db/SqlText.h"

#include <map>

namespace vessora::capture {

// Quotes are doubled one by one, so O'Neil becomes 'O''Neil'; an empty text gives the two-quote
// literal ''.
std::string literal(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

namespace {

// The callback ignores the row's content: only whether at least one row arrived decides the
// result.
bool anyRow(db::Connection& origin, const std::string& sql) {
    bool found = false;
    catalogue::forEachRow(origin, sql, [&](db::Query&) { found = true; });
    return found;
}

} // namespace

bool tableExists(db::Connection& origin, const std::string& table) {
    return anyRow(origin,
                  "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = " + literal(table));
}

// The kind must match one of the four uppercase words exactly; any other text throws, so
// removeCapture stops on a capture file that names another kind.
bool objectExists(db::Connection& origin, const std::string& kind, const std::string& name) {
    const std::string n = literal(name);
    if (kind == "SEQUENCE")
        return anyRow(origin, "SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = " + n);
    if (kind == "TABLE")
        return tableExists(origin, name);
    if (kind == "INDEX")
        return anyRow(origin, "SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = " + n);
    if (kind == "TRIGGER")
        return anyRow(origin, "SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = " + n);
    throw db::Failure("Unknown kind of capture object \"" + kind + "\"");
}

// Reads every column of the table once into a map by name, then picks the requested ones in the
// caller's order. The join goes through RDB$FIELD_SOURCE so the attributes are those of the
// underlying field. COALESCE gives 0 for an attribute the catalogue leaves null, so the std::stoi
// and std::stoul calls below always get digits.
std::vector<db::FieldType> columnTypes(db::Connection& origin, const std::string& table,
                                       const std::vector<std::string>& columns) {
    std::map<std::string, db::FieldType> byName;
    catalogue::forEachRow(
        origin,
        "SELECT RF.RDB$FIELD_NAME AS N, F.RDB$FIELD_TYPE AS FT, "
        "COALESCE(F.RDB$FIELD_SUB_TYPE, 0) AS FST, COALESCE(F.RDB$FIELD_PRECISION, 0) AS FP, "
        "COALESCE(F.RDB$FIELD_SCALE, 0) AS FS, COALESCE(F.RDB$FIELD_LENGTH, 0) AS FL, "
        "COALESCE(F.RDB$CHARACTER_LENGTH, 0) AS FC, COALESCE(F.RDB$CHARACTER_SET_ID, 0) AS CS, "
        "TRIM(CS.RDB$CHARACTER_SET_NAME) AS CSN "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
        "WHERE RF.RDB$RELATION_NAME = " +
            literal(table),
        [&](db::Query& r) {
            db::FieldType t;
            t.type = std::stoi(r.fieldText("FT"));
            t.subType = std::stoi(r.fieldText("FST"));
            t.precision = std::stoi(r.fieldText("FP"));
            t.scale = std::stoi(r.fieldText("FS"));
            t.length = static_cast<unsigned>(std::stoul(r.fieldText("FL")));
            t.characters = static_cast<unsigned>(std::stoul(r.fieldText("FC")));
            t.charSet = std::stoi(r.fieldText("CS"));
            t.charSetName = r.fieldText("CSN");
            // Column names are unique within a relation, so emplace never meets a duplicate here.
            byName.emplace(r.fieldText("N"), t);
        });
    std::vector<db::FieldType> types;
    for (const std::string& c : columns) {
        const auto t = byName.find(c);
        // A column recorded earlier but now absent means the table changed, and the read is
        // refused rather than returning fewer types.
        if (t == byName.end())
            throw db::Failure("The origin's table " + db::shownName(table) + " has no column " +
                              db::shownName(c) + " any more");
        types.push_back(t->second);
    }
    return types;
}

} // namespace vessora::capture
