#pragma once

#include "WorkerLink.h"
#include "catalogue/CopyPlan.h"

#include <cstdint>
#include <string>

namespace vessora::copy {

/// Throws Failure naming the table, both counts and what to run (`resumeCommand` with
/// --truncate) unless the destination holds as many rows of `table` as the origin's snapshot
/// the copy read; returns them.
std::int64_t expectComplete(const WorkerLink& link, const catalogue::TableCopy& table,
                            const std::string& resumeCommand);

} // namespace vessora::copy
