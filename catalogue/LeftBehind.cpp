/*
 * Counts, on the origin, the rows of each table that the plan's destination lacks, in the plan's
 * order, and joins such counts into one line of text.
 */
#include "LeftBehind.h"

namespace vessora::catalogue {

std::vector<TableLeftBehind> tablesLeftBehind(const CopyPlan& plan, db::Connection& origin) {
    std::vector<TableLeftBehind> tables;
    for (const std::string& t : plan.destinationLacks)
        tables.push_back({t, rowCount(origin, t)});
    return tables;
}

std::string describe(const std::vector<TableLeftBehind>& tables) {
    std::string text;
    for (const TableLeftBehind& t : tables)
        text += (text.empty() ? "" : ", ") + t.table + " (" + std::to_string(t.rows) +
                (t.rows == 1 ? " row)" : " rows)");
    return text;
}

} // namespace vessora::catalogue
