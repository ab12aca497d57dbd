#pragma once

#include "catalogue/CopyPlan.h"
#include "db/Bulk.h"
#include "db/Failure.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vessora::copy {

/// The column of `row` (the table's columns first) that the destination refuses: a null where
/// its column is NOT NULL (but a deferred column, set later), or a value that does not cast
/// to its column's type (asked of the destination server, value by value). Empty when none
/// is found (blobs and arrays are not tried).
std::string refusedColumn(db::Connection& destination, const catalogue::TableCopy& table,
                          const catalogue::Table& destinationTable, const db::Message& row);

/// "the row with key ID = 42" (its values as SQL literals, CODE = 'O''Brien', converted by the
/// origin server in `snapshot`), or "row N of the origin's order" of a table without a key,
/// `position` being N.
std::string rowName(db::Connection& origin, db::BulkTransaction& snapshot,
                    const catalogue::TableCopy& table, const std::vector<std::string>& key,
                    const db::Message& row, std::int64_t position);

/// The failure that stops the copy at a row the destination refused with `cause`: the table,
/// `column` when known, `row` (rowName()), the server's text and what to run to resume; with
/// the advice to defer the CHECKs when one refused the row and they were not deferred.
db::Failure stoppedAtRow(const db::Failure& cause, const std::string& table,
                         const std::string& column, const std::string& row,
                         const std::string& resumeCommand, bool checksDeferred);

} // namespace vessora::copy
