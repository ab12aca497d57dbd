#pragma once

#include "db/Bulk.h"
#include "db/TransactionOptions.h"

#include <cstdint>
#include <optional>

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// The view of the origin that the read transactions of one copy take. From Firebird 4 on a
/// transaction may start in the snapshot of another that is active, by its number: the first
/// read transaction is started here and held until end(), and every job's read transaction,
/// and the second pass's, starts in its snapshot, so that tables copied on parallel jobs see
/// the origin at one moment while other applications go on writing to it. Before Firebird 4
/// nothing is shared: the jobs take snapshots of their own, as they always did (one for the
/// whole copy with one job, one a table with several).
class OriginSnapshot {
public:
    /// Reads the origin's server version on `origin`, and from Firebird 4 on holds the first
    /// read transaction there with its snapshot number.
    explicit OriginSnapshot(db::Connection& origin);

    /// Whether every read transaction sees the snapshot of the first.
    bool shared() const { return number_.has_value(); }
    /// The options of a read transaction of the copy: in the shared snapshot, or in one of its
    /// own.
    db::TransactionOptions reading() const;
    /// Ends the first read transaction; later read transactions take snapshots of their own.
    void end();

private:
    std::optional<db::BulkTransaction> first_;
    std::optional<std::int64_t> number_;
};

} // namespace vessora::copy
