/*
 * Reads the destination's user indexes, triggers and constraints, and its relation names, all
 * through one read-only transaction and one query reused for each read.
 */
#include "CatalogueState.h"

#include "db/Query.h"
#include "db/Transaction.h"

namespace vessora::restore {

CatalogueState readState(db::Connection& connection) {
    db::Transaction transaction(connection, db::Access::ReadOnly);
    db::Query query(connection, transaction);
    CatalogueState state;
    auto read = [&](const char* sql, std::map<std::string, Present>& into) {
        query.setText(sql);
        query.open();
        for (std::size_t n = 0; n < query.rowCount(); ++n, query.next())
            into[query.fieldText("N")] = {query.fieldText("T"), query.fieldText("I") == "0"};
        query.close();
    };
    read("SELECT RDB$INDEX_NAME AS N, RDB$RELATION_NAME AS T, COALESCE(RDB$INDEX_INACTIVE, 0) "
         "AS I FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
         state.indexes);
    read("SELECT RDB$TRIGGER_NAME AS N, RDB$RELATION_NAME AS T, COALESCE(RDB$TRIGGER_INACTIVE, "
         "0) AS I FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
         state.triggers);
    read("SELECT RDB$CONSTRAINT_NAME AS N, RDB$RELATION_NAME AS T, 0 AS I "
         "FROM RDB$RELATION_CONSTRAINTS",
         state.constraints);
    // No filter on this read: views and system relations land in tables as well.
    query.setText("SELECT RDB$RELATION_NAME AS N FROM RDB$RELATIONS");
    query.open();
    for (std::size_t n = 0; n < query.rowCount(); ++n, query.next())
        state.tables.insert(query.fieldText("N"));
    query.close();
    return state;
}

} // namespace vessora::restore
