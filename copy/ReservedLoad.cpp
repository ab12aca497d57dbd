/*
 * Starts the destination transactions that load a table, and turns a stop request into a failure
 * that says how to resume. With settle, a lock conflict is retried for a while, since a stopped
 * copy's transaction may still be in the way.
 */
#include "ReservedLoad.h"

#include "db/Failure.h"
#include "db/ServerErrors.h"
#include "db/SqlText.h"

#include <chrono>
#include <thread>

namespace vessora::copy {

db::BulkTransaction reservedLoad(db::Connection& destination, const std::string& table,
                                 const std::string& resumeCommand, bool settle,
                                 const KeyRange& range) {
    for (int tries = 1;; ++tries) {
        try {
            return db::BulkTransaction(destination,
                                       !range.whole() ? db::TransactionOptions::loadAlongside(table)
                                                      : db::TransactionOptions::loadInto(table));
        } catch (const db::Failure& f) {
            // Any failure other than a lock conflict is passed on unchanged.
            if (db::classify(f) != db::ServerFailure::LockConflict)
                throw;
            // With settle, up to 39 waits of 250 ms each, about ten seconds, before the conflict
            // is reported.
            if (settle && tries < 40) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                continue;
            }
            throw db::Failure("The copy cannot write into table " + db::sqlName(table) +
                                  ": another attachment is writing into it; close it and run " +
                                  resumeCommand + " again",
                              f.server());
        }
    }
}

void stopIfAsked(const StopRequest& stop, const std::string& resumeCommand) {
    if (stop && stop())
        throw db::Failure("interrupted: what is committed stays; run " + resumeCommand +
                          " again to resume");
}

} // namespace vessora::copy
