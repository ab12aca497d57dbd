#pragma once

#include <string>

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// Whether both connections reach the same database, however each profile names it (another
/// host name, an alias, a link): the destination's own attachment is then in the origin's list
/// of attachments, with the same id and the same start.
bool sameDatabase(db::Connection& origin, db::Connection& destination);

/// The refusal of a copy from a database into itself.
inline constexpr const char* sameDatabaseRefusal =
    "The origin and the destination are the same database: the copy would read the rows it "
    "writes";

/// Which two databases a copy runs between, as the state files record it: the creation time
/// of each (MON$CREATION_DATE), which a database keeps however it is reached and which a
/// database made again, or another one, does not share. "origin created …, destination
/// created …".
std::string databasesOf(db::Connection& origin, db::Connection& destination);

} // namespace vessora::copy
