#pragma once

#include "Schema.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessora::catalogue {

enum class KeyKind { Primary, Unique, Foreign };

/// A PRIMARY KEY, UNIQUE or FOREIGN KEY constraint, exactly as the catalogue holds it: enough
/// to add it back under the same names, over the same columns, with the same index.
struct KeyConstraint {
    KeyKind kind = KeyKind::Primary;
    /// The constraint's name and table, trailing blanks removed.
    std::string name;
    std::string table;
    /// Its columns, in the index's order.
    std::vector<std::string> columns;
    /// The index that enforces it, by its own name and direction.
    std::string index;
    bool descending = false;
    /// A foreign key's referenced table and columns, in order, and its rules as the catalogue
    /// names them ("RESTRICT", the default, "NO ACTION", "CASCADE", "SET NULL", "SET DEFAULT").
    std::string parent;
    std::vector<std::string> parentColumns;
    std::string onUpdate = "RESTRICT";
    std::string onDelete = "RESTRICT";

    bool operator==(const KeyConstraint&) const = default;
};

/// Every key and foreign key of the user tables of the database `connection` reaches: the
/// keys first, then the foreign keys, each by table then name. Reads in a read-only
/// transaction of its own.
std::vector<KeyConstraint> readKeyConstraints(db::Connection& connection);

/// What ALTER TABLE ... ADD CONSTRAINT "name" takes after the name to add `key` back:
/// 'PRIMARY KEY ("ID") USING ASC INDEX "PK_T"', 'FOREIGN KEY ("P") REFERENCES "T" ("ID")
/// ON DELETE CASCADE USING ASC INDEX "FK_T"' (a RESTRICT rule is the default, and not said).
std::string keyDefinition(const KeyConstraint& key);

/// Whether a constraint's definition begins as a key's or a foreign key's does (any case).
bool isKeyDefinition(std::string_view definition);

/// The constraint `name` of `table` that `definition` adds, read as keyDefinition() writes it
/// and as a DBA may edit it (keywords in any case, names delimited or not, blanks and line
/// breaks anywhere between words, the rules and the USING clause left out); nothing when it is
/// not a key's definition.
std::optional<KeyConstraint> parseKeyDefinition(const std::string& table, const std::string& name,
                                                std::string_view definition);

/// `schema` with the keys and foreign keys of `keys` that its catalogue lacks (dropped for a
/// load, due back from the restore file) put back into its tables' primary keys and foreign
/// keys, so that what a copy plans from it is what it planned before they were dropped.
Schema withKeys(Schema schema, const std::vector<KeyConstraint>& keys);

} // namespace vessora::catalogue
