// The lag figures of the catch-up from the rounds' samples, without the server: the rates and
// the time until the pending changes fall to a threshold, for the shapes a migration meets.

#include "online/Lag.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using vessora::online::LagEstimate;
using vessora::online::LagSample;

namespace {

struct LagCase {
    const char* name;
    std::size_t window;
    std::vector<LagSample> samples;
    std::uint64_t threshold;
    std::uint64_t pending;
    std::optional<double> applied;
    std::optional<double> arriving;
    std::optional<double> until;
};
void PrintTo(const LagCase& c, std::ostream* os) {
    *os << c.name;
}

void expectNear(const std::optional<double>& actual, const std::optional<double>& expected,
                const char* what) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-9) << what;
    }
}

class Lag : public testing::TestWithParam<LagCase> {};

TEST_P(Lag, GivesTheRatesAndTheTimeUntilTheThreshold) {
    const LagCase& c = GetParam();
    LagEstimate lag(c.window);
    for (const LagSample& s : c.samples)
        lag.add(s);
    EXPECT_EQ(lag.pending(), c.pending);
    expectNear(lag.appliedPerSecond(), c.applied, "applied per second");
    expectNear(lag.arrivingPerSecond(), c.arriving, "arriving per second");
    expectNear(lag.secondsUntilAtMost(c.threshold), c.until, "seconds until at most");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lag,
    testing::Values(
        LagCase{"nothing yet", 5, {}, 100, 0, std::nullopt, std::nullopt, std::nullopt},
        LagCase{"one round under the threshold",
                5,
                {{10, 40, 1000, 2}},
                100,
                40,
                500.0,
                std::nullopt,
                0.0},
        LagCase{"one round above it",
                5,
                {{10, 4000, 1000, 2}},
                100,
                4000,
                500.0,
                std::nullopt,
                std::nullopt},
        // 1000 pending, then 900 ten seconds later after 300 applied: 200 arrived, 20 a second;
        // the count falls 10 a second, so 800 more take 80 s.
        LagCase{"falling", 5, {{0, 1000, 0, 0}, {10, 900, 300, 3}}, 100, 900, 100.0, 20.0, 80.0},
        LagCase{"exactly at the threshold",
                5,
                {{0, 1000, 0, 0}, {10, 100, 900, 3}},
                100,
                100,
                300.0,
                0.0,
                0.0},
        // The application writes faster than the rounds apply: no time can be given.
        LagCase{"rising",
                5,
                {{0, 500, 100, 1}, {10, 600, 100, 1}},
                100,
                600,
                100.0,
                20.0,
                std::nullopt},
        LagCase{
            "flat", 5, {{0, 500, 100, 1}, {10, 500, 100, 1}}, 100, 500, 100.0, 10.0, std::nullopt},
        // Only the last two rounds count: 900 to 500 in 10 s is 40 a second, 400 more in 10 s.
        LagCase{"past the window",
                2,
                {{0, 100000, 0, 1}, {10, 900, 50, 1}, {20, 500, 400, 1}},
                100,
                500,
                225.0,
                0.0,
                10.0},
        // A sample older than the last is ignored.
        LagCase{"out of order",
                5,
                {{0, 1000, 0, 0}, {10, 500, 500, 5}, {5, 9999, 1, 1}},
                100,
                500,
                100.0,
                0.0,
                8.0}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.name))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

} // namespace
