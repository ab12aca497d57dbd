#pragma once

#include "CopyOrder.h"
#include "RangePlan.h"
#include "Schedule.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

class CopyState;

/// The units of the first pass over the tables of `order` (firstPassOrder()) that are not
/// `done`, each table whole or in ranges of its key (rangeKey() in the `destination` schema):
/// the ranges not done that a copy which stopped recorded in `state`, whatever the jobs now;
/// for a table not started that rangeCount() splits on `jobs` jobs, ranges of one width over
/// its key's span in the origin, recorded in `state` (the table started) before any row of them
/// moves. A table started whole goes on whole. `rows` holds the origin's rows of each table.
/// With no table waiting for another, the units largest first.
std::vector<CopyUnit> copyUnits(const std::vector<ScheduledTable>& order,
                                const catalogue::Schema& destination, CopyState& state,
                                const std::map<std::string, std::int64_t>& rows,
                                const std::set<std::string>& done, unsigned jobs,
                                const RangeSettings& settings, db::Connection& origin);

} // namespace vessora::copy
