#pragma once

#include "Handle.h"
#include "TransactionOptions.h"

#include <vector>

namespace Firebird {
class ITransaction;
}

namespace vessora::db {

class Connection;
class Query;

/// A Firebird transaction of its own on its connection's attachment: READ COMMITTED with
/// record versions, NO WAIT; read-write unless made read-only (for work that must change
/// nothing, as the server then refuses any change).
class Transaction {
public:
    explicit Transaction(Connection& connection, Access access = Access::ReadWrite);
    /// Closes the queries bound to it; an active transaction is handed to the connection,
    /// which commits it when it closes.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /// Starts the transaction (opening the connection first when it is closed). On an active
    /// transaction it opens a nested level (a savepoint) that the next commit releases.
    /// An explicitly started transaction is never committed automatically.
    void start();

    /// Commits the innermost level; the outermost commit ends the transaction. A failing
    /// commit leaves it active with all its work.
    void commit();

    /// Rolls the whole transaction back, every level. Does nothing when it is not active. When
    /// the server cannot be told (the attachment is gone), the transaction is forgotten, which
    /// the server takes as a rollback too; the failure is thrown after that.
    void rollback();

    bool active() const { return static_cast<bool>(handle_); }

    Connection& connection() const { return connection_; }

private:
    friend class Connection;
    friend class Query;

    /// Started by a query: committed as soon as no statement of it is in use.
    void startAutomatically();
    /// A statement of a query begins or ends using the transaction (an open cursor or a
    /// statement running). The last end of an automatically started transaction commits it.
    void beginUse() { ++inUse_; }
    void endUse();
    /// A use that failed: no automatic commit follows it.
    void abortUse() {
        if (inUse_ > 0)
            --inUse_;
    }
    Firebird::ITransaction* handle() const { return handle_.get(); }
    /// Commits every level (connection close).
    void commitAll();
    /// Forgets the Firebird transaction without a server call (connection gone).
    void abandon() noexcept;

    void add(Query* q) { queries_.push_back(q); }
    void remove(Query* q);

    Connection& connection_;
    Access access_;
    Handle<Firebird::ITransaction> handle_;
    int savepoints_ = 0;
    int inUse_ = 0;
    bool automatic_ = false;
    std::vector<Query*> queries_;
};

} // namespace vessora::db
