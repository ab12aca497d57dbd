#pragma once

#include "catalogue/CopyPlan.h"
#include "catalogue/KeyConstraints.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vessora::copy {

/// A table of the first pass and the tables it must wait for.
struct ScheduledTable {
    const catalogue::TableCopy* table = nullptr;
    std::vector<std::string> after;
};

/// The order in which the first pass offers the tables of `plan` to its jobs. A table waits
/// only for those of its parents (`TableCopy::after`) that a foreign key of it still in force
/// on the destination refers to (`inForce`: the destination's keys as its catalogue reads
/// now): a row needs its parent's row only while the server checks the reference. With every
/// such foreign key dropped for the load no table waits, and the largest by the origin's
/// `rows` come first, so that the longest copy does not start last and leave a job idle at
/// the end; ties, and every table while any waits, keep the plan's order.
std::vector<ScheduledTable> firstPassOrder(const catalogue::CopyPlan& plan,
                                           const std::vector<catalogue::KeyConstraint>& inForce,
                                           const std::map<std::string, std::int64_t>& rows);

} // namespace vessora::copy
