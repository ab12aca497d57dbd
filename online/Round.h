#pragma once

#include "capture/Capture.h"
#include "catalogue/CopyPlan.h"

#include <cstdint>
#include <functional>

namespace vessora::db {
class Connection;
}

namespace vessora::online {

/// How a catch-up round runs.
struct RoundSettings {
    /// The most change rows one round takes, the oldest first (0: every pending one), so that
    /// a round stays short and its origin snapshot young while the application writes fast.
    std::uint64_t maxChanges = 0;
    /// The tables' columns and their order, as the copy wrote them; none: the round makes the
    /// plan from both schemas (a catalogue read on each side, every round).
    const catalogue::CopyPlan* plan = nullptr;
    /// Called once the destination has committed the round and before its change rows are
    /// deleted on the origin: what a stop at the worst moment leaves can be made to happen.
    std::function<void()> afterDestinationCommit;
};

/// What one round did.
struct RoundResult {
    /// Change rows the round took (and deleted on the origin); several may name one key.
    std::uint64_t changes = 0;
    /// Keys written to the destination (UPDATE OR INSERT) and keys deleted there.
    std::uint64_t upserted = 0;
    std::uint64_t deleted = 0;
    double seconds = 0;
};

/// Changes logged and not yet applied (committed change rows), all tables.
std::uint64_t pendingChanges(db::Connection& origin, const capture::CaptureSet& set);

/// One catch-up round. On the origin, in one snapshot transaction S: the high-water mark H of
/// the change rows S sees (bounded by settings.maxChanges), each changed key once, and the
/// table's current row for it, all as S sees them. On the destination (its triggers as they
/// are), in copy order: the rows the origin has written (UPDATE OR INSERT ... MATCHING the
/// key), then, in the reverse order, the keys it no longer has deleted; committed. Only then,
/// still in S, the change rows up to H are deleted and S commits: a change row S does not see
/// (a transaction that logged it before the round and committed after S began) is not deleted
/// and comes with the next round. A stop anywhere leaves the change rows or nothing to do:
/// another round ends equal. Throws db::Failure naming the table (and the key) that failed,
/// the destination and the origin then left as they were.
RoundResult runRound(db::Connection& origin, db::Connection& destination,
                     const capture::CaptureSet& set, const RoundSettings& settings);

} // namespace vessora::online
