// The names in statement text: delimited as Firebird reads them back, lists in order.

#include "db/SqlText.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vessora::db::columnList;
using vessora::db::nameList;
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
