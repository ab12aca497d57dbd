#pragma once

#include "CopyPlan.h"
#include "PreparedObjects.h"

#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::catalogue {

/// The least value a 64-bit integer column stores, -9223372036854775808 (at a scale, its
/// digits with the point moved: -92233720368547758.08 in a NUMERIC(18,2)). The server's
/// index (Firebird 3.0.11 and 4.0.5 alike; INT128 is not affected) keeps it under the key of 0: a
/// unique index over both is refused as a duplicate when it is built (ADD PRIMARY KEY, ADD UNIQUE,
/// CREATE UNIQUE INDEX, ALTER INDEX ACTIVE), though the same rows are taken one by one while the
/// index is active, and a search through any index of the column looks for it where 0 is (a range
/// below 0 misses it).
std::string int64MinimumLiteral(int scale);

/// A destination key (PRIMARY KEY or UNIQUE constraint, kind Constraint) or unique index of
/// no constraint (kind Index) over a column stored as a 64-bit integer whose rows in the
/// origin hold int64MinimumLiteral(): the server cannot build it over what the copy brings.
struct KeyOverMinimum {
    ObjectKind kind = ObjectKind::Constraint;
    std::string table;
    /// The constraint's name, or the index's.
    std::string name;
    std::string column;
    /// The column's scale: the minimum it holds is int64MinimumLiteral(scale).
    int scale = 0;
    /// Whether the index is active now.
    bool active = true;

    bool operator==(const KeyOverMinimum&) const = default;
};

/// Which of them keysOverInt64Minimum() looks for: the keys and the unique indexes, or the
/// unique indexes of no constraint alone (those the preparation sets inactive).
enum class MinimumScope { KeysAndIndexes, IndexesOnly };

/// Every such key and unique index of the tables `plan` fills, by table, name and column. The
/// destination's catalogue gives the columns; the origin is read with one query a table that
/// reads every row, as its own index of the column would misplace the value, and only for a
/// table that has such a column in `scope`.
std::vector<KeyOverMinimum> keysOverInt64Minimum(const CopyPlan& plan, db::Connection& origin,
                                                 db::Connection& destination,
                                                 MinimumScope scope = MinimumScope::KeysAndIndexes);

/// Whether `name` of `table` is a constraint (kind Constraint) or an index among `keys`.
bool holdsMinimum(const std::vector<KeyOverMinimum>& keys, ObjectKind kind,
                  const std::string& table, const std::string& name);

} // namespace vessora::catalogue
