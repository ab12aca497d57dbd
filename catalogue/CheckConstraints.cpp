/*
 * Reads the CHECK constraints of the user tables and extracts their conditions.
 * readCheckConstraints joins each constraint to its trigger source and keeps a single row per
 * constraint out of the two trigger rows. checkCondition works on the text alone and strips the
 * leading keyword.
 */
#include "CheckConstraints.h"

#include "CatalogueRows.h"
#include "db/Ascii.h"

namespace vessora::catalogue {

std::vector<CheckConstraint> readCheckConstraints(db::Connection& connection) {
    std::vector<CheckConstraint> checks;
    // RDB$TRIGGER_SOURCE is a text blob, which the query reads as text only through a cast.
    forEachRow(connection,
               "SELECT RC.RDB$CONSTRAINT_NAME AS N, RC.RDB$RELATION_NAME AS T, "
               "CAST(TR.RDB$TRIGGER_SOURCE AS VARCHAR(10000) CHARACTER SET UNICODE_FSS) AS S "
               "FROM RDB$RELATION_CONSTRAINTS RC "
               "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RC.RDB$RELATION_NAME "
               "JOIN RDB$CHECK_CONSTRAINTS CC ON CC.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
               "JOIN RDB$TRIGGERS TR ON TR.RDB$TRIGGER_NAME = CC.RDB$TRIGGER_NAME "
               "WHERE RC.RDB$CONSTRAINT_TYPE = 'CHECK' AND COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 "
               "ORDER BY RC.RDB$RELATION_NAME, RC.RDB$CONSTRAINT_NAME, TR.RDB$TRIGGER_TYPE",
               [&](const db::Query& r) {
                   // The ORDER BY makes a constraint's trigger rows adjacent, so comparing with
                   // the last entry suffices; the row of the lowest trigger type is kept.
                   CheckConstraint c{r.fieldText("N"), r.fieldText("T"), r.fieldText("S")};
                   // The second trigger of the same constraint holds the same source.
                   if (checks.empty() || checks.back().name != c.name ||
                       checks.back().table != c.table)
                       checks.push_back(std::move(c));
               });
    return checks;
}

// The match ignores case and leading white space, and keeps what follows: "  check (V > 0)" gives
// " (V > 0)" with its leading blank. A source that is empty, all blank or shorter than the keyword
// comes back unchanged.
std::string checkCondition(const std::string& source) {
    constexpr std::string_view keyword = "CHECK";
    const std::size_t start = source.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || source.size() - start < keyword.size() ||
        !db::sameIgnoringCase(std::string_view(source).substr(start, keyword.size()), keyword))
        return source;
    return source.substr(start + keyword.size());
}

} // namespace vessora::catalogue
