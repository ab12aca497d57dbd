// The copy state file's text, without a server: a file as the copy writes it, names of every
// spelling included, loads into the same state and writes back byte for byte; a name not
// written as the copy writes it is refused with the line it is on.

#include "copy/CopyState.h"

#include "support/Text.h"

#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>

using vessora::copy::CopyState;
using vessora::copy::TableStage;

namespace {

/// A state as the copy writes it, its tables in the file's order: a plain name, one with
/// doubled quotes and letters beyond ASCII, and one that ends in a quote and holds what SQL
/// text would read as a terminator and a comment.
const std::string written = "# vessora copy state: do not edit\n"
                            "databases 2026-12-16 10:00:00.0000 | 2026-12-16 10:05:00.0000\n"
                            "next-transaction 812\n"
                            "done \"CLIENTES\"\n"
                            "rows 1500 \"CLIENTES\"\n"
                            "first-pass-done \"a \"\"quoted\"\" \xC3\xA7\xC3\xA3o\"\n"
                            "rows 3 \"a \"\"quoted\"\" \xC3\xA7\xC3\xA3o\"\n"
                            "started \"ends in ; -- and \"\"\"\n"
                            "committed-point 40000 496.0.0.4.0:409c0000 \"ends in ; -- and \"\"\"\n"
                            "pending-point 60000 496.0.0.4.0:60ea0000 \"ends in ; -- and \"\"\"\n"
                            "complete\n";

TEST(CopyStateText, AFileAsTheCopyWritesItLoadsAndWritesBackTheSame) {
    CopyState state("vessora-copy.state");
    state.loadText(written);
    const std::string quoted = "a \"quoted\" \xC3\xA7\xC3\xA3o";
    const std::string odd = "ends in ; -- and \"";
    EXPECT_EQ(state.tables(),
              (std::map<std::string, TableStage>{{"CLIENTES", TableStage::Done},
                                                 {quoted, TableStage::FirstPassDone},
                                                 {odd, TableStage::Started}}));
    EXPECT_EQ(state.rows(), (std::map<std::string, std::int64_t>{{"CLIENTES", 1500}, {quoted, 3}}));
    ASSERT_TRUE(state.points(odd).committed);
    ASSERT_TRUE(state.points(odd).pending);
    EXPECT_EQ(state.points(odd).committed->rows, 40000);
    EXPECT_EQ(state.points(odd).pending->rows, 60000);
    EXPECT_EQ(state.nextTransaction(), 812);
    EXPECT_EQ(state.databases(), "2026-12-16 10:00:00.0000 | 2026-12-16 10:05:00.0000");
    EXPECT_TRUE(state.complete());
    EXPECT_EQ(state.text(), written);
}

using vessora::test::RefusedText;

class DamagedCopyState : public testing::TestWithParam<RefusedText> {};

TEST_P(DamagedCopyState, IsRefusedAtTheLineOfTheName) {
    CopyState state("/work/x/vessora-copy.state");
    std::string message = "(no failure)";
    try {
        state.loadText("# vessora copy state: do not edit\n" + GetParam().text);
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "The copy state file \"/work/x/vessora-copy.state\" is damaged at line " +
                           std::to_string(GetParam().line) +
                           ": remove it and copy again with --truncate to start over");
}

INSTANTIATE_TEST_SUITE_P(
    Names, DamagedCopyState,
    testing::Values(RefusedText{"undelimited", "started CLIENTES\n", 2},
                    RefusedText{"lone_inner_quote", "started \"a\"b\"\n", 2},
                    RefusedText{"text_after_the_name", "started \"T\" x\n", 2},
                    RefusedText{"a_blank_after_the_name", "started \"T\" \n", 2},
                    RefusedText{"not_closed", "done \"T\"\nrows 5 \"T\n", 3},
                    RefusedText{"point_of_an_undelimited_name",
                                "started \"K\"\ncommitted-point 500 496.0.0.4.0:f4010000 K\n", 3},
                    RefusedText{"rows_of_a_name_not_closed", "done \"T\"\nrows 5 \"T\"\"\n", 3}),
    vessora::test::ByCaseName());

} // namespace
