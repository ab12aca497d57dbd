/*
 * Runs a transaction that nests. A start on an active transaction sets a numbered savepoint
 * instead, and commit releases the innermost savepoint before committing the whole. Queries tied
 * to it are told when it is rolled back or destroyed. An automatic start is committed by endUse
 * once no use and no savepoint remains.
 */
#include "Transaction.h"

#include "ClientLibrary.h"
#include "Connection.h"
#include "HandleEnd.h"
#include "Query.h"
#include "Status.h"

#include <algorithm>
#include <firebird/Interface.h>
#include <string>

namespace vessora::db {
namespace {

std::string savepointName(int level) {
    return "VESSORA_LEVEL_" + std::to_string(level);
}

} // namespace

Transaction::Transaction(Connection& connection, Access access)
    : connection_(connection), access_(access) {
    connection_.add(this);
}

Transaction::~Transaction() {
    for (Query* q : queries_)
        q->transactionGone();
    connection_.remove(this);
    // A handle still live at destruction is handed to the connection instead of being ended here.
    if (handle_)
        connection_.adopt(std::move(handle_));
}

void Transaction::start() {
    Firebird::IAttachment& attachment = connection_.attachment();
    Status status;
    if (active()) {
        // Example: with two savepoints set, the next start sets VESSORA_LEVEL_3 and the count
        // becomes three.
        const std::string sql = "SAVEPOINT " + savepointName(savepoints_ + 1);
        attachment.execute(&status, handle_.get(), 0, sql.c_str(),
                           static_cast<unsigned>(connection_.options().sqlDialect), nullptr,
                           nullptr, nullptr, nullptr);
        ++savepoints_;
        return;
    }
    // Built once for each access mode and reused by every later start.
    static const std::vector<unsigned char> readWrite =
        transactionParameterBlock({Access::ReadWrite});
    static const std::vector<unsigned char> readOnly =
        transactionParameterBlock({Access::ReadOnly});
    const std::vector<unsigned char>& parameters =
        access_ == Access::ReadOnly ? readOnly : readWrite;
    handle_ = Handle<Firebird::ITransaction>(attachment.startTransaction(
        &status, static_cast<unsigned>(parameters.size()), parameters.data()));
    // A fresh transaction starts neither automatic nor in use; startAutomatically sets the flag
    // only after this succeeds.
    automatic_ = false;
    inUse_ = 0;
}

void Transaction::startAutomatically() {
    start();
    automatic_ = true;
}

void Transaction::commit() {
    if (!active())
        return;
    if (savepoints_ > 0) {
        // Releasing keeps the savepoint's work inside the open transaction; only with no savepoint
        // left does commit reach the server's commit.
        const std::string sql = "RELEASE SAVEPOINT " + savepointName(savepoints_);
        Status status;
        connection_.attachment().execute(&status, handle_.get(), 0, sql.c_str(),
                                         static_cast<unsigned>(connection_.options().sqlDialect),
                                         nullptr, nullptr, nullptr, nullptr);
        --savepoints_;
        return;
    }
    commitAll();
}

void Transaction::commitAll() {
    if (!active())
        return;
    Status status;
    handle_->commit(&status);
    // A successful commit has released the interface.
    handle_.drop();
    savepoints_ = 0;
    inUse_ = 0;
    automatic_ = false;
}

void Transaction::rollback() {
    if (!active())
        return;
    // Queries close before the handle ends; the whole transaction is rolled back, savepoints
    // included.
    for (Query* q : queries_)
        q->closeQuietly();
    savepoints_ = 0;
    inUse_ = 0;
    automatic_ = false;
    endHandle(handle_, &Firebird::ITransaction::rollback<Status>);
}

void Transaction::endUse() {
    if (inUse_ > 0)
        --inUse_;
    // The count never goes below zero, and the commit comes only when it is zero and no savepoint
    // is open.
    if (automatic_ && inUse_ == 0 && savepoints_ == 0)
        commitAll();
}

void Transaction::abandon() noexcept {
    // Makes no server call: it resets the handle and clears the counts and the flag.
    handle_.reset();
    savepoints_ = 0;
    inUse_ = 0;
    automatic_ = false;
}

void Transaction::remove(Query* q) {
    std::erase(queries_, q);
}

} // namespace vessora::db
