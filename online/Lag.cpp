/*
 * Keeps the samples of the last rounds in a deque and derives the lag figures from that window
 * alone. add appends a sample only when its time is later than the last one's, then drops the
 * oldest past the window. The applied rate divides by the rounds' own durations, while the arrival
 * rate and the time to a threshold divide by the span between the first and last sample.
 */
#include "Lag.h"

#include <algorithm>

namespace vessora::online {

// With a window of 1, the two-sample figures would never have a value.
LagEstimate::LagEstimate(std::size_t window) : window_(std::max<std::size_t>(window, 2)) {}

void LagEstimate::add(const LagSample& sample) {
    // Strictly rising times keep last.at - first.at above zero for the divisions below.
    if (!samples_.empty() && sample.at <= samples_.back().at)
        return;
    samples_.push_back(sample);
    while (samples_.size() > window_)
        samples_.pop_front();
}

std::uint64_t LagEstimate::pending() const {
    return samples_.empty() ? 0 : samples_.back().pending;
}

std::optional<double> LagEstimate::appliedPerSecond() const {
    double applied = 0;
    double seconds = 0;
    for (const LagSample& s : samples_) {
        applied += static_cast<double>(s.applied);
        seconds += s.roundSeconds;
    }
    if (seconds <= 0)
        return std::nullopt;
    return applied / seconds;
}

std::optional<double> LagEstimate::arrivingPerSecond() const {
    if (samples_.size() < 2)
        return std::nullopt;
    const LagSample& first = samples_.front();
    const LagSample& last = samples_.back();
    // The first sample's round applied what was logged before it: only the later ones count.
    double applied = 0;
    for (auto s = samples_.begin() + 1; s != samples_.end(); ++s)
        applied += static_cast<double>(s->applied);
    const double arrived =
        static_cast<double>(last.pending) - static_cast<double>(first.pending) + applied;
    return std::max(arrived, 0.0) / (last.at - first.at);
}

std::optional<double> LagEstimate::secondsUntilAtMost(std::uint64_t threshold) const {
    if (!samples_.empty() && samples_.back().pending <= threshold)
        return 0.0;
    if (samples_.size() < 2)
        return std::nullopt;
    const LagSample& first = samples_.front();
    const LagSample& last = samples_.back();
    if (last.pending >= first.pending)
        return std::nullopt;
    // For example, 1000 pending at t=0 and 400 at t=60 fall by 10 per second; for a threshold of
    // 100 that gives (400 - 100) / 10 = 30 seconds. The check above keeps last.pending over the
    // threshold, so the unsigned subtraction cannot wrap.
    const double falling = static_cast<double>(first.pending - last.pending) / (last.at - first.at);
    return static_cast<double>(last.pending - threshold) / falling;
}

} // namespace vessora::online
