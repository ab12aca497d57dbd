#include "DestinationWrites.h"

#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/SqlText.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vessora::copy {
namespace {

using catalogue::TableCopy;
using db::sqlName;

void executeOn(db::Connection& c, const std::string& sql) {
    db::BulkTransaction tx(c, db::TransactionOptions::load());
    db::Statement s(c, tx, sql);
    s.execute(tx);
    tx.commit();
}

/// The step from `now` towards `target` that GEN_ID can take: the whole difference when a
/// BIGINT holds it, else the largest that does, of the same sign (and never -2^63, which a
/// statement cannot write as one literal).
std::int64_t stepTowards(std::int64_t now, std::int64_t target) {
    constexpr std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
    // The distance in unsigned arithmetic, which holds any difference of two BIGINTs.
    const bool up = target > now;
    const std::uint64_t distance =
        up ? static_cast<std::uint64_t>(target) - static_cast<std::uint64_t>(now)
           : static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(target);
    const auto step = static_cast<std::int64_t>(std::min(distance, largest));
    return up ? step : -step;
}

/// Sets the destination's `generator` (a sequence's, or an identity column's) to `value`, the
/// origin's, by GEN_ID of the difference: a generator's value is outside every transaction,
/// and GEN_ID leaves its declaration as it was made, where a RESTART WITH would rewrite its
/// START WITH (RDB$INITIAL_VALUE) on Firebird 3. Its value is then the origin's whatever the
/// two servers' versions, so its next is the origin's next. The server adds without a check
/// and would wrap round past a BIGINT's end: a difference that no BIGINT holds goes in steps
/// that do (three at most), each towards the value.
void setGenerator(db::Connection& dest, const std::string& generator, std::int64_t value) {
    for (std::int64_t now = catalogue::generatorValue(dest, generator); now != value;) {
        executeOn(dest, "EXECUTE BLOCK AS DECLARE V BIGINT; BEGIN V = GEN_ID(" +
                            sqlName(generator) + ", " + std::to_string(stepTowards(now, value)) +
                            "); END");
        now = catalogue::generatorValue(dest, generator);
    }
}

} // namespace

void truncateTables(const catalogue::CopyPlan& plan, db::Connection& dest) {
    for (const TableCopy& t : plan.tables)
        if (!t.deferred.empty()) {
            std::string set;
            for (const std::string& d : t.deferred)
                set += (set.empty() ? "" : ", ") + sqlName(d) + " = NULL";
            executeOn(dest, "UPDATE " + sqlName(t.name) + " SET " + set);
        }
    for (auto t = plan.tables.rbegin(); t != plan.tables.rend(); ++t)
        executeOn(dest, "DELETE FROM " + sqlName(t->name));
}

void setGenerators(const catalogue::CopyPlan& plan, db::Connection& origin, db::Connection& dest) {
    for (const std::string& g : plan.sequences)
        setGenerator(dest, g, catalogue::generatorValue(origin, g));
    for (const TableCopy& t : plan.tables)
        for (const TableCopy::Identity& id : t.identities)
            setGenerator(dest, id.destinationGenerator,
                         catalogue::generatorValue(origin, id.originGenerator));
}

} // namespace vessora::copy
