#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace vessora::cli {

/// The lag of an online migration as its rounds go: the changes pending on the origin after
/// each round, and the changes the rounds applied, over the last `window` seconds, from which
/// the rate of the catch-up and the time until the lag is under a threshold follow.
class LagMeter {
public:
    explicit LagMeter(double window = 20) : window_(window) {}

    /// After a round that ended `at` seconds (any clock that only goes on) and applied
    /// `applied` changes, `pending` changes wait.
    void record(double at, std::uint64_t applied, std::uint64_t pending);

    /// Changes applied per second over the window; nothing before two records.
    std::optional<double> appliedPerSecond() const;
    /// Seconds until the pending changes are at most `threshold`, at the pace they fell over
    /// the window: 0 when they are already, nothing while they do not fall.
    std::optional<double> secondsUntilUnder(std::uint64_t threshold) const;

    /// The progress line: "pending 1234 changes, applying 560/s, under 100 in about 3 s"
    /// ("lag not falling yet" while it does not).
    std::string line(std::uint64_t threshold) const;

private:
    struct Sample {
        double at;
        std::uint64_t applied;
        std::uint64_t pending;
    };
    double window_;
    std::deque<Sample> samples_;
    std::uint64_t appliedTotal_ = 0;
};

} // namespace vessora::cli
