// The tables a --tables list selects, for the copy and for the verification, without a server.

#include "catalogue/TableSelection.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vessora::catalogue;
using Names = std::vector<std::string>;

namespace {

// A --tables text and the names it should yield, in order.
struct ListCase {
    std::string list;
    Names names;
};

class TableNamesTest : public testing::TestWithParam<ListCase> {};

TEST_P(TableNamesTest, ReadsNamesAsFirebirdReadsIdentifiers) {
    EXPECT_EQ(tableNames(GetParam().list), GetParam().names);
}

// Blank items are dropped; unquoted names are trimmed (tab included) and folded to upper case;
// quoted names are kept as written, may hold a comma, and read a doubled quote as one quote.
INSTANTIATE_TEST_SUITE_P(
    Lists, TableNamesTest,
    testing::Values(ListCase{"", {}}, ListCase{" , ,", {}}, ListCase{"pai", {"PAI"}},
                    ListCase{" filho , Pai\t", {"FILHO", "PAI"}}, ListCase{"\"Misto\"", {"Misto"}},
                    ListCase{"\"a,b\",c", {"a,b", "C"}},
                    ListCase{"\"say \"\"hi\"\"\"", {"say \"hi\""}},
                    // Only a to z fold, as Firebird folds an unquoted identifier here.
                    ListCase{"a\xC3\xA7o_1$", {"A\xC3\xA7O_1$"}}));

// Only the name and the tables it must follow are set, which is all that selection reads.
TableCopy copied(const std::string& name, Names after = {}) {
    TableCopy t;
    t.name = name;
    t.after = std::move(after);
    return t;
}

/// PAI, then FILHO and NETO under it; OUTRA alone. The destination has NOVA only, the origin
/// VELHA only.
CopyPlan family() {
    // NETO follows both FILHO and PAI, so the tests can tell narrowing `after` apart from keeping
    // it whole.
    CopyPlan plan;
    plan.tables = {copied("OUTRA"), copied("PAI"), copied("FILHO", {"PAI"}),
                   copied("NETO", {"FILHO", "PAI"})};
    // Only NOVA's reason marks a table the origin lacks; TEMP is left out for another reason.
    plan.leftOut = {{"NOVA", originHasNoSuchTable}, {"TEMP", "global temporary table"}};
    plan.destinationLacks = {"VELHA"};
    return plan;
}

Names namesOf(const std::vector<TableCopy>& tables) {
    Names names;
    for (const TableCopy& t : tables)
        names.push_back(t.name);
    return names;
}

// Returns the runtime_error's message, or "no failure" when the selection succeeds; any other
// exception type reaches the test.
std::string failure(const Names& names, SelectionUse use) {
    try {
        selectTables(family(), names, use);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

// With no names, every table stays with its `after`; the verification reports NOVA as lacking in
// the origin, but not TEMP, while the copy reports nothing there.
TEST(TableSelection, EveryTableWhenNoneIsNamed) {
    const CopyPlan plan = selectedPlan(family(), {});
    EXPECT_EQ(namesOf(plan.tables), (Names{"OUTRA", "PAI", "FILHO", "NETO"}));
    EXPECT_EQ(plan.tables[3].after, (Names{"FILHO", "PAI"}));
    const TableSelection verify = selectTables(family(), {}, SelectionUse::Verify);
    EXPECT_EQ(namesOf(verify.tables), namesOf(plan.tables));
    EXPECT_EQ(verify.originLacks, Names{"NOVA"});
    EXPECT_EQ(verify.destinationLacks, Names{"VELHA"});
    EXPECT_TRUE(selectTables(family(), {}, SelectionUse::Copy).originLacks.empty());
}

// The plan's order wins over the order given, and NETO, not named, drops out.
TEST(TableSelection, TheCopyKeepsCopyOrderAndNarrowsWhatEachFollows) {
    const CopyPlan plan = selectedPlan(family(), {"FILHO", "OUTRA", "PAI"});
    EXPECT_EQ(namesOf(plan.tables), (Names{"OUTRA", "PAI", "FILHO"}));
    EXPECT_EQ(plan.tables[2].after, Names{"PAI"});
    // The rest of the plan stays as it was.
    EXPECT_EQ(plan.destinationLacks, Names{"VELHA"});

    // Both of NETO's parents named: it follows both still.
    const CopyPlan narrowed = selectedPlan(family(), {"PAI", "FILHO", "NETO"});
    EXPECT_EQ(narrowed.tables[2].after, (Names{"FILHO", "PAI"}));
}

// Unknown names are listed in the order given, and VELHA and NOVA count as unknown because the
// copy fills neither; NETO needs only PAI here because FILHO is named.
TEST(TableSelection, TheCopyRefusesUnknownNamesAndChildrenWithoutTheirParents) {
    EXPECT_EQ(failure({"PAI", "NOPE", "VELHA", "NOVA"}, SelectionUse::Copy),
              "The copy has no table named NOPE, VELHA, NOVA (vessora plan lists the tables it "
              "fills)");
    EXPECT_EQ(failure({"NETO", "FILHO"}, SelectionUse::Copy),
              "The tables asked for leave out a table their foreign keys refer to (FILHO needs "
              "PAI, NETO needs PAI): name it in --tables too");
}

// The verification accepts the names either side lacks and reports them, and empties NETO's
// `after` rather than refusing its unnamed parents; TEMP is still refused.
TEST(TableSelection, TheVerificationAlsoReportsWhatEitherSideLacks) {
    const TableSelection s =
        selectTables(family(), {"NETO", "VELHA", "NOVA"}, SelectionUse::Verify);
    EXPECT_EQ(namesOf(s.tables), Names{"NETO"});
    EXPECT_TRUE(s.tables[0].after.empty());
    EXPECT_EQ(s.originLacks, Names{"NOVA"});
    EXPECT_EQ(s.destinationLacks, Names{"VELHA"});
    EXPECT_EQ(failure({"PAI", "TEMP", "NOPE"}, SelectionUse::Verify),
              "The copy fills no table named TEMP, NOPE (vessora plan lists the tables it fills)");
}

} // namespace
