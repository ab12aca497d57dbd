#pragma once

#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::catalogue {

/// The kinds of object that the preparation sets inactive (indexes, triggers) and that the copy
/// drops for the load and the restore adds back (constraints); and the database's forced
/// writes, which a copy asked for asynchronous writes sets off for the load and the restore
/// sets back on: no catalogue object, but something the restore file brings back all the same.
enum class ObjectKind { Index, Trigger, Constraint, ForcedWrites };

/// One index or trigger that the preparation selects, as the destination's catalogue holds it.
struct PreparedObject {
    ObjectKind kind = ObjectKind::Index;
    /// The name as stored, trailing blanks removed (leading blanks are part of the name).
    std::string name;
    /// Its table, trailing blanks removed; empty for a trigger of no table.
    std::string table;
    bool active = true;

    bool operator==(const PreparedObject&) const = default;
};

/// Every index and then every trigger that the preparation selects on the database `connection`
/// reaches, in the server's order, with its table and whether it is active now. The selection
/// is the preparation's own catalogue queries' FROM and WHERE clauses, so that the two can
/// never disagree; only the columns read differ, so that names keep their leading blanks.
/// Reads in a read-only transaction of its own; opens the connection when it is closed.
std::vector<PreparedObject> readPreparedObjects(db::Connection& connection);

/// Whether the preparation, which trims the names its catalogue queries return, will fail to
/// find this object (a name that begins with a blank).
bool preparationMissesName(const PreparedObject& object);

/// "ALTER INDEX" or "ALTER TRIGGER" (or "ALTER TABLE" for a constraint; empty for the forced
/// writes, which no statement sets).
std::string alterKeywords(ObjectKind kind);

/// "index", "trigger", "constraint" or "forced writes".
std::string kindWord(ObjectKind kind);

} // namespace vessora::catalogue
