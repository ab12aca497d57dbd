#include "Round.h"

#include "TableChanges.h"
#include "catalogue/Schema.h"
#include "db/Failure.h"
#include "db/SqlText.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace vessora::online {
namespace {

using db::sqlName;

/// The first column of the single row `sql` gives, an integer (null reads as 0).
std::int64_t singleInteger(db::Connection& connection, db::BulkTransaction& transaction,
                           const std::string& sql) {
    db::Statement statement(connection, transaction, sql);
    db::Cursor cursor = statement.open(transaction);
    db::Message row = cursor.message();
    const bool found = cursor.fetch(row);
    cursor.close();
    return found && !row.isNull(0) ? row.integer(0) : 0;
}

/// The change ids `snapshot` sees in `changeTable`, the oldest first, `limit` at most.
std::vector<std::int64_t> oldestIds(db::Connection& origin, db::BulkTransaction& snapshot,
                                    const std::string& changeTable, std::uint64_t limit) {
    db::Statement statement(origin, snapshot,
                            "SELECT FIRST " + std::to_string(limit) + " VESSORA$ID FROM " +
                                sqlName(changeTable) + " ORDER BY VESSORA$ID");
    db::Cursor cursor = statement.open(snapshot);
    db::Message row = cursor.message();
    std::vector<std::int64_t> ids;
    while (cursor.fetch(row))
        ids.push_back(row.integer(0));
    cursor.close();
    return ids;
}

/// The round's high-water mark: every change row `snapshot` sees with an id up to it, and no
/// more than `limit` of them (0: no limit). A row of an id below it that the snapshot does not
/// see (not committed when the round began) is not the round's and stays for the next one.
std::int64_t highWaterMark(db::Connection& origin, db::BulkTransaction& snapshot,
                           const capture::CaptureSet& set, std::uint64_t limit) {
    // No change row has an id past the sequence's value.
    const std::int64_t issued = singleInteger(origin, snapshot,
                                              "SELECT GEN_ID(" + sqlName(capture::changeSequence) +
                                                  ", 0) FROM RDB$DATABASE");
    if (limit == 0)
        return issued;
    std::vector<std::int64_t> ids;
    for (const capture::CapturedTable& t : set.tables) {
        const std::vector<std::int64_t> some = oldestIds(origin, snapshot, t.changeTable, limit);
        ids.insert(ids.end(), some.begin(), some.end());
    }
    if (ids.size() < limit)
        return issued;
    // Each table gave its `limit` oldest: the limit-th of all is among them.
    std::nth_element(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(limit - 1), ids.end());
    return ids[limit - 1];
}

/// The captured tables in copy order, each with the copy's plan of it.
std::vector<std::unique_ptr<TableChanges>> inCopyOrder(const catalogue::CopyPlan& plan,
                                                       const capture::CaptureSet& set) {
    std::vector<std::unique_ptr<TableChanges>> tables;
    for (const catalogue::TableCopy& copied : plan.tables) {
        const auto captured =
            std::find_if(set.tables.begin(), set.tables.end(),
                         [&](const capture::CapturedTable& t) { return t.table == copied.name; });
        if (captured != set.tables.end())
            tables.push_back(std::make_unique<TableChanges>(copied, *captured));
    }
    for (const capture::CapturedTable& t : set.tables)
        if (!plan.table(t.table))
            throw db::Failure("The catch-up cannot follow table " + sqlName(t.table) +
                              ": the copy does not fill it");
    return tables;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

std::uint64_t pendingChanges(db::Connection& origin, const capture::CaptureSet& set) {
    db::BulkTransaction read(origin, db::TransactionOptions{db::Access::ReadOnly});
    std::uint64_t pending = 0;
    for (const capture::CapturedTable& t : set.tables)
        pending += static_cast<std::uint64_t>(
            singleInteger(origin, read, "SELECT COUNT(*) FROM " + sqlName(t.changeTable)));
    read.commit();
    return pending;
}

RoundResult runRound(db::Connection& origin, db::Connection& destination,
                     const capture::CaptureSet& set, const RoundSettings& settings) {
    const auto start = std::chrono::steady_clock::now();
    std::optional<catalogue::CopyPlan> made;
    if (!settings.plan)
        made = catalogue::makeCopyPlan(catalogue::readSchema(origin),
                                       catalogue::readSchema(destination));
    const catalogue::CopyPlan& plan = settings.plan ? *settings.plan : *made;
    std::vector<std::unique_ptr<TableChanges>> tables = inCopyOrder(plan, set);

    // One snapshot for the whole round: the change rows, the rows they name and the deletion
    // of exactly the change rows it saw.
    db::BulkTransaction snapshot(
        origin, db::TransactionOptions{db::Access::ReadWrite, db::Isolation::Snapshot});
    const std::int64_t highWater = highWaterMark(origin, snapshot, set, settings.maxChanges);

    db::BulkTransaction load(destination, db::TransactionOptions::load());
    // Parents before children, so that a child's new parent is there; then the deletes,
    // children before parents, so that no child is left referring to a deleted parent.
    for (auto& t : tables)
        t->writeRows(origin, snapshot, highWater, destination, load);
    for (auto t = tables.rbegin(); t != tables.rend(); ++t)
        (*t)->deleteGone(destination, load);
    load.commit();
    if (settings.afterDestinationCommit)
        settings.afterDestinationCommit();

    RoundResult result;
    for (const capture::CapturedTable& t : set.tables) {
        db::Statement remove(origin, snapshot,
                             "DELETE FROM " + sqlName(t.changeTable) + " WHERE VESSORA$ID <= ?");
        db::Message mark = remove.inputMessage();
        mark.setInteger(0, highWater);
        remove.execute(snapshot, mark);
    }
    snapshot.commit();
    for (const auto& t : tables) {
        result.changes += t->changes();
        result.upserted += t->upserted();
        result.deleted += t->deleted();
    }
    result.seconds = secondsSince(start);
    return result;
}

} // namespace vessora::online
