#pragma once

#include "capture/Capture.h"
#include "catalogue/CopyPlan.h"
#include "db/Connection.h"
#include "online/Lag.h"
#include "online/Round.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace vessora::cli {

/// The catch-up rounds of an online migration, on attachments of their own to both sides,
/// and their progress on standard error.
class CatchUpRounds {
public:
    /// `readyLag`: the pending changes under which the destination is called ready. With
    /// `traced`, a line on standard output as each round has committed the destination and
    /// not yet deleted its change rows (the tests stop the program there).
    CatchUpRounds(const capture::CaptureSet& set, std::uint64_t readyLag, bool traced);

    /// One round, after the origin's metadata is checked against the capture's (a change
    /// stops the migration, the round not begun); returns the changes pending after it.
    std::uint64_t round();

    /// Rounds until the pending changes are at most `lag`, or `stop` says so between rounds;
    /// a line of progress every few seconds. Waits half a second after a round that found
    /// nothing, so that an idle origin is not read without pause.
    void until(std::uint64_t lag, const std::function<bool()>& stop = {});

    /// Rounds, so that the lag stays small, until `asked` says the cut-over is asked for (it is
    /// asked at least every half a second); a line of progress every ten seconds.
    void keepUpUntil(const std::function<bool()>& asked);

    /// The changes pending after the last round; nothing before the first.
    std::optional<std::uint64_t> pending() const { return pending_; }

    db::Connection& origin() { return *origin_; }
    db::Connection& destination() { return *destination_; }

private:
    double seconds() const;
    void sayProgress(bool now);
    void pauseWhenIdle() const;

    const capture::CaptureSet& set_;
    std::uint64_t readyLag_;
    std::unique_ptr<db::Connection> origin_;
    std::unique_ptr<db::Connection> destination_;
    catalogue::CopyPlan plan_;
    online::RoundSettings settings_;
    online::LagEstimate lag_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double lastLine_ = -1e9;
    double progressEvery_ = 2.0;
    std::optional<std::uint64_t> pending_;
    std::uint64_t lastChanges_ = 0;
};

} // namespace vessora::cli
