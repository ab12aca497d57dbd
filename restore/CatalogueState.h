#pragma once

#include "catalogue/PreparedObjects.h"

#include <map>
#include <set>
#include <string>

namespace vessora::db {
class Connection;
}

namespace vessora::restore {

/// What the catalogue says of one index or trigger now.
struct Present {
    std::string table;
    bool active = true;
};

/// The user indexes, triggers and constraints of the destination, by kind and name, and its
/// tables.
struct CatalogueState {
    std::map<std::string, Present> indexes;
    std::map<std::string, Present> triggers;
    /// A constraint in the catalogue is there, which for the restore is what active means.
    std::map<std::string, Present> constraints;
    std::set<std::string> tables;
    const std::map<std::string, Present>& of(catalogue::ObjectKind kind) const {
        switch (kind) {
        case catalogue::ObjectKind::Index:
            return indexes;
        case catalogue::ObjectKind::Trigger:
            return triggers;
        case catalogue::ObjectKind::Constraint:
        case catalogue::ObjectKind::ForcedWrites:
            break;
        }
        return constraints;
    }
};

/// Reads the destination's state through `connection`.
CatalogueState readState(db::Connection& connection);

} // namespace vessora::restore
