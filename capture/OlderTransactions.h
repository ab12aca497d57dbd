#pragma once

#include <functional>
#include <string>

namespace vessora::db {
class Connection;
}

namespace vessora::capture {

/// Waits until every read-write transaction of another attachment that is active now has
/// ended, saying on `progress` at once and then every `every` seconds which one it waits for
/// (the oldest, its attachment's user, process and address). Sees the others' transactions in
/// MON$TRANSACTIONS, which shows every attachment to SYSDBA, the database's owner and an
/// administrator, and a user's own attachments only to anyone else.
void waitForOlderTransactions(db::Connection& origin,
                              const std::function<void(const std::string&)>& progress,
                              double every = 5);

} // namespace vessora::capture
