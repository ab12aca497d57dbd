#pragma once

#include "Copy.h"
#include "CopyState.h"
#include "KeyRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// The key a table is split by: its one column, of an integer kind on both sides.
struct RangeKey {
    std::string column;
    IntegerKind kind = IntegerKind::Integer;
};

/// The key `table` may be split by: the copied key (copiedKey()), when it is a single column of
/// an integer kind of no scale in the destination (`destination`) and, when its type differs
/// there, in the origin; nothing otherwise (the table is copied whole).
std::optional<RangeKey> rangeKey(const catalogue::TableCopy& table,
                                 const catalogue::Table& destination);

/// How many ranges a table of `rows` origin rows is split into, when the first pass has
/// `rowsLeft` rows to copy in all (this table's among them) on `jobs` jobs: as many as it holds
/// shares of rowsLeft / jobs, rounded up and at most `jobs`, when it holds more than one share
/// (a job copying it whole would still run while the others idle) and at least
/// settings.minimumRows; else 1, the table whole.
unsigned rangeCount(std::int64_t rows, std::int64_t rowsLeft, unsigned jobs,
                    const RangeSettings& settings);

/// `count` ranges of keys of one width from `least` to `greatest` (fewer when the keys between
/// are fewer): the first open below and the last open above, so that a key outside the two,
/// one the origin gained since, still falls into one of them.
std::vector<KeyRange> evenRanges(std::int64_t least, std::int64_t greatest, unsigned count);

/// The least and the greatest key `column` of `table` in the origin, read in a snapshot of its
/// own, an INT128's brought within BIGINT's; nothing when the table holds no row with a key.
std::optional<std::pair<std::int64_t, std::int64_t>>
keySpan(db::Connection& origin, const std::string& table, const RangeKey& key);

/// Ranges recorded in the state that this copy cannot use, and the state file's line that shows
/// it.
struct RangeMisfit {
    int line = 0;
    std::string why;
};

/// Why the ranges recorded for a table (ordered, adjacent and the first open below, as the
/// state reads them) do not fit a copy that would split it by `key`: the table has no such key
/// now, its kind is not the one the ranges were cut for, the last range does not reach the
/// greatest key, or every range is done (a table whose last range is done is finished, and
/// its ranges gone). Nothing when they fit; the number of jobs has no say.
std::optional<RangeMisfit> rangesMisfit(const TableRanges& recorded,
                                        const std::optional<RangeKey>& key);

} // namespace vessora::copy
