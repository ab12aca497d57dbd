#pragma once

#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::catalogue {

/// A trigger of the database rather than of a table: one that the server runs at an
/// attachment's connect or disconnect, at a transaction's start, commit or rollback, or at a
/// DDL statement. None of them runs for an attachment made without the database's triggers.
struct DatabaseTrigger {
    /// The name as stored, trailing blanks removed.
    std::string name;
    /// What runs it, as its DDL says: "ON CONNECT", "ON TRANSACTION COMMIT", "ON DDL".
    std::string event;
    bool active = true;

    bool operator==(const DatabaseTrigger&) const = default;
};

/// What runs a trigger of the catalogue's RDB$TRIGGER_TYPE `type`; empty for a trigger of a
/// table (a type of neither the database's nor the DDL's kind).
std::string databaseTriggerEvent(long long type);

/// Every database and DDL trigger of the database `connection` reaches, by name, active or
/// not. Reads in a read-only transaction of its own; opens the connection when it is closed.
std::vector<DatabaseTrigger> readDatabaseTriggers(db::Connection& connection);

} // namespace vessora::catalogue
