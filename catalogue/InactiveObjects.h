#pragma once

#include "PreparedObjects.h"

#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::catalogue {

/// What the origin holds under the kind and name of a destination object that is inactive.
enum class InOrigin { Active, Inactive, Missing };

/// A destination index or trigger that is inactive now, against the origin's object of the
/// same kind and name. The origin is the reference: one active there is to be re-activated;
/// one the origin lacks, or holds inactive too, is left as it is.
struct InactiveObject {
    PreparedObject object;
    InOrigin origin = InOrigin::Missing;

    bool toReactivate() const { return origin == InOrigin::Active; }
    bool operator==(const InactiveObject&) const = default;
};

/// Every user index and then every user trigger (those of no table too) of the database
/// `connection` reaches, with its table and whether it is active, in name order. Reads in a
/// read-only transaction of its own.
std::vector<PreparedObject> readUserObjects(db::Connection& connection);

/// The inactive objects of `destination`, each against the object of `origin` of the same kind
/// and name, in the order of `destination`.
std::vector<InactiveObject> inactiveObjects(const std::vector<PreparedObject>& origin,
                                            const std::vector<PreparedObject>& destination);

/// inactiveObjects() over the user objects both databases hold now.
std::vector<InactiveObject> readInactiveObjects(db::Connection& origin,
                                                db::Connection& destination);

/// "active", "inactive" or "none".
std::string originWord(InOrigin origin);

} // namespace vessora::catalogue
