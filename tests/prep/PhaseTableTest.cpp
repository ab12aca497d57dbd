/*
 * Checks how itemText renders a name for the first three phaseTable entries. The index and trigger
 * phases put the name inside an ALTER ... INACTIVE statement as a delimited identifier with each
 * inner double quote doubled, so separators, comment marks, placeholder-like characters and the
 * empty name stay literal text.
 */
#include "prep/PhaseTable.h"

#include <gtest/gtest.h>

using namespace vessora::prep;

TEST(Statements, NameIsADelimitedIdentifierSentAsPlainText) {
    const Phase& index = phaseTable()[0];
    const Phase& trigger = phaseTable()[1];
    const Phase& table = phaseTable()[2];
    const std::pair<std::string, std::string> cases[] = {
        {"IX_A", "ALTER INDEX \"IX_A\" INACTIVE"},
        {"lower case", "ALTER INDEX \"lower case\" INACTIVE"},
        {"a\"b\"\"", "ALTER INDEX \"a\"\"b\"\"\"\"\" INACTIVE"},
        {"x; DROP TABLE T --", "ALTER INDEX \"x; DROP TABLE T --\" INACTIVE"},
        {":p ? {fn x} &m !", "ALTER INDEX \":p ? {fn x} &m !\" INACTIVE"},
        {"", "ALTER INDEX \"\" INACTIVE"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(itemText(index, name), expected) << name;
    EXPECT_EQ(itemText(trigger, "TR\"1"), "ALTER TRIGGER \"TR\"\"1\" INACTIVE");
    // The table phase returns the name unchanged, with its quotes not doubled.
    EXPECT_EQ(itemText(table, "Tab \"x\""), "Tab \"x\"");
}
