#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace vessora::online {

/// What the catch-up knows after one round: when it ended (seconds on a steady clock), the
/// changes pending on the origin then, and what the round applied in how long.
struct LagSample {
    double at = 0;
    std::uint64_t pending = 0;
    std::uint64_t applied = 0;
    double roundSeconds = 0;
};

/// The lag figures over the last rounds: how fast the rounds apply changes, how fast the
/// application makes them, and when the pending ones will be no more than a threshold at that
/// pace. A value type: it holds the last `window` samples and nothing else.
class LagEstimate {
public:
    /// `window`: the rounds the rates are taken over (at least 2 are kept).
    explicit LagEstimate(std::size_t window = 5);

    /// A round has ended. Samples come in the order of their `at`; an older or equal one
    /// replaces none and is ignored.
    void add(const LagSample& sample);

    /// The changes pending after the last round (0 before any).
    std::uint64_t pending() const;
    /// Changes applied per second of the rounds' own time, over the window; none before a
    /// round that took time.
    std::optional<double> appliedPerSecond() const;
    /// Changes the origin logged per second between the first and the last round of the
    /// window (what was pending at the end, less what was pending at the start, plus what the
    /// rounds between applied); none before two rounds.
    std::optional<double> arrivingPerSecond() const;
    /// Seconds from the last round until no more than `threshold` changes are pending, at the
    /// pace the pending count fell over the window: 0 when no more are pending already, none
    /// when it did not fall (the application writes as fast as the rounds apply, or faster) or
    /// before two rounds.
    std::optional<double> secondsUntilAtMost(std::uint64_t threshold) const;

private:
    std::size_t window_;
    std::deque<LagSample> samples_;
};

} // namespace vessora::online
