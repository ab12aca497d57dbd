#pragma once

#include "catalogue/CopyPlan.h"

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// Deletes the rows of every table of the plan, children first; references inside a cycle
/// are cleared before.
void truncateTables(const catalogue::CopyPlan& plan, db::Connection& destination);

/// Sets every sequence and identity generator of the plan in the destination to the origin's
/// value.
void setGenerators(const catalogue::CopyPlan& plan, db::Connection& origin,
                   db::Connection& destination);

} // namespace vessora::copy
