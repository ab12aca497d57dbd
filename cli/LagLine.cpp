/*
 * Builds the online catch-up's progress line from a lag estimate, leaving out each rate the
 * estimate does not yet know.
 */
#include "LagLine.h"

#include <cmath>

namespace vessora::cli {

std::string lagLine(const online::LagEstimate& lag, std::uint64_t threshold) {
    std::string text = "pending " + std::to_string(lag.pending()) + " changes";
    if (const auto rate = lag.appliedPerSecond())
        text += ", applying " + std::to_string(std::llround(*rate)) + "/s";
    if (const auto rate = lag.arrivingPerSecond())
        text += ", arriving " + std::to_string(std::llround(*rate)) + "/s";
    const auto until = lag.secondsUntilAtMost(threshold);
    // An unknown time gives the "not falling yet" wording and zero gives the threshold wording;
    // any other time is rounded up, so 5.2 s reads "about 6 s".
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
