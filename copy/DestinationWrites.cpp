#include "DestinationWrites.h"

#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/SqlText.h"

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

/// Restarts the destination's `generator` through `alter` ("ALTER SEQUENCE S", "ALTER TABLE T
/// ALTER COLUMN C") so that its value is `value`, the origin's. Firebird 3 leaves a generator
/// restarted with v at v; Firebird 4 on, one increment before v (so that its next value is
/// v): the value is read back, and a restart that fell short is made again one increment on.
void restartAt(db::Connection& dest, const std::string& alter, const std::string& generator,
               std::int64_t value) {
    executeOn(dest, alter + " RESTART WITH " + std::to_string(value));
    const std::int64_t now = catalogue::generatorValue(dest, generator);
    if (now != value)
        executeOn(dest, alter + " RESTART WITH " + std::to_string(value + (value - now)));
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
        restartAt(dest, "ALTER SEQUENCE " + sqlName(g), g, catalogue::generatorValue(origin, g));
    for (const TableCopy& t : plan.tables)
        for (const TableCopy::Identity& id : t.identities)
            restartAt(
                dest, "ALTER TABLE " + sqlName(t.name) + " ALTER COLUMN " + sqlName(id.column),
                id.destinationGenerator, catalogue::generatorValue(origin, id.originGenerator));
}

} // namespace vessora::copy
