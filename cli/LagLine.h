#pragma once

#include "online/Lag.h"

#include <cstdint>
#include <string>

namespace vessora::cli {

/// The catch-up's line of progress from `lag`: "pending 6000 changes, applying 1500/s,
/// arriving 500/s, under 100 in about 6 s"; a rate is left out while it is not known, and the
/// end says "lag not falling yet (threshold 100)" while the rounds do not gain on the writers,
/// "under the threshold of 100" once they have.
std::string lagLine(const online::LagEstimate& lag, std::uint64_t threshold);

} // namespace vessora::cli
