// The ranges of a split table without a server: how many a table is split into, their bounds,
// the state file's lines that record them (read back strictly, each refusal naming its line),
// and which recorded ranges a copy refuses to go on with.

#include "copy/CopyState.h"
#include "copy/RangePlan.h"
#include "db/Failure.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vessora;
using namespace vessora::copy;

namespace {

constexpr std::int64_t least64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t greatest64 = std::numeric_limits<std::int64_t>::max();

/// The state text of a started table "T" and the lines given, each ending in a line break.
std::string stateWith(const std::string& lines) {
    return "# vessora copy state: do not edit\nstarted \"T\"\n" + lines;
}

/// The refusal of loading `text`, or "" when it loads.
std::string loadRefusal(const std::string& text, CopyState& state) {
    try {
        state.loadText(text);
        return "";
    } catch (const db::Failure& f) {
        return f.what();
    }
}

} // namespace

TEST(RangeCount, ATableIsSplitOnlyWhenItWouldKeepAJobBusyWhileOthersIdle) {
    const RangeSettings usual;
    RangeSettings off;
    off.split = false;
    struct Case {
        const char* name;
        std::int64_t rows;
        std::int64_t left;
        unsigned jobs;
        RangeSettings settings;
        unsigned ranges;
    };
    const Case cases[] = {
        {"the only table, two jobs", 1000000, 1000000, 2, usual, 2},
        {"the only table, three jobs", 1000000, 1000000, 3, usual, 3},
        {"one job", 1000000, 1000000, 1, usual, 1},
        {"switched off", 1000000, 1000000, 4, off, 1},
        {"below the minimum", 99999, 99999, 4, usual, 1},
        {"at the minimum", 100000, 100000, 4, usual, 4},
        {"exactly one share", 500000, 1000000, 2, usual, 1},
        {"just over one share", 500001, 1000000, 2, usual, 2},
        {"two shares and a bit of eight jobs", 260000, 1000000, 8, usual, 3},
        {"most rows of four jobs", 900000, 1000000, 4, usual, 4},
        {"never more ranges than jobs", 1000000, 1000000, 64, usual, 64},
        {"rows that would pass 64 bits when multiplied", greatest64 / 2, greatest64, 64, usual, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rangeCount(c.rows, c.left, c.jobs, c.settings), c.ranges);
    }
}

TEST(EvenRanges, CoverEveryKeyOnceInRangesOfOneWidth) {
    struct Case {
        const char* name;
        std::int64_t least;
        std::int64_t greatest;
        unsigned count;
        std::vector<KeyRange> ranges;
    };
    const Case cases[] = {
        {"three of 1 to 900000",
         1,
         900000,
         3,
         {{std::nullopt, 300000}, {300000, 599999}, {599999, std::nullopt}}},
        {"negative keys", -100, 100, 2, {{std::nullopt, 0}, {0, std::nullopt}}},
        {"fewer keys than ranges", 10, 12, 5, {{std::nullopt, 11}, {11, std::nullopt}}},
        {"one key", 7, 7, 4, {{}}},
        {"one range", 1, 1000, 1, {{}}},
        {"the whole of BIGINT", least64, greatest64, 2, {{std::nullopt, -1}, {-1, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evenRanges(c.least, c.greatest, c.count), c.ranges);
    }
}

TEST(RangeLines, AStateWithRangesIsWrittenAndReadBackAsItWas) {
    CopyState state("/w/vessora-copy.state");
    const std::string text = stateWith("range 1 bigint - -5 \"T\"\n"
                                       "range-committed-point 1 500 496.0.0.4.0:0a000000 \"T\"\n"
                                       "range-pending-point 1 1000 496.0.0.4.0:14000000 \"T\"\n"
                                       "range-done 2 bigint -5 9000000000 \"T\"\n"
                                       "range 3 bigint 9000000000 - \"T\"\n");
    ASSERT_EQ(loadRefusal(text, state), "");
    EXPECT_EQ(state.text(), text);
    const TableRanges* r = state.ranges("T");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, IntegerKind::BigInt);
    ASSERT_EQ(r->ranges.size(), 3u);
    EXPECT_EQ(r->ranges[1].bounds, (KeyRange{-5, 9000000000}));
    EXPECT_TRUE(r->ranges[1].done);
    EXPECT_EQ(r->ranges[2].line, 7);
    EXPECT_EQ(state.rangePoints("T", 1).pending->rows, 1000);
}

TEST(RangeLines, ALineThatDoesNotFitTheRangesBeforeItIsRefusedAtThatLine) {
    const std::string first = "range 1 integer - 100 \"T\"\n";
    struct Case {
        const char* name;
        std::string lines;
        int line;
    };
    const Case cases[] = {
        {"an overlap", first + "range 2 integer 50 - \"T\"\n", 4},
        {"a gap", first + "range 2 integer 101 - \"T\"\n", 4},
        {"after a range open above", "range 1 integer - - \"T\"\nrange 2 integer 5 - \"T\"\n", 4},
        {"the first range bounded below", "range 1 integer 0 100 \"T\"\n", 3},
        {"an empty range", first + "range 2 integer 100 100 \"T\"\n", 4},
        {"a range backwards",
         first + "range 2 integer 100 - \"T\"\nrange 3 integer 200 150 \"T\"\n", 5},
        {"a number out of turn", first + "range 3 integer 100 - \"T\"\n", 4},
        {"a second range 1", first + "range 1 integer - 100 \"T\"\n", 4},
        {"another kind than the first range's", first + "range 2 bigint 100 - \"T\"\n", 4},
        {"a bound beyond its kind", "range 1 smallint - 40000 \"T\"\n", 3},
        {"a bound with a leading zero", "range 1 integer - 0100 \"T\"\n", 3},
        {"a bound with a plus", "range 1 integer - +100 \"T\"\n", 3},
        {"an unknown kind", "range 1 numeric - 100 \"T\"\n", 3},
        {"a range of a table not started", "range 1 integer - 100 \"X\"\n", 3},
        {"a point of a range not recorded",
         first + "range-committed-point 2 5 496.0.0.4.0:05000000 \"T\"\n", 4},
        {"a point of a range done",
         "range-done 1 integer - 100 \"T\"\nrange-committed-point 1 5 496.0.0.4.0:05000000 \"T\"\n",
         4},
        {"a pending point short of the committed one",
         first + "range-committed-point 1 50 496.0.0.4.0:32000000 \"T\"\n"
                 "range-pending-point 1 40 496.0.0.4.0:28000000 \"T\"\n",
         5},
        {"no table", "range 1 integer - 100\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyState state("/w/vessora-copy.state");
        EXPECT_EQ(loadRefusal(stateWith(c.lines), state),
                  "The copy state file \"/w/vessora-copy.state\" is damaged at line " +
                      std::to_string(c.line) +
                      ": remove it and copy again with --truncate to start over");
    }
}

TEST(RangeLines, ATableFinishedForgetsItsRangesAndARangeDoneItsPoints) {
    // Each change rewrites the file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("vessora-range-test-" + std::to_string(::getpid()) + ".state");
    CopyState state(file);
    ASSERT_EQ(loadRefusal(stateWith("range 1 integer - 100 \"T\"\n"
                                    "range-committed-point 1 5 496.0.0.4.0:05000000 \"T\"\n"
                                    "range 2 integer 100 - \"T\"\n"),
                          state),
              "");
    EXPECT_FALSE(state.finishRange("T", 1));
    EXPECT_EQ(state.text(), stateWith("range-done 1 integer - 100 \"T\"\n"
                                      "range 2 integer 100 - \"T\"\n"));
    // The last: nothing is recorded until the table is finished.
    EXPECT_TRUE(state.finishRange("T", 2));
    state.finish("T", TableStage::Done, 400);
    EXPECT_EQ(state.ranges("T"), nullptr);
    EXPECT_EQ(state.text(), "# vessora copy state: do not edit\ndone \"T\"\nrows 400 \"T\"\n");
    CopyState again(file);
    again.load();
    EXPECT_EQ(again.text(), state.text());
    std::filesystem::remove(file);
}

TEST(RangesMisfit, RangesThatDoNotFitTheTablesKeyAreRefusedAtTheirLine) {
    const auto ranges = [](IntegerKind kind, std::vector<RecordedRange> r) {
        return TableRanges{kind, std::move(r)};
    };
    const RecordedRange low{{std::nullopt, 100}, false, {}, 5};
    const RecordedRange high{{100, std::nullopt}, false, {}, 6};
    const RecordedRange middle{{100, 200}, false, {}, 6};
    RecordedRange lowDone = low;
    lowDone.done = true;
    RecordedRange highDone = high;
    highDone.done = true;
    const RangeKey integerKey{"ID", IntegerKind::Integer};
    struct Case {
        const char* name;
        TableRanges recorded;
        std::optional<RangeKey> key;
        std::optional<int> line;
        std::string why;
    };
    const Case cases[] = {
        {"ranges that fit", ranges(IntegerKind::Integer, {low, high}), integerKey, {}, ""},
        {"one range done", ranges(IntegerKind::Integer, {lowDone, high}), integerKey, {}, ""},
        {"no such key now", ranges(IntegerKind::Integer, {low, high}), std::nullopt, 5,
         "the table has no key of one integer column to split it by now"},
        {"cut for another kind", ranges(IntegerKind::SmallInt, {low, high}), integerKey, 5,
         "its ranges were cut for a key of type smallint, its key ID is of type integer"},
        {"the last range bounded above", ranges(IntegerKind::Integer, {low, middle}), integerKey, 6,
         "its last range ends below 200: no range holds the keys from there on"},
        {"every range done", ranges(IntegerKind::Integer, {lowDone, highDone}), integerKey, 6,
         "every range is recorded done, the table is not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RangeMisfit> misfit = rangesMisfit(c.recorded, c.key);
        ASSERT_EQ(misfit.has_value(), c.line.has_value());
        if (misfit) {
            EXPECT_EQ(misfit->line, *c.line);
            EXPECT_EQ(misfit->why, c.why);
        }
    }
}
