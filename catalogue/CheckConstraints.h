#pragma once

#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::catalogue {

/// A CHECK constraint of a table, exactly as the catalogue holds it. A domain's CHECK is part of
/// the domain, not a constraint of the tables whose columns use it, and is not one of these.
struct CheckConstraint {
    /// The constraint's name, trailing blanks removed.
    std::string name;
    /// Its table, trailing blanks removed.
    std::string table;
    /// Its source as RDB$TRIGGER_SOURCE stores it, from the keyword CHECK on ("CHECK (V > 0)"),
    /// byte for byte: line breaks, comments and literals included.
    std::string source;

    bool operator==(const CheckConstraint&) const = default;
};

/// Every CHECK constraint of the user tables of the database `connection` reaches, by table
/// then name. Each has two triggers of the same source (before insert, before update): the
/// source is read once. Reads in a read-only transaction of its own.
std::vector<CheckConstraint> readCheckConstraints(db::Connection& connection);

/// The condition of a CHECK source: what follows its keyword CHECK ("(V > 0)"); the source
/// itself when it does not begin with that keyword.
std::string checkCondition(const std::string& source);

} // namespace vessora::catalogue
