/*
 * Builds a Schema from the system tables in one read-only transaction: the tables that the
 * preparation's table phase selects, then their columns, primary keys, foreign keys and active
 * triggers, then the user sequences with their values. Tables must come first, since every later
 * reader looks its rows up by table name and skips rows of tables outside the map. generatorValue
 * and rowCount each run one query on a connection.
 */
#include "Schema.h"

#include "CatalogueRows.h"
#include "db/Failure.h"
#include "db/SqlText.h"
#include "prep/PhaseTable.h"

#include <string_view>
#include <tuple>

namespace vessora::catalogue {
namespace {

/// The table phase's FROM and WHERE clauses, from its " FROM " on.
std::string tableSelection() {
    // Phase 2's FROM and WHERE clauses are reused, so the tables read are the ones that phase
    // walks.
    const std::string_view q = prep::phaseTable().at(2).catalogueQuery;
    return std::string(q.substr(q.find(" FROM ")));
}

void readTables(db::Query& q, Schema& s) {
    forEachRow(q,
               "SELECT RDB$RELATION_NAME AS N, COALESCE(RDB$RELATION_TYPE, 0) AS K, "
               "CASE WHEN RDB$EXTERNAL_FILE IS NULL THEN 0 ELSE 1 END AS E" +
                   tableSelection(),
               [&](db::Query& r) {
                   Table t;
                   t.name = r.fieldText("N");
                   const std::string kind = r.fieldText("K");
                   // Relation types 4 and 5: global temporary, preserving or deleting rows.
                   t.kind = r.fieldText("E") == "1"        ? TableKind::External
                            : (kind == "4" || kind == "5") ? TableKind::GlobalTemporary
                                                           : TableKind::Persistent;
                   // A name already in the map keeps its first table, since emplace does not
                   // replace.
                   s.tables.emplace(t.name, std::move(t));
               });
}

/// The array columns' element descriptions, by field source; their bounds come after.
using ArraySources = std::map<std::string, db::ArrayDescription>;

// std::stoi and std::stoul throw on text that is not a number, which is why the query COALESCEs
// every numeric field but FT to 0.
db::FieldType fieldTypeOf(const db::Query& r) {
    db::FieldType t;
    t.type = std::stoi(r.fieldText("FT"));
    t.subType = std::stoi(r.fieldText("FST"));
    t.precision = std::stoi(r.fieldText("FP"));
    t.scale = std::stoi(r.fieldText("FS"));
    t.length = static_cast<unsigned>(std::stoul(r.fieldText("FL")));
    t.characters = static_cast<unsigned>(std::stoul(r.fieldText("FC")));
    t.charSet = std::stoi(r.fieldText("CS"));
    t.charSetName = r.fieldText("CSN");
    return t;
}

void readColumns(db::Query& q, Schema& s) {
    ArraySources arrays;
    // Each array column by its table and place, with its field source.
    std::vector<std::tuple<Table*, std::size_t, std::string>> arrayColumns;
    // Rows come by table then field position, so columns are appended in position order; NULLABLE
    // is 1 only when neither the column nor its domain is NOT NULL, and G names a generator only
    // for an identity column.
    forEachRow(
        q,
        "SELECT RF.RDB$RELATION_NAME AS T, RF.RDB$FIELD_NAME AS N, F.RDB$FIELD_NAME AS S, "
        "CASE WHEN F.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END AS C, "
        "CASE WHEN COALESCE(RF.RDB$NULL_FLAG, 0) = 0 AND COALESCE(F.RDB$NULL_FLAG, 0) = 0 THEN 1 "
        "ELSE 0 END AS NULLABLE, "
        "CASE WHEN F.RDB$DIMENSIONS IS NULL THEN 0 ELSE 1 END AS A, "
        "F.RDB$FIELD_TYPE AS FT, COALESCE(F.RDB$FIELD_SUB_TYPE, 0) AS FST, "
        "COALESCE(F.RDB$FIELD_PRECISION, 0) AS FP, COALESCE(F.RDB$FIELD_SCALE, 0) AS FS, "
        "COALESCE(F.RDB$FIELD_LENGTH, 0) AS FL, COALESCE(F.RDB$CHARACTER_LENGTH, 0) AS FC, "
        "COALESCE(F.RDB$CHARACTER_SET_ID, 0) AS CS, TRIM(CS.RDB$CHARACTER_SET_NAME) AS CSN, "
        "CASE WHEN RF.RDB$IDENTITY_TYPE IS NULL THEN '' ELSE RF.RDB$GENERATOR_NAME END AS G, "
        "CASE WHEN RF.RDB$DEFAULT_VALUE IS NULL AND F.RDB$DEFAULT_VALUE IS NULL THEN 0 ELSE 1 "
        "END AS DF "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
        "ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION",
        [&](db::Query& r) {
            // Columns of tables outside the selection are dropped.
            auto t = s.tables.find(r.fieldText("T"));
            if (t == s.tables.end())
                return;
            const db::FieldType type = fieldTypeOf(r);
            if (r.fieldText("A") == "1") {
                db::ArrayDescription element;
                // Only the FieldType part is copied; the bounds stay empty until the dimensions
                // query fills them.
                static_cast<db::FieldType&>(element) = type;
                arrays.emplace(r.fieldText("S"), std::move(element));
                // The size taken before the push_back below is this column's place, and the Table
                // pointer stays valid because std::map never moves its elements.
                arrayColumns.emplace_back(&t->second, t->second.columns.size(), r.fieldText("S"));
            }
            t->second.columns.push_back({r.fieldText("N"), r.fieldText("C") == "1",
                                         r.fieldText("NULLABLE") == "1", std::nullopt,
                                         r.fieldText("G"), r.fieldText("DF") == "1", type});
        });
    if (arrays.empty())
        return;
    forEachRow(q,
               "SELECT RDB$FIELD_NAME AS S, RDB$LOWER_BOUND AS L, RDB$UPPER_BOUND AS U "
               "FROM RDB$FIELD_DIMENSIONS ORDER BY RDB$FIELD_NAME, RDB$DIMENSION",
               [&](db::Query& r) {
                   // Bounds of sources that no selected column uses are ignored; ordering by
                   // dimension appends them in order, so a one-dimension element declared [1:10]
                   // gets the single pair {1, 10}.
                   if (auto a = arrays.find(r.fieldText("S")); a != arrays.end())
                       a->second.bounds.push_back(
                           {std::stoi(r.fieldText("L")), std::stoi(r.fieldText("U"))});
               });
    // at() cannot miss, since each source in arrayColumns was put into arrays; the description
    // with all its bounds is copied into each of its columns.
    for (auto& [table, column, source] : arrayColumns)
        table->columns[column].array = arrays.at(source);
}

void readKeys(db::Query& q, Schema& s) {
    // Segment order makes primaryKey list the key's columns in index order.
    forEachRow(q,
               "SELECT RC.RDB$RELATION_NAME AS T, S.RDB$FIELD_NAME AS N "
               "FROM RDB$RELATION_CONSTRAINTS RC "
               "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
               "WHERE RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
               "ORDER BY RC.RDB$RELATION_NAME, S.RDB$FIELD_POSITION",
               [&](db::Query& r) {
                   if (auto t = s.tables.find(r.fieldText("T")); t != s.tables.end())
                       t->second.primaryKey.push_back(r.fieldText("N"));
               });
    // REF joins each foreign key to the constraint it refers to, whose own row P names the parent
    // table.
    forEachRow(q,
               "SELECT RC.RDB$CONSTRAINT_NAME AS C, RC.RDB$RELATION_NAME AS T, "
               "P.RDB$RELATION_NAME AS P, S.RDB$FIELD_NAME AS N "
               "FROM RDB$RELATION_CONSTRAINTS RC "
               "JOIN RDB$REF_CONSTRAINTS REF ON REF.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
               "JOIN RDB$RELATION_CONSTRAINTS P ON P.RDB$CONSTRAINT_NAME = REF.RDB$CONST_NAME_UQ "
               "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
               "WHERE RC.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' "
               "ORDER BY RC.RDB$RELATION_NAME, RC.RDB$CONSTRAINT_NAME, S.RDB$FIELD_POSITION",
               [&](db::Query& r) {
                   auto t = s.tables.find(r.fieldText("T"));
                   if (t == s.tables.end())
                       return;
                   auto& keys = t->second.foreignKeys;
                   const std::string name = r.fieldText("C");
                   // The ORDER BY keeps one constraint's rows together, so a new key starts
                   // whenever the name changes: two rows for FK_A then one for FK_B give two keys
                   // of two and one columns.
                   if (keys.empty() || keys.back().name != name)
                       keys.push_back({name, r.fieldText("P"), {}});
                   keys.back().columns.push_back(r.fieldText("N"));
               });
}

void readTriggers(db::Query& q, Schema& s) {
    // Triggers of no table are filtered out here, and only active, non-system ones count.
    forEachRow(q,
               "SELECT RDB$RELATION_NAME AS T, RDB$TRIGGER_NAME AS N FROM RDB$TRIGGERS "
               "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0 "
               "AND RDB$RELATION_NAME IS NOT NULL ORDER BY RDB$TRIGGER_NAME",
               [&](db::Query& r) {
                   if (auto t = s.tables.find(r.fieldText("T")); t != s.tables.end())
                       t->second.activeTriggers.push_back(r.fieldText("N"));
               });
}

void readSequences(db::Query& q, Schema& s) {
    std::vector<std::string> names;
    forEachRow(q,
               "SELECT RDB$GENERATOR_NAME AS N FROM RDB$GENERATORS "
               "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
               [&](db::Query& r) { names.push_back(r.fieldText("N")); });
    // All names are read before any GEN_ID query reuses q; GEN_ID with an increment of 0 reads the
    // value without changing it.
    for (const std::string& name : names)
        forEachRow(q, "SELECT GEN_ID(" + db::sqlName(name) + ", 0) AS V FROM RDB$DATABASE",
                   [&](db::Query& r) { s.sequences[name] = std::stoll(r.fieldText("V")); });
}

} // namespace

const Column* Table::column(const std::string& n) const {
    for (const Column& c : columns)
        if (c.name == n)
            return &c;
    return nullptr;
}

Schema readSchema(db::Connection& connection) {
    db::Transaction transaction(connection, db::Access::ReadOnly);
    db::Query query(connection, transaction);
    Schema s;
    readTables(query, s);
    readColumns(query, s);
    readKeys(query, s);
    readTriggers(query, s);
    readSequences(query, s);
    return s;
}

std::int64_t generatorValue(db::Connection& connection, const std::string& generator) {
    std::int64_t value = 0;
    // value stays 0 when no row comes back.
    forEachRow(connection,
               "SELECT GEN_ID(" + db::sqlName(generator) + ", 0) AS V FROM RDB$DATABASE",
               [&](db::Query& r) { value = std::stoll(r.fieldText("V")); });
    return value;
}

std::int64_t rowCount(db::Connection& connection, const std::string& table) {
    std::int64_t value = 0;
    forEachRow(connection, "SELECT COUNT(*) AS V FROM " + db::sqlName(table),
               [&](db::Query& r) { value = std::stoll(r.fieldText("V")); });
    return value;
}

} // namespace vessora::catalogue
