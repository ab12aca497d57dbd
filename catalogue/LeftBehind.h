#pragma once

#include "CopyPlan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::catalogue {

/// An origin table that the destination lacks, and the rows it holds: rows the copy leaves
/// behind.
struct TableLeftBehind {
    std::string table;
    std::int64_t rows = 0;
};

/// The plan's origin tables that the destination lacks, each with its rows counted on
/// `origin` now.
std::vector<TableLeftBehind> tablesLeftBehind(const CopyPlan& plan, db::Connection& origin);

/// "T (1000 rows), U (1 row)".
std::string describe(const std::vector<TableLeftBehind>& tables);

} // namespace vessora::catalogue
