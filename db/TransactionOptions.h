#pragma once

#include <vector>

namespace vessora::db {

/// Whether a transaction may change the database.
enum class Access { ReadWrite, ReadOnly };
/// What a transaction sees of others' work: each statement the latest committed (READ
/// COMMITTED with record versions), or the whole database as at its start (SNAPSHOT).
enum class Isolation { ReadCommitted, Snapshot };
/// Whether the server keeps an undo log of the transaction's own changes. Off for a load that
/// never rolls back to a savepoint: the server then spends no memory and time on one.
enum class AutoUndo { On, Off };

/// The parameters of a transaction. Every transaction of the system is NO WAIT: a lock
/// conflict fails at once instead of waiting for another attachment.
struct TransactionOptions {
    Access access = Access::ReadWrite;
    Isolation isolation = Isolation::ReadCommitted;
    AutoUndo autoUndo = AutoUndo::On;

    /// Reads the origin: read-only, one consistent view.
    static TransactionOptions readOnlySnapshot() {
        return {Access::ReadOnly, Isolation::Snapshot, AutoUndo::On};
    }
    /// Writes a load: read-write, read committed, no undo log.
    static TransactionOptions load() {
        return {Access::ReadWrite, Isolation::ReadCommitted, AutoUndo::Off};
    }
};

/// The transaction parameter block for `options`.
std::vector<unsigned char> transactionParameterBlock(const TransactionOptions& options);

} // namespace vessora::db
