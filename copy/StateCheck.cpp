/*
 * Decides whether a copy state file still describes the destination. untrustedState compares each
 * checked table's destination row count with the count the state recorded, or with the origin's
 * count. It collects every mismatch. Only when all counts agree does it compare the state's next
 * transaction with the destination's current one, through nextTransaction. olderFileRefusal gives
 * the wording for that last case.
 */
#include "StateCheck.h"

#include "CopyState.h"
#include "catalogue/Schema.h"
#include "db/Query.h"
#include "db/Transaction.h"

namespace vessora::copy {

std::int64_t nextTransaction(db::Connection& destination) {
    db::Transaction t(destination, db::Access::ReadOnly);
    db::Query q(destination, t);
    q.setText("SELECT MON$NEXT_TRANSACTION AS NEXT_TRANSACTION FROM MON$DATABASE");
    q.open();
    const std::int64_t next = std::stoll(q.fieldText("NEXT_TRANSACTION"));
    q.close();
    return next;
}

std::string olderFileRefusal(const std::string& what, std::int64_t recorded, std::int64_t now,
                             const std::string& startOver) {
    return what + " was written for a later state of the destination (its next transaction " +
           std::to_string(recorded) + ", the destination's now " + std::to_string(now) +
           "): the destination is an older copy of its database file. Run " + startOver +
           " to begin again";
}

std::optional<std::string> untrustedState(const CopyState& state, const catalogue::CopyPlan& plan,
                                          CheckedTables tables, db::Connection& origin,
                                          db::Connection& destination,
                                          const std::string& startOver) {
    const std::string what = "The copy state file \"" + state.file().string() + "\"";
    std::string differ;
    for (const catalogue::TableCopy& t : plan.tables) {
        const TableStage* stage = state.stage(t.name);
        // Any stage but Started counts as finished. A table the state has no stage for is not
        // finished.
        const bool finished = stage && *stage != TableStage::Started;
        if (!finished && tables == CheckedTables::Finished)
            continue;
        const std::int64_t holds = catalogue::rowCount(destination, t.name);
        const auto recorded = state.rows().find(t.name);
        // The recorded count is used only for a finished table with a recorded count. Otherwise
        // the destination must match the origin. For example, recorded 100 and held 98 reads "T
        // holds 98 rows, the copy finished it with 100".
        const bool byCopy = finished && recorded != state.rows().end();
        const std::int64_t expected =
            byCopy ? recorded->second : catalogue::rowCount(origin, t.name);
        // Mismatches are joined with "; " so that one refusal names every table that differs.
        if (holds != expected)
            differ += (differ.empty() ? "" : "; ") + t.name + " holds " + std::to_string(holds) +
                      " rows, " + (byCopy ? "the copy finished it with " : "the origin ") +
                      std::to_string(expected);
    }
    if (differ.empty()) {
        // The rows agree; the file may still be older than the state.
        if (const std::int64_t now = nextTransaction(destination); state.nextTransaction() > now)
            return olderFileRefusal(what, state.nextTransaction(), now, startOver);
        return std::nullopt;
    }
    return what +
           " does not match the destination (a fresh copy of its database file?): " + differ +
           ". Run " + startOver + " to begin again";
}

} // namespace vessora::copy
