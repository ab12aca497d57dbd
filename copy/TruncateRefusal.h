#pragma once

#include "catalogue/CopyPlan.h"

#include <optional>
#include <string>

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// Why --truncate may not empty the tables of `plan` on `dest`: rows of tables it does not fill
/// refer to them through a foreign key. Whatever the key's rule, emptying would reach rows the
/// copy never writes back: CASCADE deletes them, SET NULL and SET DEFAULT change them, NO ACTION
/// and RESTRICT stop the deletion part way, after other tables were emptied. A row counts when
/// every column of its key is set (one with a null column refers to no row). Names each such
/// table with its constraint, the table it refers to and the rule; nothing when no row refers.
std::optional<std::string> truncateRefusal(const catalogue::CopyPlan& plan, db::Connection& dest);

} // namespace vessora::copy
