/*
 * Names the integer kinds of a range key as words for the state text and reads them back, gives
 * each kind's least and greatest values, and writes a range as an SQL condition on its key column.
 * The low bound is inclusive and the high bound exclusive.
 */
#include "KeyRange.h"

#include "db/SqlText.h"

#include <limits>

namespace vessora::copy {

// Each kind needs its own word, because kindOfWord finds a kind by comparing against these.
const char* kindWord(IntegerKind kind) {
    switch (kind) {
    case IntegerKind::SmallInt:
        return "smallint";
    case IntegerKind::Integer:
        return "integer";
    case IntegerKind::BigInt:
        return "bigint";
    case IntegerKind::Int128:
        return "int128";
    }
    // Reached only for a value outside the enum's named ones.
    return "integer";
}

std::optional<IntegerKind> kindOfWord(std::string_view word) {
    for (const IntegerKind k :
         {IntegerKind::SmallInt, IntegerKind::Integer, IntegerKind::BigInt, IntegerKind::Int128})
        if (word == kindWord(k))
            return k;
    return std::nullopt;
}

std::int64_t leastOf(IntegerKind kind) {
    switch (kind) {
    case IntegerKind::SmallInt:
        return std::numeric_limits<std::int16_t>::min();
    case IntegerKind::Integer:
        return std::numeric_limits<std::int32_t>::min();
    case IntegerKind::BigInt:
    // Int128 shares the BIGINT limits, since the bounds are held as int64.
    case IntegerKind::Int128:
        break;
    }
    return std::numeric_limits<std::int64_t>::min();
}

std::int64_t greatestOf(IntegerKind kind) {
    switch (kind) {
    case IntegerKind::SmallInt:
        return std::numeric_limits<std::int16_t>::max();
    case IntegerKind::Integer:
        return std::numeric_limits<std::int32_t>::max();
    case IntegerKind::BigInt:
    case IntegerKind::Int128:
        break;
    }
    return std::numeric_limits<std::int64_t>::max();
}

// Low 10 and high 20 on column ID give ID >= 10 AND ID < 20, with the name as sqlName writes it.
// One missing bound drops its half, and a range open at both ends gives an empty string.
std::string rangeCondition(const std::string& column, const KeyRange& range) {
    std::string text;
    if (range.low)
        text = db::sqlName(column) + " >= " + std::to_string(*range.low);
    if (range.high)
        text += (text.empty() ? "" : " AND ") + db::sqlName(column) + " < " +
                std::to_string(*range.high);
    return text;
}

} // namespace vessora::copy
