#pragma once

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// Throws Failure when both connections reach the same database, however each profile names
/// it (another host name, an alias, a link): the destination's own attachment is then in the
/// origin's list of attachments, with the same id and the same start.
void refuseSameDatabase(db::Connection& origin, db::Connection& destination);

} // namespace vessora::copy
