/*
 * Keeps timed samples of the running total applied and the pending count over a sliding window.
 * The apply rate and the time until pending falls under a threshold both come from the first and
 * last samples. The apply rate is the change in the applied total over the window's seconds, and
 * the remaining time is the distance to the threshold over the fall rate.
 */
#include "LagMeter.h"

#include <cmath>

namespace vessora::cli {

void LagMeter::record(double at, std::uint64_t applied, std::uint64_t pending) {
    appliedTotal_ += applied;
    samples_.push_back({at, appliedTotal_, pending});
    // The oldest sample inside the window stays, so that the window spans it.
    while (samples_.size() > 2 && samples_[1].at <= at - window_)
        samples_.pop_front();
}

std::optional<double> LagMeter::appliedPerSecond() const {
    if (samples_.size() < 2)
        return std::nullopt;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const double seconds = last.at - first.at;
    if (seconds <= 0)
        return std::nullopt;
    // Samples at 10 s with 1000 applied and at 20 s with 6000 applied give 500 changes a second.
    return static_cast<double>(last.applied - first.applied) / seconds;
}

std::optional<double> LagMeter::secondsUntilUnder(std::uint64_t threshold) const {
    if (samples_.empty())
        return std::nullopt;
    const Sample& last = samples_.back();
    // Checked before the sample count, so a single sample already at or under the threshold gives
    // 0.
    if (last.pending <= threshold)
        return 0.0;
    if (samples_.size() < 2)
        return std::nullopt;
    const Sample& first = samples_.front();
    const double seconds = last.at - first.at;
    // When pending did not fall between the first and last samples, there is no estimate.
    if (seconds <= 0 || first.pending <= last.pending)
        return std::nullopt;
    const double fall = static_cast<double>(first.pending - last.pending) / seconds;
    // last.pending exceeds threshold here, so the unsigned subtraction cannot wrap. Pending going
    // from 8000 at 0 s to 6000 at 10 s falls 200 a second, and with a threshold of 100 that gives
    // 29.5 s.
    return static_cast<double>(last.pending - threshold) / fall;
}

std::string LagMeter::line(std::uint64_t threshold) const {
    // With no samples the line reports 0 pending.
    const std::uint64_t pending = samples_.empty() ? 0 : samples_.back().pending;
    std::string text = "pending " + std::to_string(pending) + " changes";
    if (const auto rate = appliedPerSecond())
        text += ", applying " + std::to_string(std::llround(*rate)) + "/s";
    const auto until = secondsUntilUnder(threshold);
    if (!until)
        text += ", lag not falling yet (threshold " + std::to_string(threshold) + ")";
    else if (*until == 0)
        text += ", under the threshold of " + std::to_string(threshold);
    else
        text += ", under " + std::to_string(threshold) + " in about " +
                std::to_string(std::llround(std::ceil(*until))) + " s";
    return text;
}

} // namespace vessora::cli
