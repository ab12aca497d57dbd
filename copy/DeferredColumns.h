#pragma once

#include "Copy.h"
#include "WorkerLink.h"
#include "catalogue/CopyPlan.h"

#include <string>
#include <vector>

namespace vessora::copy {

/// The fields of a table's rows (its columns first) that the first pass inserts null: its
/// deferred columns, which break a foreign-key cycle or self-reference.
std::vector<unsigned> deferredFields(const catalogue::TableCopy& table);

/// The second pass: sets the deferred columns of every destination row, found by the table's
/// key, from the origin's rows that hold any of them, committing every `settings.commitEvery`
/// rows in a load that reserves the table. A stop asked for ends it with a Failure.
void setDeferred(const WorkerLink& link, const catalogue::TableCopy& table,
                 const CopySettings& settings, const StopRequest& stop);

} // namespace vessora::copy
