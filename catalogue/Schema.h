#pragma once

#include "db/ArrayDescription.h"
#include "db/FieldType.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::catalogue {

/// What kind of relation a table is; only persistent tables are copied.
enum class TableKind { Persistent, GlobalTemporary, External };

/// One column of a table, as its catalogue describes it.
struct Column {
    std::string name;
    bool computed = false;
    bool nullable = true;
    /// An array column's element type and dimensions; none for any other column.
    std::optional<db::ArrayDescription> array;
    /// The generator of an identity column; empty for others.
    std::string identityGenerator;
    /// A default of its own or of its domain: an INSERT that leaves it out gets a value.
    bool hasDefault = false;
    /// Its type (an array's element type); a copy converts a value whose column differs in it.
    db::FieldType type{};
};

/// A foreign key of a table: its columns, in order, and the table they refer to.
struct ForeignKey {
    std::string name;
    std::string parent;
    std::vector<std::string> columns;
};

/// One user table of the preparation's selection.
struct Table {
    std::string name;
    TableKind kind = TableKind::Persistent;
    std::vector<Column> columns;
    /// The primary key's columns, in order; empty when the table has none.
    std::vector<std::string> primaryKey;
    std::vector<ForeignKey> foreignKeys;
    /// Its active triggers.
    std::vector<std::string> activeTriggers;

    const Column* column(const std::string& name) const;
};

/// The tables of a database and its sequences.
struct Schema {
    /// By name; the tables that the preparation's table phase walks.
    std::map<std::string, Table> tables;
    /// Sequences (not those of identity columns), by name, with their current values.
    std::map<std::string, std::int64_t> sequences;
};

/// Reads the schema of the database `connection` reaches, in a read-only transaction of its
/// own; the tables are those of the preparation's table phase selection.
Schema readSchema(db::Connection& connection);

/// The current value of a generator.
std::int64_t generatorValue(db::Connection& connection, const std::string& generator);

/// The rows of a table now (a read-only transaction of its own).
std::int64_t rowCount(db::Connection& connection, const std::string& table);

} // namespace vessora::catalogue
