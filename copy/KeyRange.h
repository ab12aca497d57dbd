#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessora::copy {

/// The integer types a table's key may have for the table to be split into ranges of it. Only
/// integers of no scale: their order is the same on both sides whatever the collation, and a
/// bound is a number written into the statement as it is. An INT128 key is cut at bounds within
/// BIGINT's: the first range is open below and the last open above, so its keys beyond them
/// fall into those two.
enum class IntegerKind { SmallInt, Integer, BigInt, Int128 };

/// The word the state file writes for a kind ("smallint", "integer", "bigint", "int128"), and
/// back.
const char* kindWord(IntegerKind kind);
std::optional<IntegerKind> kindOfWord(std::string_view word);

/// The least and the greatest value of a kind; of an INT128, those of a bound.
std::int64_t leastOf(IntegerKind kind);
std::int64_t greatestOf(IntegerKind kind);

/// The rows of a split table whose key is at least `low` and below `high`; a bound that is
/// absent leaves that side open. Both absent: every row.
struct KeyRange {
    std::optional<std::int64_t> low;
    std::optional<std::int64_t> high;

    bool whole() const { return !low && !high; }
    bool operator==(const KeyRange&) const = default;
};

/// The range as a condition on `column`: "\"ID\" >= 5 AND \"ID\" < 10"; empty for the whole.
std::string rangeCondition(const std::string& column, const KeyRange& range);

} // namespace vessora::copy
