#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
    /// Tables reserved at the start (RESERVING ... FOR PROTECTED WRITE), by their catalogue
    /// names: while the transaction lasts, a commit retaining included, no other transaction
    /// writes into them (one that waits goes on after the last commit). The start fails with
    /// a lock conflict when another transaction has changed one of them and is not over yet.
    std::vector<std::string> protectedWrite{};
    /// A snapshot that sees the database as the active transaction whose snapshot has this
    /// number sees it (RDB$GET_CONTEXT('SYSTEM', 'SNAPSHOT_NUMBER') there), instead of one of
    /// its own: Firebird 4 on; older servers refuse the parameter, so it is never sent to them.
    std::optional<std::int64_t> atSnapshotNumber{};
    /// Tables reserved at the start for shared write (RESERVING ... FOR SHARED WRITE): other
    /// transactions may write into them too, but none that reserves them for protected write.
    std::vector<std::string> sharedWrite{};

    /// Reads the origin: read-only, one consistent view.
    static TransactionOptions readOnlySnapshot() {
        return {Access::ReadOnly, Isolation::Snapshot, AutoUndo::On, {}, {}};
    }
    /// Reads the origin in the view of the active snapshot `number`, which it shares.
    static TransactionOptions readOnlySnapshotAt(std::int64_t number) {
        return {Access::ReadOnly, Isolation::Snapshot, AutoUndo::On, {}, number};
    }
    /// Writes a load: read-write, read committed, no undo log.
    static TransactionOptions load() {
        return {Access::ReadWrite, Isolation::ReadCommitted, AutoUndo::Off, {}, {}};
    }
    /// Writes a load into `table`, which no other transaction may write into meanwhile.
    static TransactionOptions loadInto(std::string table) {
        return {Access::ReadWrite, Isolation::ReadCommitted, AutoUndo::Off, {std::move(table)}, {}};
    }
    /// Writes a load into `table` beside other loads into it (the ranges of one table).
    static TransactionOptions loadAlongside(std::string table) {
        return {Access::ReadWrite, Isolation::ReadCommitted, AutoUndo::Off, {}, {},
                {std::move(table)}};
    }
};

/// The transaction parameter block for `options`.
std::vector<unsigned char> transactionParameterBlock(const TransactionOptions& options);

} // namespace vessora::db
