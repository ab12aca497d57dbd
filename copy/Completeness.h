#pragma once

#include "Copy.h"
#include "WorkerLink.h"
#include "catalogue/CopyPlan.h"

#include <cstdint>
#include <string>

namespace vessora::copy {

/// Throws Failure naming the table, both counts, what they show and what to run
/// (`resumeCommand` with --truncate, and --jobs 1 when the destination holds fewer) unless
/// the destination holds as many rows of `table` as the origin's snapshot the copy read;
/// returns them. `resumed`: the copy went on from a stopped run's rows, which the origin may
/// have deleted since.
std::int64_t expectComplete(const WorkerLink& link, const catalogue::TableCopy& table, bool resumed,
                            const CopySettings& settings);

} // namespace vessora::copy
