// The restore file's text: what prepare writes reads back as the same objects, what an editor
// may make of it is accepted, and anything else is refused with its line number.

#include "restore/RestoreFile.h"

#include "db/Failure.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora;
using restore::RestoreEntry;
using Kind = catalogue::ObjectKind;

namespace {

TEST(RestoreFileText, WhatIsWrittenReadsBackAsTheSameObjects) {
    const std::vector<RestoreEntry> entries{{Kind::Index, "IX_A"},
                                            {Kind::Index, " LEADING"},
                                            {Kind::Index, "ix \"quoted\" ção"},
                                            {Kind::Trigger, "TR_B"}};
    const std::string text = restore::renderRestoreFile(entries, "127.0.0.1/3050:/db/x.fdb");
    EXPECT_EQ(text.rfind("-- vessora restore file for 127.0.0.1/3050:/db/x.fdb, written ", 0), 0u)
        << text;
    EXPECT_NE(text.find("\nALTER INDEX \" LEADING\" ACTIVE;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nALTER INDEX \"ix \"\"quoted\"\" ção\" ACTIVE;\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 8), "COMMIT;\n");
    EXPECT_EQ(restore::parseRestoreFile(text, "f"), entries);
}

struct Accepted {
    const char* name;
    std::string text;
    std::vector<RestoreEntry> entries;
};
void PrintTo(const Accepted& c, std::ostream* os) {
    *os << c.name;
}

class AcceptedRestoreFile : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedRestoreFile, ReadsTheObjectsItHolds) {
    EXPECT_EQ(restore::parseRestoreFile(GetParam().text, "f"), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedRestoreFile,
    testing::Values(Accepted{"empty", "", {}}, Accepted{"only_commit", "-- header\nCOMMIT;\n", {}},
                    Accepted{
                        "crlf_and_comments_and_blank_lines",
                        "-- header\r\n\r\n  -- a note\r\nALTER INDEX \"IX_A\" ACTIVE;\r\n\t\r\n"
                        "ALTER TRIGGER \"TR\" ACTIVE;\r\nCOMMIT;\r\n",
                        {{Kind::Index, "IX_A"}, {Kind::Trigger, "TR"}}},
                    Accepted{"lower_case_keywords_and_extra_blanks",
                             "  alter   index \"IX_A\"   active ;  \ncommit ;",
                             {{Kind::Index, "IX_A"}}},
                    Accepted{"no_final_line_break_and_no_commit",
                             "ALTER INDEX \"IX_A\" ACTIVE;",
                             {{Kind::Index, "IX_A"}}},
                    Accepted{"the_same_object_twice",
                             "ALTER INDEX \"A\" ACTIVE;\nALTER INDEX \"A\" ACTIVE;\n",
                             {{Kind::Index, "A"}}},
                    Accepted{"an_index_and_a_trigger_of_one_name",
                             "ALTER INDEX \"A\" ACTIVE;\nALTER TRIGGER \"A\" ACTIVE;\n",
                             {{Kind::Index, "A"}, {Kind::Trigger, "A"}}},
                    Accepted{"semicolon_and_dashes_inside_a_name",
                             "ALTER INDEX \"A;-- B\" ACTIVE;\n",
                             {{Kind::Index, "A;-- B"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    std::string text;
    int line;
};
void PrintTo(const Refused& c, std::ostream* os) {
    *os << c.name;
}

class RefusedRestoreFile : public testing::TestWithParam<Refused> {};

TEST_P(RefusedRestoreFile, NamesTheLine) {
    const std::string message =
        test::failureOf([&] { restore::parseRestoreFile(GetParam().text, "/w/r.sql"); });
    EXPECT_EQ(message, "The restore file \"/w/r.sql\" cannot be used: line " +
                           std::to_string(GetParam().line) +
                           " is none of the statements it may hold (ALTER INDEX \"name\" "
                           "ACTIVE;, ALTER TRIGGER \"name\" ACTIVE;, COMMIT;), a comment or a "
                           "blank line. Nothing was changed");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRestoreFile,
    testing::Values(
        Refused{"cut_inside_the_name", "-- h\nALTER INDEX \"IX_A\" ACTIVE;\nALTER INDEX \"IX_", 3},
        Refused{"cut_before_the_semicolon", "ALTER INDEX \"IX_A\" ACTIVE", 1},
        Refused{"cut_inside_a_keyword", "ALTER INDEX \"IX_A\" ACT", 1},
        Refused{"inactive_instead_of_active", "ALTER INDEX \"IX_A\" INACTIVE;", 1},
        Refused{"a_foreign_statement", "ALTER INDEX \"A\" ACTIVE;\n\nDROP TABLE T;\nCOMMIT;", 3},
        Refused{"a_second_statement_on_the_line", "ALTER INDEX \"A\" ACTIVE; DROP TABLE T;", 1},
        Refused{"an_undelimited_name", "ALTER INDEX IX_A ACTIVE;", 1},
        Refused{"an_empty_name", "ALTER INDEX \"\" ACTIVE;", 1},
        Refused{"a_keyword_run_into_the_name", "ALTER INDEX\"A\"ACTIVE;", 1},
        Refused{"another_kind_of_object", "ALTER TABLE \"T\" ACTIVE;", 1},
        Refused{"a_comment_after_a_statement", "ALTER INDEX \"A\" ACTIVE; -- x", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestoreFileUnion, KeepsEveryObjectOfTheFirstThenAddsTheNewOnes) {
    const std::vector<RestoreEntry> old{{Kind::Index, "A"}, {Kind::Trigger, "T"}};
    const std::vector<RestoreEntry> now{{Kind::Index, "B"}, {Kind::Index, "A"}};
    EXPECT_EQ(
        restore::unionOf(old, now),
        (std::vector<RestoreEntry>{{Kind::Index, "A"}, {Kind::Trigger, "T"}, {Kind::Index, "B"}}));
}

} // namespace
