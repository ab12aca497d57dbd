#pragma once

#include "catalogue/CopyPlan.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

class CopyState;

/// The destination's next transaction number now (MON$NEXT_TRANSACTION): it only grows while
/// the database is used, so a state written at a greater one was written for a later state of
/// this database than its file holds (an older copy of the file).
std::int64_t nextTransaction(db::Connection& destination);

/// The refusal of a state file (`what`: "The copy state file \"…\"") recorded at the
/// destination's next transaction `recorded`, which is greater than its next transaction
/// `now`; it says to run `startOver`.
std::string olderFileRefusal(const std::string& what, std::int64_t recorded, std::int64_t now,
                             const std::string& startOver);

/// Which tables of the plan a state is checked on.
enum class CheckedTables {
    /// Those the state records finished: the tables a copy skips.
    Finished,
    /// Every table of the plan: a copy or migration about to say it is complete already.
    Every
};

/// Why `state` cannot be trusted for what the destination holds now, saying which table
/// differs and to run `startOver`; nothing when it can. The destination's next transaction
/// must not be below the one recorded, and each checked table must hold the rows the state
/// records for it; a checked table the state records none for (a state written before it
/// recorded them, or a table it never finished) must hold the rows the origin holds.
std::optional<std::string> untrustedState(const CopyState& state, const catalogue::CopyPlan& plan,
                                          CheckedTables tables, db::Connection& origin,
                                          db::Connection& destination,
                                          const std::string& startOver);

} // namespace vessora::copy
