#pragma once

#include "catalogue/KeyConstraints.h"

#include <string>

namespace vessora::db {
class Connection;
}

namespace vessora::restore {

/// The first rows of its table that keep the key or foreign key `key` from being added back,
/// found by a query (the server's refusal names the index, not the values): "the key ID = 5 is
/// held by 2 rows" for a key, "the row with CUST = 42 refers to no row of "CUSTOMER"" for a
/// foreign key. Empty when the query finds none or cannot be made. A key's rows are those
/// whose columns are all set, as a foreign key's are: the server checks no other.
std::string firstViolation(db::Connection& connection, const catalogue::KeyConstraint& key);

/// What the restore says of a key the server refused as a duplicate when firstViolation()
/// finds no two rows alike: the server's index build refused sound rows, why it may, and what
/// to run to add the key back.
std::string noDuplicate(const catalogue::KeyConstraint& key);

} // namespace vessora::restore
