/*
 * Blocks until every read-write transaction of another attachment that began before the call has
 * ended. nextTransaction takes a transaction number as the mark. olderTransactions then polls
 * MON$TRANSACTIONS for lower-numbered ones, and waitForOlderTransactions repeats the poll every
 * 200 ms. It reports through progress at once and then at most every `every` seconds, and it has
 * no time limit.
 */
#include "OlderTransactions.h"

#include "catalogue/CatalogueRows.h"

#include <chrono>
#include <thread>

namespace vessora::capture {
namespace {

/// The first transaction that starts from now on: every one with a lower number began before.
std::string nextTransaction(db::Connection& origin) {
    // The mark is the number of the read-only transaction forEachRow opens for this read; it is
    // spliced as text into the later queries.
    std::string mark;
    catalogue::forEachRow(origin, "SELECT CURRENT_TRANSACTION AS T FROM RDB$DATABASE",
                          [&](db::Query& r) { mark = r.fieldText("T"); });
    return mark;
}

struct Waiting {
    std::size_t count = 0;
    /// What the user is told of the oldest.
    std::string oldest;
};

// Leaves out this connection's own transactions, read-only ones and system attachments. Ordering
// by transaction number puts the oldest first, so only the first row is described while every row
// is counted.
Waiting olderTransactions(db::Connection& origin, const std::string& mark) {
    Waiting w;
    // A fresh transaction each time: the monitoring tables are a snapshot taken once per
    // transaction.
    catalogue::forEachRow(
        origin,
        "SELECT T.MON$TRANSACTION_ID AS T, T.MON$ATTACHMENT_ID AS A, TRIM(A.MON$USER) AS U, "
        "COALESCE(A.MON$REMOTE_PROCESS, '') AS P, COALESCE(A.MON$REMOTE_ADDRESS, '') AS H, "
        "CAST(T.MON$TIMESTAMP AS VARCHAR(64)) AS S "
        "FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A ON A.MON$ATTACHMENT_ID = "
        "T.MON$ATTACHMENT_ID "
        "WHERE T.MON$TRANSACTION_ID < " +
            mark +
            " AND T.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND T.MON$READ_ONLY = 0 "
            "AND COALESCE(A.MON$SYSTEM_FLAG, 0) = 0 ORDER BY T.MON$TRANSACTION_ID",
        [&](db::Query& r) {
            // The post-increment lets the first row see 0 and be described; later rows only raise
            // the count.
            if (w.count++ > 0)
                return;
            std::string who = "user " + r.fieldText("U");
            if (!r.fieldText("P").empty())
                who += ", " + r.fieldText("P");
            if (!r.fieldText("H").empty())
                who += ", from " + r.fieldText("H");
            w.oldest = "transaction " + r.fieldText("T") + " of attachment " + r.fieldText("A") +
                       " (" + who + "), begun " + r.fieldText("S");
        });
    return w;
}

} // namespace

void waitForOlderTransactions(db::Connection& origin,
                              const std::function<void(const std::string&)>& progress,
                              double every) {
    using Clock = std::chrono::steady_clock;
    const std::string mark = nextTransaction(origin);
    Clock::time_point said{};
    bool first = true;
    for (Waiting w = olderTransactions(origin, mark); w.count > 0;
         w = olderTransactions(origin, mark)) {
        const Clock::time_point now = Clock::now();
        // With every = 5, the first message comes at once and the next at the first poll at least
        // five seconds later, so in practice about 5.0 to 5.2 seconds apart.
        if (first || now - said >= std::chrono::duration<double>(every)) {
            // With three transactions waiting, the message names the oldest and adds "and 2
            // others".
            const std::size_t others = w.count - 1;
            progress("Waiting for " + w.oldest +
                     (others == 0 ? std::string()
                                  : " and " + std::to_string(others) +
                                        (others == 1 ? " other" : " others")) +
                     " to end: it began before the capture's triggers, which do not log all it "
                     "writes");
            said = now;
            first = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace vessora::capture
