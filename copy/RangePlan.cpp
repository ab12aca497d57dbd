/*
 * Plans how a table is cut into key ranges for parallel jobs, and checks ranges recorded earlier
 * against the table as it is now. rangeKey() decides whether there is a single integer key column
 * to split by. rangeCount() decides how many ranges the table's share of the work warrants.
 * keySpan() reads the key's least and greatest values from the origin, and evenRanges() cuts that
 * span into ranges of equal width. rangesMisfit() says why recorded ranges cannot be resumed.
 */
#include "RangePlan.h"

#include "ResumePoint.h"
#include "db/Bulk.h"
#include "db/SqlText.h"

#include <algorithm>
#include <cmath>

namespace vessora::copy {
namespace {

std::optional<IntegerKind> kindOf(const db::FieldType& type) {
    // Any nonzero scale is refused, whatever integer type stores the value.
    if (type.scale != 0)
        return std::nullopt;
    switch (type.type) {
    case db::columnType::smallInt:
        return IntegerKind::SmallInt;
    case db::columnType::integer:
        return IntegerKind::Integer;
    case db::columnType::bigInt:
        return IntegerKind::BigInt;
    case db::columnType::int128:
        return IntegerKind::Int128;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<RangeKey> rangeKey(const catalogue::TableCopy& table,
                                 const catalogue::Table& destination) {
    const std::vector<std::string> key = copiedKey(table);
    // A compound key, or no key at all, leaves the table whole.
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

unsigned rangeCount(std::int64_t rows, std::int64_t rowsLeft, unsigned jobs,
                    const RangeSettings& settings) {
    // One range in each of these cases: splitting is off, there is one job, the table is small, or
    // nothing is left to copy; rowsLeft above zero also guards the division.
    if (!settings.split || jobs < 2 || rows < settings.minimumRows || rowsLeft <= 0)
        return 1;
    // In long double: a share's multiple of rows and jobs may pass 64 bits.
    const long double shares = static_cast<long double>(rows) * jobs / rowsLeft;
    // 1,000,000 rows of 2,500,000 left on 4 jobs give 1.6 shares; a table of 500,000 rows gives
    // 0.8 and stays whole.
    if (shares <= 1)
        return 1;
    // Rounded up, then capped at jobs: 1.6 shares give 2 ranges, and 1,000,000 rows of 1,200,000
    // on 4 jobs give 3.33, so 4.
    return static_cast<unsigned>(std::min<long double>(jobs, std::ceil(shares)));
}

std::vector<KeyRange> evenRanges(std::int64_t least, std::int64_t greatest, unsigned count) {
    // An empty or single-value span cannot be cut, so the one whole range holds every key.
    if (greatest <= least || count < 2)
        return {KeyRange{}};
    // Unsigned, where the distance between any two keys fits.
    const std::uint64_t span =
        static_cast<std::uint64_t>(greatest) - static_cast<std::uint64_t>(least);
    // Never more ranges than the span is wide, so step stays at least 1: least 0, greatest 3 and 8
    // ranges asked give 3 ranges, cut at 1 and 2.
    count = static_cast<unsigned>(std::min<std::uint64_t>(count, span));
    const std::uint64_t step = span / count;
    std::vector<KeyRange> ranges(count);
    for (unsigned i = 1; i < count; ++i) {
        // Computed in wrapping unsigned arithmetic and converted back. Least -10, greatest 10 and
        // 4 ranges give span 20, step 5 and cuts at -5, 0 and 5; any remainder of span / count
        // goes to the last range.
        const auto cut = static_cast<std::int64_t>(static_cast<std::uint64_t>(least) + step * i);
        // ranges[0] never gets a low bound and the last range never a high one, which keeps both
        // ends open.
        ranges[i - 1].high = cut;
        ranges[i].low = cut;
    }
    return ranges;
}

std::optional<std::pair<std::int64_t, std::int64_t>>
keySpan(db::Connection& origin, const std::string& table, const RangeKey& key) {
    db::BulkTransaction read(origin, db::TransactionOptions::readOnlySnapshot());
    const auto bound = [&](const char* edge) {
        const std::string value = std::string(edge) + "(" + db::sqlName(key.column) + ")";
        // An INT128's edge brought within BIGINT's, which the ranges' bounds keep to, short of
        // its least: a BIGINT key there keeps its table whole (copyUnits()), an INT128 need not.
        if (key.kind == IntegerKind::Int128)
            return "CAST(MAXVALUE(MINVALUE(" + value +
                   ", 9223372036854775807), -9223372036854775807) AS BIGINT)";
        return "CAST(" + value + " AS BIGINT)";
    };
    db::Statement s(origin, read,
                    "SELECT " + bound("MIN") + ", " + bound("MAX") + " FROM " + db::sqlName(table));
    db::Cursor cursor = s.open(read);
    db::Message row = cursor.message();
    cursor.fetch(row);
    std::optional<std::pair<std::int64_t, std::int64_t>> span;
    // MIN and MAX are both null when no row has a non-null key, and the span then stays empty.
    if (!row.isNull(0) && !row.isNull(1))
        span.emplace(row.integer(0), row.integer(1));
    cursor.close();
    // Committed only after the values are copied out and the cursor is closed.
    read.commit();
    return span;
}

std::optional<RangeMisfit> rangesMisfit(const TableRanges& recorded,
                                        const std::optional<RangeKey>& key) {
    if (recorded.ranges.empty())
        return std::nullopt;
    // A misfit of the key itself is reported at the line of the first range.
    const int first = recorded.ranges.front().line;
    if (!key)
        return RangeMisfit{first, "the table has no key of one integer column to split it by now"};
    if (key->kind != recorded.kind)
        return RangeMisfit{first, std::string("its ranges were cut for a key of type ") +
                                      kindWord(recorded.kind) + ", its key " + key->column +
                                      " is of type " + kindWord(key->kind)};
    const RecordedRange& last = recorded.ranges.back();
    if (std::all_of(recorded.ranges.begin(), recorded.ranges.end(),
                    [](const RecordedRange& r) { return r.done; }))
        return RangeMisfit{last.line, "every range is recorded done, the table is not"};
    // The last range must be open above, so that keys the origin gained beyond the old greatest
    // still fall into it.
    if (last.bounds.high)
        return RangeMisfit{last.line, "its last range ends below " +
                                          std::to_string(*last.bounds.high) +
                                          ": no range holds the keys from there on"};
    return std::nullopt;
}

} // namespace vessora::copy
