#pragma once

#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::cli {

/// The attachments to `origin` of other processes than this one that hold an active
/// read-write transaction, each described for the DBA ("attachment 42 of SYSDBA from
/// 10.0.0.7, /usr/bin/app, transaction 9131 active since 04:31:07"), read from the MON$ tables
/// in a transaction of its own. A write such a transaction commits after the last catch-up
/// round would be lost, so the cut-over waits while there is one. A read-only transaction may
/// stay: it writes nothing.
std::vector<std::string> otherWritingAttachments(db::Connection& origin);

} // namespace vessora::cli
