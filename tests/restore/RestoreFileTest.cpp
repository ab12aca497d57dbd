// The restore file's text: what prepare writes reads back as the same objects, what an editor
// may make of it is accepted, and anything else is refused with its line number.

#include "restore/RestoreFile.h"

#include "catalogue/KeyConstraints.h"
#include "db/Failure.h"
#include "support/Fixtures.h"
#include "support/Text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora;
using restore::RestoreEntry;
using Kind = catalogue::ObjectKind;

namespace {

// The names cover a leading blank, embedded double quotes and non-ASCII letters; inside a
// delimited name, each double quote is written doubled.
TEST(RestoreFileText, WhatIsWrittenReadsBackAsTheSameObjects) {
    const std::vector<RestoreEntry> entries{{Kind::Index, "IX_A"},
                                            {Kind::Index, " LEADING"},
                                            {Kind::Index, "ix \"quoted\" ção"},
                                            {Kind::Trigger, "TR_B"}};
    // The second argument is the database location, which the header line repeats after the fixed
    // text.
    const std::string text = restore::renderRestoreFile(entries, "127.0.0.1/3050:/db/x.fdb");
    EXPECT_EQ(text.rfind("-- vessora restore file for 127.0.0.1/3050:/db/x.fdb, written ", 0), 0u)
        << text;
    EXPECT_NE(text.find("\nALTER INDEX \" LEADING\" ACTIVE;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nALTER INDEX \"ix \"\"quoted\"\" ção\" ACTIVE;\n"), std::string::npos);
    // "COMMIT;\n" is exactly 8 characters, so the file must end on COMMIT followed by one line
    // break.
    EXPECT_EQ(text.substr(text.size() - 8), "COMMIT;\n");
    // Parsing must give back the same entries in the same order; "f" is only the file name used in
    // messages.
    EXPECT_EQ(restore::parseRestoreFile(text, "f"), entries);
}

// The forced writes a copy set off: one comment line after the header, which isql skips and a
// DBA reads, and which the restore reads back as what it sets on again.
TEST(RestoreFileText, TheForcedWritesAreOneCommentLineAfterTheHeader) {
    // The forced-writes entry goes first, as the render and parse are expected to keep it.
    const std::vector<RestoreEntry> entries{restore::forcedWritesEntry(), {Kind::Index, "IX_A"}};
    const std::string text = restore::renderRestoreFile(entries, "db");
    std::vector<std::string> lines;
    // The split relies on the text ending with a line break: the last find then lands on it and at
    // reaches the size, which ends the loop.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // The four lines are the header, the forced-writes comment, the index statement and COMMIT.
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[1], "-- vessora: forced writes were on; they are set back by vessora restore "
                        "(or gfix -write sync)");
    EXPECT_EQ(lines[2], "ALTER INDEX \"IX_A\" ACTIVE;");
    EXPECT_EQ(restore::parseRestoreFile(text, "f"), entries);
    // Without the entry, no such line.
    EXPECT_EQ(restore::renderRestoreFile({{Kind::Index, "IX_A"}}, "db").find("forced writes"),
              std::string::npos);
    // Merged as the other objects are: a second writer keeps it, once.
    EXPECT_EQ(restore::unionOf(entries, {restore::forcedWritesEntry(), {Kind::Trigger, "T"}}),
              (std::vector<RestoreEntry>{
                  restore::forcedWritesEntry(), {Kind::Index, "IX_A"}, {Kind::Trigger, "T"}}));
}

// A case of text the parser accepts; name becomes the test's suffix and is all that PrintTo shows.
struct Accepted {
    const char* name;
    std::string text;
    std::vector<RestoreEntry> entries;
};
// Lets gtest name a failing parameter by its case name instead of dumping its bytes.
void PrintTo(const Accepted& c, std::ostream* os) {
    *os << c.name;
}

class AcceptedRestoreFile : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedRestoreFile, ReadsTheObjectsItHolds) {
    EXPECT_EQ(restore::parseRestoreFile(GetParam().text, "f"), GetParam().entries);
}

// The cases show that an empty text and a text with only COMMIT give no entries, that CRLF,
// blanks, comments and lower-case keywords are accepted, and that the forced-writes marker is read
// only in its exact lower-case form, with any text after it and optional blanks after "--". That
// marker is listed first and only once, wherever it appears. A repeated object is kept once, while
// an index and a trigger of one name are both kept. A check runs over several lines until the
// semicolon that ends it, ignoring semicolons in literals, names and comments.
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
                    Accepted{"the_forced_writes_line_with_other_blanks_and_crlf",
                             "-- header\r\n  --vessora: forced writes were on; set back by "
                             "hand\r\nALTER INDEX \"IX_A\" ACTIVE;\r\n",
                             {restore::forcedWritesEntry(), {Kind::Index, "IX_A"}}},
                    Accepted{"the_forced_writes_line_after_a_statement_reads_first_and_once",
                             "ALTER INDEX \"IX_A\" ACTIVE;\n-- vessora: forced writes were on\n"
                             "-- vessora: forced writes were on\n",
                             {restore::forcedWritesEntry(), {Kind::Index, "IX_A"}}},
                    Accepted{"other_comments_about_forced_writes_are_comments",
                             "-- forced writes were on\n-- vessora: forced writes are on\n"
                             "-- VESSORA: FORCED WRITES WERE ON\nALTER INDEX \"IX_A\" ACTIVE;\n",
                             {{Kind::Index, "IX_A"}}},
                    Accepted{"the_same_object_twice",
                             "ALTER INDEX \"A\" ACTIVE;\nALTER INDEX \"A\" ACTIVE;\n",
                             {{Kind::Index, "A"}}},
                    Accepted{"an_index_and_a_trigger_of_one_name",
                             "ALTER INDEX \"A\" ACTIVE;\nALTER TRIGGER \"A\" ACTIVE;\n",
                             {{Kind::Index, "A"}, {Kind::Trigger, "A"}}},
                    Accepted{"checks_over_lines_with_literals_and_comments",
                             "ALTER TABLE \"S\" ADD CONSTRAINT \"I\" check (A = 'x' and exists "
                             "(select 1\n  from C where C.ID = A)) -- it's; held\n);\n"
                             "ALTER TABLE \"S\" ADD CONSTRAINT \"odd; name\" CHECK (B <> "
                             "q'{a;b}' /* ; */ OR B IS NULL);\nCOMMIT;\n",
                             {restore::checkEntry("S", "I",
                                                  "check (A = 'x' and exists (select 1\n  from C "
                                                  "where C.ID = A)) -- it's; held\n)"),
                              restore::checkEntry("S", "odd; name",
                                                  "CHECK (B <> q'{a;b}' /* ; */ OR B IS NULL)")}},
                    Accepted{"semicolon_and_dashes_inside_a_name",
                             "ALTER INDEX \"A;-- B\" ACTIVE;\n",
                             {{Kind::Index, "A;-- B"}}}),
    test::ByCaseName());

using test::RefusedText;

// A text the parser must refuse, with the line the message must name.
class RefusedRestoreFile : public testing::TestWithParam<RefusedText> {};

// failureOf runs the lambda and returns the message of the failure it raises; the whole message
// must match, including the file name passed to the parser.
TEST_P(RefusedRestoreFile, NamesTheLine) {
    const std::string message =
        test::failureOf([&] { restore::parseRestoreFile(GetParam().text, "/w/r.sql"); });
    EXPECT_EQ(message, "The restore file \"/w/r.sql\" cannot be used: line " +
                           std::to_string(GetParam().line) +
                           " is none of the statements it may hold (ALTER INDEX \"name\" "
                           "ACTIVE;, ALTER TRIGGER \"name\" ACTIVE;, ALTER TABLE \"table\" ADD "
                           "CONSTRAINT \"name\" CHECK (...);, the same with PRIMARY KEY (...), "
                           "UNIQUE (...) or FOREIGN KEY (...) REFERENCES ..., COMMIT;), a "
                           "comment or a blank line. Nothing was changed");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRestoreFile,
    testing::Values(
        RefusedText{"cut_inside_the_name", "-- h\nALTER INDEX \"IX_A\" ACTIVE;\nALTER INDEX \"IX_",
                    3},
        RefusedText{"cut_before_the_semicolon", "ALTER INDEX \"IX_A\" ACTIVE", 1},
        RefusedText{"cut_inside_a_keyword", "ALTER INDEX \"IX_A\" ACT", 1},
        RefusedText{"inactive_instead_of_active", "ALTER INDEX \"IX_A\" INACTIVE;", 1},
        RefusedText{"a_foreign_statement", "ALTER INDEX \"A\" ACTIVE;\n\nDROP TABLE T;\nCOMMIT;",
                    3},
        RefusedText{"a_second_statement_on_the_line", "ALTER INDEX \"A\" ACTIVE; DROP TABLE T;", 1},
        RefusedText{"an_undelimited_name", "ALTER INDEX IX_A ACTIVE;", 1},
        RefusedText{"an_empty_name", "ALTER INDEX \"\" ACTIVE;", 1},
        RefusedText{"a_keyword_run_into_the_name", "ALTER INDEX\"A\"ACTIVE;", 1},
        RefusedText{"another_kind_of_object", "ALTER TABLE \"T\" ACTIVE;", 1},
        RefusedText{"a_comment_after_a_statement", "ALTER INDEX \"A\" ACTIVE; -- x", 1},
        RefusedText{"a_check_cut_inside_a_literal",
                    "ALTER INDEX \"A\" ACTIVE;\nALTER TABLE \"T\" ADD CONSTRAINT \"C\" CHECK (V <> "
                    "'a;\nCOMMIT;\n",
                    2},
        RefusedText{"a_check_without_its_semicolon",
                    "-- h\nALTER TABLE \"T\" ADD CONSTRAINT \"C\" CHECK (V > 0)\n", 2},
        RefusedText{"a_check_cut_inside_a_comment",
                    "ALTER TABLE \"T\" ADD CONSTRAINT \"C\" CHECK (V > 0 /* ; */ /* ;\n", 1},
        RefusedText{
            "a_statement_after_a_check_on_its_last_line",
            "ALTER TABLE \"T\" ADD CONSTRAINT \"C\" CHECK (V > 0\n OR W = ';'); DROP TABLE T;", 1},
        RefusedText{
            "a_foreign_statement_after_a_check_of_three_lines",
            "-- h\nALTER TABLE \"T\" ADD CONSTRAINT \"C\" CHECK (V > 0\n OR\n W = 1);\nDROP "
            "TABLE T;\n",
            5},
        RefusedText{"a_foreign_statement_after_a_check_ending_in_a_line_comment",
                    "ALTER TABLE \"T\" ADD CONSTRAINT \"C\" CHECK (V > 0) -- c\n;\nDROP TABLE T;",
                    3},
        RefusedText{"a_key_without_its_keyword",
                    "ALTER TABLE \"T\" ADD CONSTRAINT \"C\" PRIMARY (ID);", 1},
        RefusedText{"a_check_without_a_table", "ALTER TABLE ADD CONSTRAINT \"C\" CHECK (V > 0);",
                    1},
        RefusedText{"a_check_run_into_its_keyword",
                    "ALTER TABLE \"T\" ADD CONSTRAINT \"C\" CHECKS (V > 0);", 1}),
    test::ByCaseName());

/// Keys as the catalogue describes them, each of which must cross the file and be read back
/// the same: names that need their quotes, several columns, a descending index, every rule.
TEST(RestoreFileText, KeysCrossTheFileAndReadBackAsTheyWere) {
    using catalogue::KeyConstraint;
    using catalogue::KeyKind;
    // Fields follow KeyConstraint's order: kind, name, table, columns, index name, a flag, parent
    // table, parent columns, then the update and delete rules. As the asserts on edited show, the
    // last two are the update rule and then the delete rule. The parent fields stay empty for
    // primary and unique keys.
    const KeyConstraint keys[] = {
        {KeyKind::Primary,
         "PK_T",
         "T",
         {"ID"},
         "RDB$PRIMARY7",
         false,
         {},
         {},
         "RESTRICT",
         "RESTRICT"},
        {KeyKind::Unique,
         "odd; \"name\"",
         "T;2",
         {"A b", "C"},
         "IX u",
         true,
         {},
         {},
         "RESTRICT",
         "RESTRICT"},
        {KeyKind::Foreign,
         "FK",
         "CHILD",
         {"P1", "P2"},
         "FK",
         true,
         "PARENT",
         {"A", "B"},
         "SET NULL",
         "CASCADE"},
        {KeyKind::Foreign,
         "INTEG_9",
         "C",
         {"X"},
         "RDB$FOREIGN9",
         false,
         "P",
         {"ID"},
         "NO ACTION",
         "SET DEFAULT"},
    };
    std::vector<RestoreEntry> entries;
    for (const KeyConstraint& k : keys)
        entries.push_back(restore::constraintEntry(k.table, k.name, catalogue::keyDefinition(k)));
    const std::string text = restore::renderRestoreFile(entries, "db");
    const std::vector<RestoreEntry> read = restore::parseRestoreFile(text, "f");
    ASSERT_EQ(read, entries) << text;
    // Each definition read back must parse into a KeyConstraint equal to the one it came from, so
    // rendering and parsing are inverses for these four keys.
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(catalogue::parseKeyDefinition(read[i].table, read[i].name, read[i].definition),
                  keys[i])
            << read[i].definition;
    // As a DBA may write it: any case, bare names, line breaks, comments, no USING clause.
    const auto edited = catalogue::parseKeyDefinition(
        "C", "F",
        "foreign key (x, \"y\")\n  references p /* the parent */ (id, Z)\n on update "
        "cascade");
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->columns, (std::vector<std::string>{"X", "y"}));
    EXPECT_EQ(edited->parent, "P");
    EXPECT_EQ(edited->parentColumns, (std::vector<std::string>{"ID", "Z"}));
    EXPECT_EQ(edited->onUpdate, "CASCADE");
    EXPECT_EQ(edited->onDelete, "RESTRICT");
    EXPECT_EQ(edited->index, "");
    // Each of these is refused: a column list without parentheses, an empty column, a missing
    // parent, an unknown rule, USING with no name, and trailing text.
    for (const char* bad : {"PRIMARY KEY ID", "UNIQUE (A,)", "FOREIGN KEY (A) REFERENCES",
                            "FOREIGN KEY (A) REFERENCES P ON DELETE NOTHING",
                            "PRIMARY KEY (A) USING INDEX", "PRIMARY KEY (A) trailing"})
        EXPECT_FALSE(catalogue::parseKeyDefinition("T", "C", bad)) << bad;
}

/// Sources of CHECK constraints as a catalogue may hold them, each of which must cross the file
/// byte for byte: what isql would take as the end of the statement, or of a line, inside them.
const char* const trickySources[] = {
    "CHECK (V > 0)",
    "check (STATUS <> 'it''s; done' OR STATUS IS NULL)",
    "CHECK (\"odd;\"\"name\" > 0)",
    "CHECK (V > 0 /* a ; and a ' in a comment */)",
    "CHECK (V > 0 -- a ; and a ' in a line comment\n   OR V IS NULL)",
    "CHECK (V IN ('a\nb', 'c;\r\nd'))",
    "CHECK (S <> q'{it's; {braced}}' AND S <> Q'!x;y!')",
    "CHECK (V > 0) -- a line comment at the end",
    "CHECK (V > 0) -- a line comment, then its line break\n",
    "CHECK (V > 0) --\n\n",
    "CHECK (V > 0)  \t",
    ("CHECK (\n  NOT (STATUS = 'shipped' AND EXISTS (SELECT 1 FROM CUSTOMER C\n"
     "    WHERE C.ID = CUST AND C.ON_HOLD = '*')))"),
};

// Table and constraint names carry a semicolon, a double quote and a blank. The index before the
// checks and the trigger after them show that no check statement swallows its neighbours.
TEST(RestoreFileText, CheckSourcesCrossTheFileByteForByte) {
    std::vector<RestoreEntry> entries{{Kind::Index, "IX_A"}};
    for (std::size_t n = 0; n < std::size(trickySources); ++n)
        entries.push_back(restore::checkEntry("T;\"" + std::to_string(n), "C " + std::to_string(n),
                                              trickySources[n]));
    entries.push_back({Kind::Trigger, "TR"});
    const std::string text = restore::renderRestoreFile(entries, "db");
    // The table name T;"0 is written with its quote doubled. The simplest source is followed
    // directly by the semicolon, with nothing added.
    EXPECT_NE(text.find("\nALTER TABLE \"T;\"\"0\" ADD CONSTRAINT \"C 0\" CHECK (V > 0);\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(restore::parseRestoreFile(text, "f"), entries) << text;
    // Each on its own, so that a failure names the source.
    for (const char* source : trickySources) {
        const std::vector<RestoreEntry> one{restore::checkEntry("T", "C", source)};
        EXPECT_EQ(restore::parseRestoreFile(restore::renderRestoreFile(one, "db"), "f"), one)
            << source;
    }
}

// The line comment holds a semicolon, so the statement ends only at the semicolon on the next
// line. The definition runs from the keyword up to that semicolon and keeps the CRLF and the
// blanks before it. A second check with the same table and constraint name is dropped, and the
// first one read is kept.
TEST(RestoreFileText, AnEditedCheckStatementReadsAsIsqlWouldReadIt) {
    const std::string text = "-- h\r\n"
                             "  alter table \"T\"  add  constraint \"C\" check (V > 0 -- ;\r\n"
                             "  OR V IS NULL)  ;  \r\n"
                             "alter index \"IX\" active;\r\n"
                             "ALTER TABLE \"T\" ADD CONSTRAINT \"C\" CHECK (OTHER > 0);\r\n"
                             "COMMIT;\r\n";
    EXPECT_EQ(restore::parseRestoreFile(text, "f"),
              (std::vector<RestoreEntry>{
                  restore::checkEntry("T", "C", "check (V > 0 -- ;\r\n  OR V IS NULL)  "),
                  {Kind::Index, "IX"}}));
}

// Each source could not be written as one statement: an unclosed literal, a second statement, text
// not starting with CHECK, and an unclosed comment. Rendering must fail with a message naming the
// constraint and its table.
TEST(RestoreFileText, ACheckNoStatementCanHoldIsRefusedWhenWritten) {
    for (const char* source :
         {"CHECK (V <> 'open)", "CHECK (V > 0); DROP TABLE T", "V > 0", "CHECK (V > 0 /* open"}) {
        const std::string message = test::failureOf(
            [&] { restore::renderRestoreFile({restore::checkEntry("T", "C", source)}, "db"); });
        EXPECT_EQ(message.rfind("The constraint \"C\" of table \"T\" cannot be written to the "
                                "restore file: its definition ",
                                0),
                  0u)
            << source << ": " << message;
    }
}

// The result keeps the first list's order and appends new entries in their own order; an entry
// already present, by kind and name, is skipped.
TEST(RestoreFileUnion, KeepsEveryObjectOfTheFirstThenAddsTheNewOnes) {
    const std::vector<RestoreEntry> old{{Kind::Index, "A"}, {Kind::Trigger, "T"}};
    const std::vector<RestoreEntry> now{{Kind::Index, "B"}, {Kind::Index, "A"}};
    EXPECT_EQ(
        restore::unionOf(old, now),
        (std::vector<RestoreEntry>{{Kind::Index, "A"}, {Kind::Trigger, "T"}, {Kind::Index, "B"}}));
    // A constraint is the same object by its name: what the file holds stays as it is.
    const std::vector<RestoreEntry> recorded{restore::checkEntry("T", "C", "CHECK (V > 0)")};
    // C is already recorded, so its new source is ignored; only D is added.
    const std::vector<RestoreEntry> read{restore::checkEntry("T", "C", "CHECK (V > 1)"),
                                         restore::checkEntry("T", "D", "CHECK (W > 0)")};
    EXPECT_EQ(restore::unionOf(recorded, read), (std::vector<RestoreEntry>{recorded[0], read[1]}));
}

} // namespace
