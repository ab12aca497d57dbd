#include "KeyRange.h"

#include "ResumePoint.h"
#include "db/SqlText.h"

#include <algorithm>
#include <limits>

namespace vessora::copy {
namespace {

std::optional<IntegerKind> kindOf(const db::FieldType& type) {
    if (type.scale != 0)
        return std::nullopt;
    switch (type.type) {
    case db::columnType::smallInt:
        return IntegerKind::SmallInt;
    case db::columnType::integer:
        return IntegerKind::Integer;
    case db::columnType::bigInt:
        return IntegerKind::BigInt;
    default:
        return std::nullopt;
    }
}

} // namespace

const char* kindWord(IntegerKind kind) {
    switch (kind) {
    case IntegerKind::SmallInt:
        return "smallint";
    case IntegerKind::Integer:
        return "integer";
    case IntegerKind::BigInt:
        return "bigint";
    }
    return "integer";
}

std::optional<IntegerKind> kindOfWord(std::string_view word) {
    for (const IntegerKind k : {IntegerKind::SmallInt, IntegerKind::Integer, IntegerKind::BigInt})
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
        break;
    }
    return std::numeric_limits<std::int64_t>::max();
}

std::optional<RangeKey> rangeKey(const catalogue::TableCopy& table,
                                 const catalogue::Table& destination) {
    const std::vector<std::string> key = copiedKey(table);
    if (key.size() != 1)
        return std::nullopt;
    const catalogue::Column* column = destination.column(key.front());
    if (!column)
        return std::nullopt;
    const std::optional<IntegerKind> kind = kindOf(column->type);
    const auto changed =
        std::find_if(table.typeChanges.begin(), table.typeChanges.end(),
                     [&](const catalogue::TableCopy::TypeChange& c) { return c.column == key[0]; });
    // The origin's values are read and compared there: its type too must be an integer.
    if (!kind || (changed != table.typeChanges.end() && !kindOf(changed->origin)))
        return std::nullopt;
    return RangeKey{key.front(), *kind};
}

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
