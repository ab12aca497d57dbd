#include "DatabaseTriggers.h"

#include "CatalogueRows.h"

namespace vessora::catalogue {
namespace {

/// The bits of RDB$TRIGGER_TYPE that tell a database trigger (0x2000, with the event in the
/// low bits) and a DDL trigger (0x4000, with its statements in the others) from a table's.
constexpr long long kindMask = 0x6000;
constexpr long long databaseKind = 0x2000;
constexpr long long ddlKind = 0x4000;

} // namespace

std::string databaseTriggerEvent(long long type) {
    if ((type & kindMask) == ddlKind)
        return "ON DDL";
    if ((type & kindMask) != databaseKind)
        return {};
    switch (type & ~kindMask) {
    case 0:
        return "ON CONNECT";
    case 1:
        return "ON DISCONNECT";
    case 2:
        return "ON TRANSACTION START";
    case 3:
        return "ON TRANSACTION COMMIT";
    case 4:
        return "ON TRANSACTION ROLLBACK";
    default:
        return "ON EVENT " + std::to_string(type & ~kindMask);
    }
}

std::vector<DatabaseTrigger> readDatabaseTriggers(db::Connection& connection) {
    std::vector<DatabaseTrigger> triggers;
    forEachRow(
        connection,
        "SELECT TRIM(TRAILING FROM RDB$TRIGGER_NAME) AS NAME, RDB$TRIGGER_TYPE AS KIND, "
        "COALESCE(RDB$TRIGGER_INACTIVE, 0) AS INACTIVE FROM RDB$TRIGGERS "
        "WHERE RDB$RELATION_NAME IS NULL AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "ORDER BY RDB$TRIGGER_NAME",
        [&](db::Query& r) {
            const std::string event = databaseTriggerEvent(std::stoll(r.fieldText("KIND")));
            if (!event.empty())
                triggers.push_back({r.fieldText("NAME"), event, r.fieldText("INACTIVE") == "0"});
        });
    return triggers;
}

} // namespace vessora::catalogue
