#pragma once

#include "Verify.h"

namespace vessora::db {
class Connection;
}

namespace vessora::verify {

/// The attachments of one job. The job's thread reads the origin; the destination is read by
/// a thread of its own while the job waits for it, so that each attachment is used by one
/// thread at a time.
struct JobLink {
    db::Connection& origin;
    db::Connection& destination;
};

/// Compares one table on the job's attachments, both sides read at once, each in a read-only
/// snapshot transaction of its own: the rows' numbers (COUNT(*)), or with `rows` the digest of
/// every row's copied columns, the destination's read as the origin describes its own (the
/// destination server converts), so that equal values give equal bytes. `stop` is asked
/// between rows, from both threads. Throws Failure naming the table and the side that cannot
/// be read, or "interrupted" when `stop` said so.
TableResult compareTable(const JobLink& link, const catalogue::TableCopy& table, bool rows,
                         const StopRequest& stop);

} // namespace vessora::verify
