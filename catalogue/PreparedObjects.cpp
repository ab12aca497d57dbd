/*
 * Reads the indexes and then the triggers that the preparation selects, by putting its own column
 * lists in front of the FROM and WHERE clauses cut from the catalogue queries of phases 0 and 1,
 * all through one Query in one read-only transaction. It also maps each ObjectKind to the ALTER
 * keywords of its statements and to the word that names it in messages.
 */
#include "PreparedObjects.h"

#include "CatalogueRows.h"
#include "db/Failure.h"
#include "prep/PhaseTable.h"

#include <string_view>

namespace vessora::catalogue {
namespace {

/// The FROM and WHERE clauses of a phase's catalogue query: everything from its " FROM ".
std::string_view selection(std::string_view catalogueQuery) {
    // The query is cut at the first " FROM ", so a phase's select list must not hold one; a query
    // with none throws db::Failure.
    const std::size_t from = catalogueQuery.find(" FROM ");
    if (from == std::string_view::npos)
        throw db::Failure("The catalogue query has no FROM clause");
    return catalogueQuery.substr(from);
}

/// The columns read for each kind, over the aliases of the phase's own FROM clause.
struct KindQuery {
    ObjectKind kind;
    std::size_t phase;
    std::string_view columns;
};

constexpr KindQuery kindQueries[] = {
    {ObjectKind::Index, 0,
     "SELECT I.RDB$INDEX_NAME AS OBJECT_NAME, I.RDB$RELATION_NAME AS TABLE_NAME, "
     "COALESCE(I.RDB$INDEX_INACTIVE, 0) AS INACTIVE"},
    {ObjectKind::Trigger, 1,
     "SELECT T.RDB$TRIGGER_NAME AS OBJECT_NAME, T.RDB$RELATION_NAME AS TABLE_NAME, "
     "COALESCE(T.RDB$TRIGGER_INACTIVE, 0) AS INACTIVE"},
};

} // namespace

std::vector<PreparedObject> readPreparedObjects(db::Connection& connection) {
    db::Transaction transaction(connection, db::Access::ReadOnly);
    db::Query query(connection, transaction);
    std::vector<PreparedObject> objects;
    for (const KindQuery& k : kindQueries) {
        const prep::Phase& phase = prep::phaseTable().at(k.phase);
        forEachRow(query, std::string(k.columns) + std::string(selection(phase.catalogueQuery)),
                   [&](const db::Query& r) {
                       // An object is active only when INACTIVE reads exactly 0; the COALESCE
                       // makes a NULL flag count as active.
                       objects.push_back({k.kind, r.fieldText("OBJECT_NAME"),
                                          r.fieldText("TABLE_NAME"),
                                          r.fieldText("INACTIVE") == "0"});
                   });
    }
    return objects;
}

bool preparationMissesName(const PreparedObject& object) {
    return !object.name.empty() && object.name.front() == ' ';
}

std::string alterKeywords(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::Index:
        return "ALTER INDEX";
    case ObjectKind::Trigger:
        return "ALTER TRIGGER";
    case ObjectKind::Constraint:
        break;
    case ObjectKind::ForcedWrites:
        return {};
    }
    return "ALTER TABLE";
}

std::string kindWord(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::Index:
        return "index";
    case ObjectKind::Trigger:
        return "trigger";
    case ObjectKind::Constraint:
        break;
    case ObjectKind::ForcedWrites:
        return "forced writes";
    }
    return "constraint";
}

} // namespace vessora::catalogue
