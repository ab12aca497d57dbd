#pragma once

#include "db/Bulk.h"

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// One worker's two attachments and the origin snapshot it reads in.
struct WorkerLink {
    db::Connection& origin;
    db::Connection& destination;
    /// The origin's read-only snapshot; renewed per table when tables run in parallel.
    db::BulkTransaction& snapshot;
};

} // namespace vessora::copy
