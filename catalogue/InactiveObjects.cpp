/*
 * Reads the user indexes and triggers of a database with their active flags, then sets each
 * inactive object of the destination against the origin's object of the same kind and name.
 * readInactiveObjects reads both connections through readUserObjects and hands the two lists to
 * inactiveObjects. originWord gives the word for what the origin holds.
 */
#include "InactiveObjects.h"

#include "CatalogueRows.h"

#include <algorithm>

namespace vessora::catalogue {

std::vector<PreparedObject> readUserObjects(db::Connection& connection) {
    struct KindQuery {
        ObjectKind kind;
        const char* sql;
    };
    // Indexes come first and then triggers, each in name order. The trigger query does not filter
    // on RDB$RELATION_NAME, so triggers that belong to no table are read too.
    static constexpr KindQuery queries[] = {
        {ObjectKind::Index,
         "SELECT RDB$INDEX_NAME AS OBJECT_NAME, RDB$RELATION_NAME AS TABLE_NAME, "
         "COALESCE(RDB$INDEX_INACTIVE, 0) AS INACTIVE FROM RDB$INDICES "
         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY RDB$INDEX_NAME"},
        {ObjectKind::Trigger,
         "SELECT RDB$TRIGGER_NAME AS OBJECT_NAME, RDB$RELATION_NAME AS TABLE_NAME, "
         "COALESCE(RDB$TRIGGER_INACTIVE, 0) AS INACTIVE FROM RDB$TRIGGERS "
         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY RDB$TRIGGER_NAME"},
    };
    // A single read-only transaction and query serve both kinds, and forEachRow runs each
    // statement through that one query.
    db::Transaction transaction(connection, db::Access::ReadOnly);
    db::Query query(connection, transaction);
    std::vector<PreparedObject> objects;
    for (const KindQuery& k : queries)
        forEachRow(query, k.sql, [&](const db::Query& r) {
            // INACTIVE is coalesced to 0, so a null flag reads as active; any other value counts
            // as inactive.
            objects.push_back({k.kind, r.fieldText("OBJECT_NAME"), r.fieldText("TABLE_NAME"),
                               r.fieldText("INACTIVE") == "0"});
        });
    return objects;
}

std::vector<InactiveObject> inactiveObjects(const std::vector<PreparedObject>& origin,
                                            const std::vector<PreparedObject>& destination) {
    std::vector<InactiveObject> inactive;
    for (const PreparedObject& d : destination) {
        if (d.active)
            continue;
        // Objects match on kind and name only, so an index and a trigger of the same name never
        // pair up. Each inactive object scans the whole origin list.
        const auto same = std::find_if(origin.begin(), origin.end(), [&](const PreparedObject& o) {
            return o.kind == d.kind && o.name == d.name;
        });
        // For example, a destination index that is inactive, with an origin index of that name
        // that is active, gives Active, which toReactivate() reports as true.
        const InOrigin there = same == origin.end() ? InOrigin::Missing
                               : same->active       ? InOrigin::Active
                                                    : InOrigin::Inactive;
        inactive.push_back({d, there});
    }
    return inactive;
}

std::vector<InactiveObject> readInactiveObjects(db::Connection& origin,
                                                db::Connection& destination) {
    return inactiveObjects(readUserObjects(origin), readUserObjects(destination));
}

std::string originWord(InOrigin origin) {
    switch (origin) {
    case InOrigin::Active:
        return "active";
    case InOrigin::Inactive:
        return "inactive";
    case InOrigin::Missing:
        // Missing leaves the switch and returns "none", as does any value outside the enum.
        break;
    }
    return "none";
}

} // namespace vessora::catalogue
