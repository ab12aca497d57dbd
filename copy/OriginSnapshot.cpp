/*
 * Sets up the one read snapshot that the copy's jobs share. The constructor asks the origin for
 * its engine version in a read-only snapshot transaction. From major version 4 on, it also reads
 * that transaction's snapshot number and keeps the transaction open. reading() then gives options
 * that start in that number, and end() commits the held transaction and forgets the number.
 */
#include "OriginSnapshot.h"

#include "db/Connection.h"

#include <cstdlib>
#include <string>

namespace vessora::copy {
namespace {

/// The first column of the one row of `sql`, as text.
std::string valueOf(db::Connection& connection, db::BulkTransaction& transaction,
                    const std::string& sql) {
    db::Statement statement(connection, transaction, sql);
    db::Cursor cursor = statement.open(transaction);
    db::Message row = cursor.message();
    cursor.fetch(row);
    const std::string value(row.text(0));
    cursor.close();
    return value;
}

} // namespace

OriginSnapshot::OriginSnapshot(db::Connection& origin) {
    db::BulkTransaction first(origin, db::TransactionOptions::readOnlySnapshot());
    const std::string version = valueOf(
        origin, first, "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
    // atoi reads only the leading digits, so a version text beginning "3." gives 3 and the
    // transaction is committed at once.
    if (std::atoi(version.c_str()) < 4) {
        first.commit();
        return;
    }
    number_ = std::stoll(valueOf(
        origin, first, "SELECT RDB$GET_CONTEXT('SYSTEM', 'SNAPSHOT_NUMBER') FROM RDB$DATABASE"));
    // Moved into first_ only after both reads succeed; if either throws, the local transaction is
    // destroyed here instead.
    first_ = std::move(first);
}

db::TransactionOptions OriginSnapshot::reading() const {
    return number_ ? db::TransactionOptions::readOnlySnapshotAt(*number_)
                   : db::TransactionOptions::readOnlySnapshot();
}

void OriginSnapshot::end() {
    if (first_)
        first_->commit();
    first_.reset();
    number_.reset();
}

} // namespace vessora::copy
