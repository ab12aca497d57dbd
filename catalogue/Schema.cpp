#include "Schema.h"

#include "db/Failure.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "prep/PhaseTable.h"

#include <string_view>

namespace vessora::catalogue {
namespace {

/// Runs `sql` and hands each row to `row`, which reads it through the query.
template <class RowFn> void forEachRow(db::Query& query, const std::string& sql, RowFn row) {
    query.setText(sql);
    query.open();
    for (std::size_t n = 0; n < query.rowCount(); ++n, query.next())
        row(query);
    query.close();
}

/// The table phase's FROM and WHERE clauses, from its " FROM " on.
std::string tableSelection() {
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
                   s.tables.emplace(t.name, std::move(t));
               });
}

void readColumns(db::Query& q, Schema& s) {
    forEachRow(
        q,
        "SELECT RF.RDB$RELATION_NAME AS T, RF.RDB$FIELD_NAME AS N, "
        "CASE WHEN F.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END AS C, "
        "CASE WHEN COALESCE(RF.RDB$NULL_FLAG, 0) = 0 AND COALESCE(F.RDB$NULL_FLAG, 0) = 0 THEN 1 "
        "ELSE 0 END AS NULLABLE, "
        "CASE WHEN F.RDB$DIMENSIONS IS NULL THEN 0 ELSE 1 END AS A, "
        "CASE WHEN RF.RDB$IDENTITY_TYPE IS NULL THEN '' ELSE RF.RDB$GENERATOR_NAME END AS G, "
        "CASE WHEN RF.RDB$DEFAULT_VALUE IS NULL AND F.RDB$DEFAULT_VALUE IS NULL THEN 0 ELSE 1 "
        "END AS DF "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION",
        [&](db::Query& r) {
            auto t = s.tables.find(r.fieldText("T"));
            if (t == s.tables.end())
                return;
            t->second.columns.push_back({r.fieldText("N"), r.fieldText("C") == "1",
                                         r.fieldText("NULLABLE") == "1", r.fieldText("A") == "1",
                                         r.fieldText("G"), r.fieldText("DF") == "1"});
        });
}

void readKeys(db::Query& q, Schema& s) {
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
                   if (keys.empty() || keys.back().name != name)
                       keys.push_back({name, r.fieldText("P"), {}});
                   keys.back().columns.push_back(r.fieldText("N"));
               });
}

void readTriggers(db::Query& q, Schema& s) {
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
    for (const std::string& name : names)
        forEachRow(
            q, "SELECT GEN_ID(" + prep::delimitedIdentifier(name) + ", 0) AS V FROM RDB$DATABASE",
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
    db::Transaction transaction(connection, db::Access::ReadOnly);
    db::Query query(connection, transaction);
    std::int64_t value = 0;
    forEachRow(query,
               "SELECT GEN_ID(" + prep::delimitedIdentifier(generator) +
                   ", 0) AS V FROM RDB$DATABASE",
               [&](db::Query& r) { value = std::stoll(r.fieldText("V")); });
    return value;
}

std::int64_t rowCount(db::Connection& connection, const std::string& table) {
    db::Transaction transaction(connection, db::Access::ReadOnly);
    db::Query query(connection, transaction);
    std::int64_t value = 0;
    forEachRow(query, "SELECT COUNT(*) AS V FROM " + prep::delimitedIdentifier(table),
               [&](db::Query& r) { value = std::stoll(r.fieldText("V")); });
    return value;
}

} // namespace vessora::catalogue
