// The names in statement text: delimited as Firebird reads them back, read back from the text
// of the files and lists that hold them, shown in reports, lists in order.

#include "db/SqlText.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using vessora::db::columnList;
using vessora::db::delimitedName;
using vessora::db::delimitedNameAt;
using vessora::db::identifierName;
using vessora::db::nameList;
using vessora::db::shownName;
using vessora::db::sqlName;

namespace {

struct NameCase {
    std::string name;
    std::string text;
};

class SqlNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SqlNameTest, DelimitsAndDoublesInnerQuotes) {
    EXPECT_EQ(sqlName(GetParam().name), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Names, SqlNameTest,
                         testing::Values(NameCase{"T1", "\"T1\""}, NameCase{"lower", "\"lower\""},
                                         NameCase{"a\"b", "\"a\"\"b\""},
                                         NameCase{"\"\"", "\"\"\"\"\"\""},
                                         NameCase{"x; DROP TABLE T --", "\"x; DROP TABLE T --\""},
                                         NameCase{"col \xC3\xA7", "\"col \xC3\xA7\""},
                                         NameCase{"", "\"\""}));

/// How one text reads: as exactly one delimited identifier (nothing: it is not one), and as a
/// name of Firebird's syntax, where any other text is an unquoted identifier.
struct ReadCase {
    std::string text;
    std::optional<std::string> delimited;
    std::string identifier;
};

class ReadNameTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadNameTest, ReadsDelimitedNamesWholeAndFoldsOthers) {
    EXPECT_EQ(delimitedName(GetParam().text), GetParam().delimited);
    EXPECT_EQ(identifierName(GetParam().text), GetParam().identifier);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadNameTest,
    testing::Values(ReadCase{"\"Misto\"", "Misto", "Misto"}, ReadCase{"\"\"", "", ""},
                    ReadCase{"\"say \"\"hi\"\"\"", "say \"hi\"", "say \"hi\""},
                    ReadCase{"\"a,b; --\"", "a,b; --", "a,b; --"},
                    // Only a to z fold, as Firebird folds an unquoted identifier.
                    ReadCase{"a\xC3\xA7o_1$", std::nullopt, "A\xC3\xA7O_1$"},
                    ReadCase{"", std::nullopt, ""},
                    // Not one delimited identifier: a lone quote inside, a text after the
                    // closing quote, no closing quote. Read as unquoted text, folded.
                    ReadCase{"\"a\"b\"", std::nullopt, "\"A\"B\""},
                    ReadCase{"\"T\" ", std::nullopt, "\"T\" "},
                    ReadCase{"\"abc", std::nullopt, "\"ABC"}, ReadCase{"\"", std::nullopt, "\""},
                    ReadCase{"\"\"\"", std::nullopt, "\"\"\""}));

TEST(DelimitedNameAt, ReadsOneNameAndSaysWhereTheTextGoesOn) {
    const std::string line = "ALTER INDEX \"I\"\"X\" ACTIVE;";
    const auto read = delimitedNameAt(line, 12);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "I\"X");
    EXPECT_EQ(line.substr(read->end), " ACTIVE;");
    EXPECT_FALSE(delimitedNameAt(line, 11)); // a blank, not a quote
    EXPECT_FALSE(delimitedNameAt(line, line.size()));
    EXPECT_FALSE(delimitedNameAt("x \"open", 2));
}

struct ShownCase {
    std::string name;
    std::string shown;
};

class ShownNameTest : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownNameTest, BareOnlyWhenItReadsBackAsItself) {
    EXPECT_EQ(shownName(GetParam().name), GetParam().shown);
    EXPECT_EQ(identifierName(shownName(GetParam().name)), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Names, ShownNameTest,
                         testing::Values(ShownCase{"T1", "T1"}, ShownCase{"A$_9", "A$_9"},
                                         ShownCase{"lower", "\"lower\""}, ShownCase{"1A", "\"1A\""},
                                         ShownCase{"_A", "\"_A\""}, ShownCase{"A B", "\"A B\""},
                                         ShownCase{"a\"b", "\"a\"\"b\""}, ShownCase{"", "\"\""},
                                         ShownCase{"A\xC3\x87", "\"A\xC3\x87\""}));

TEST(ColumnList, NamesInOrderEachWithTheSuffix) {
    EXPECT_EQ(columnList({}), "");
    EXPECT_EQ(columnList({}, " DESC"), "");
    EXPECT_EQ(columnList({"A"}), "\"A\"");
    EXPECT_EQ(columnList({"B", "a\"", "C"}), "\"B\", \"a\"\"\", \"C\"");
    EXPECT_EQ(columnList({"K1", "K2"}, " DESC"), "\"K1\" DESC, \"K2\" DESC");
    // The messages' lists: as spelled, nothing quoted.
    EXPECT_EQ(nameList({}), "");
    EXPECT_EQ(nameList({"PAI", "a\"b", "FILHO"}), "PAI, a\"b, FILHO");
}

} // namespace
