// The copy's plan from two schemas, without a server: which tables and columns cross, in what
// order, which references wait for a second pass, and what refuses the copy.

#include "catalogue/CopyPlan.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::catalogue;
using Names = std::vector<std::string>;

namespace {

// Sets only the name and nullability and leaves every other field as a default-constructed Column
// has it, so a test that needs a computed, defaulted, identity or array column changes the
// returned copy itself.
Column column(const std::string& name, bool nullable = true) {
    Column c;
    c.name = name;
    c.nullable = nullable;
    return c;
}

// The primary key defaults to the single name ID, and nothing here checks that the key's names are
// among the columns.
Table table(const std::string& name, std::vector<Column> columns, Names key = {"ID"}) {
    Table t;
    t.name = name;
    t.columns = std::move(columns);
    t.primaryKey = std::move(key);
    return t;
}

/// A table of a not-null key ID and a column PARENT_ID referring to `parent`.
Table child(const std::string& name, const std::string& parent, bool nullable) {
    // PARENT_ID's nullability is what the graph cases vary: a nullable reference can wait for a
    // second pass, a not-null one cannot.
    Table t = table(name, {column("ID", false), column("PARENT_ID", nullable)});
    // One foreign key named FK_ plus the table's name, pointing at `parent` through PARENT_ID
    // alone; `parent` need not exist in the schema.
    t.foreignKeys.push_back({"FK_" + name, parent, {"PARENT_ID"}});
    return t;
}

void add(Schema& s, Table t) {
    // The name is copied before the move, so the map's key never depends on reading `t` after it
    // has been handed to emplace.
    const std::string name = t.name;
    s.tables.emplace(name, std::move(t));
}

/// Both sides alike.
Schema both(std::vector<Table> tables) {
    // The tests pass the same Schema as origin and destination, so only the reference graph
    // differs between cases.
    Schema s;
    for (Table& t : tables)
        add(s, std::move(t));
    return s;
}

// The names of the planned tables in the plan's own order, which is the copy order the graph cases
// compare against.
Names order(const CopyPlan& plan) {
    Names names;
    for (const TableCopy& t : plan.tables)
        names.push_back(t.name);
    return names;
}

// True when any refusal contains `part` as a substring, so a test can pin a phrase without
// repeating the whole message.
bool refusedWith(const CopyPlan& plan, const std::string& part) {
    for (const std::string& r : plan.refusals)
        if (r.find(part) != std::string::npos)
            return true;
    return false;
}

// TOTAL is computed in the origin but plain in the destination, so it crosses and is also listed
// in fromComputed; SHOWN is computed in the destination, so it is kept out of the columns; OLD and
// NEW sit on one side only; the two identity generators are paired for ID.
TEST(CopyPlan, TablesAndColumnsCrossByName) {
    Schema origin;
    Schema destination;
    Column total = column("TOTAL");
    total.computed = true;
    Column identity = column("ID", false);
    identity.identityGenerator = "RDB$1";
    add(origin, table("T", {identity, column("A"), total, column("OLD")}));
    Column destinationIdentity = identity;
    destinationIdentity.identityGenerator = "RDB$7";
    Column computedHere = column("SHOWN");
    computedHere.computed = true;
    add(destination, table("T", {destinationIdentity, column("A"), column("TOTAL"), column("NEW"),
                                 computedHere}));
    add(origin, table("GONE", {column("ID")}));
    add(destination, table("FRESH", {column("ID")}));
    Table temporary = table("SCRATCH", {column("ID")});
    temporary.kind = TableKind::GlobalTemporary;
    add(destination, temporary);
    Table external = table("FEED", {column("ID")});
    external.kind = TableKind::External;
    add(origin, external);
    add(destination, external);
    origin.sequences = {{"SEQ_BOTH", 5}, {"SEQ_ORIGIN", 1}};
    destination.sequences = {{"SEQ_BOTH", 0}, {"SEQ_DESTINATION", 0}};

    const CopyPlan plan = makeCopyPlan(origin, destination);
    ASSERT_EQ(order(plan), Names{"T"});
    const TableCopy& t = plan.tables[0];
    EXPECT_EQ(t.columns, (Names{"ID", "A", "TOTAL"}));
    EXPECT_EQ(t.fromComputed, Names{"TOTAL"});
    EXPECT_EQ(t.destinationOnly, Names{"NEW"});
    EXPECT_EQ(t.originOnly, Names{"OLD"});
    EXPECT_EQ(t.computed, Names{"SHOWN"});
    EXPECT_EQ(t.key, Names{"ID"});
    ASSERT_EQ(t.identities.size(), 1u);
    EXPECT_EQ(t.identities[0].originGenerator, "RDB$1");
    EXPECT_EQ(t.identities[0].destinationGenerator, "RDB$7");

    std::vector<std::pair<std::string, std::string>> leftOut;
    for (const LeftOut& l : plan.leftOut)
        leftOut.emplace_back(l.table, l.why);
    // Expected in name order: FEED is external on both sides, FRESH is absent from the origin, and
    // SCRATCH is global temporary.
    EXPECT_EQ(leftOut, (std::vector<std::pair<std::string, std::string>>{
                           {"FEED", "external table"},
                           {"FRESH", originHasNoSuchTable},
                           {"SCRATCH", "global temporary table"}}));
    // GONE exists only in the origin, so it is reported as something the destination lacks rather
    // than as left out.
    EXPECT_EQ(plan.destinationLacks, Names{"GONE"});
    // Only a sequence named on both sides is planned, so SEQ_ORIGIN and SEQ_DESTINATION drop out.
    EXPECT_EQ(plan.sequences, Names{"SEQ_BOTH"});
    EXPECT_TRUE(plan.refusals.empty());
}

// Of the destination-only columns, only REQUIRED is refused: it is not null with no default and no
// identity, while DEFAULTED has a default, COUNTED has a generator and OPTIONAL is nullable.
TEST(CopyPlan, ADestinationColumnNoInsertCanFillRefusesTheCopy) {
    Column required = column("REQUIRED", false);
    Column defaulted = column("DEFAULTED", false);
    defaulted.hasDefault = true;
    Column counted = column("COUNTED", false);
    counted.identityGenerator = "RDB$2";
    const Schema origin = both({table("T", {column("ID")})});
    const Schema destination =
        both({table("T", {column("ID"), required, defaulted, counted, column("OPTIONAL")})});
    const CopyPlan plan = makeCopyPlan(origin, destination);
    ASSERT_EQ(plan.refusals.size(), 1u);
    EXPECT_TRUE(refusedWith(plan, "refuse every row: T.REQUIRED. Give each a default"))
        << plan.refusals[0];
}

/// A column A of 32-bit integers over the subscripts 1 to `upper`.
Column integers(std::int32_t upper) {
    Column c = column("A");
    vessora::db::ArrayDescription a;
    a.type = 8; // blr_long
    a.length = 4;
    // One dimension with subscripts 1 to `upper`; integers(3) and integers(4) therefore differ
    // only in their upper bound.
    a.bounds = {{1, upper}};
    c.array = a;
    return c;
}

// An array crosses into an array of the same shape, but both an upper bound of 4 against 3 and a
// plain column A in the destination give exactly one refusal.
TEST(CopyPlan, ArraysCrossOnlyIntoTheSameShape) {
    const Schema origin = both({table("T", {column("ID"), integers(3)})});
    const CopyPlan same = makeCopyPlan(origin, origin);
    EXPECT_TRUE(same.refusals.empty()) << testing::PrintToString(same.refusals);
    ASSERT_EQ(same.tables[0].arrays.size(), 1u);
    EXPECT_EQ(same.tables[0].arrays[0].column, "A");

    for (const Schema& other : {both({table("T", {column("ID"), integers(4)})}),
                                both({table("T", {column("ID"), column("A")})})}) {
        const CopyPlan plan = makeCopyPlan(origin, other);
        ASSERT_EQ(plan.refusals.size(), 1u) << testing::PrintToString(plan.refusals);
        EXPECT_TRUE(refusedWith(plan, "Column T.A is ")) << plan.refusals[0];
        EXPECT_TRUE(refusedWith(plan, "in the destination: an array crosses only"));
    }
}

/// The tables of one reference graph, and what the plan makes of it.
struct GraphCase {
    // Also becomes the test's name through the generator at the end of the instantiation.
    const char* what;
    std::vector<Table> tables;
    // The expected copy order, checked even when the case expects a refusal.
    Names order;
    /// The deferred columns of each table, in the plan's order.
    std::vector<Names> deferred;
    /// A part of the one refusal expected; empty for none.
    std::string refusal;
};

class CopyPlanGraph : public testing::TestWithParam<GraphCase> {};

// Cycles are broken by deferring nullable columns; a cycle with no nullable column, or a deferral
// on a table with no primary key, gives one refusal instead.
TEST_P(CopyPlanGraph, ParentsFirstCyclesBrokenWhereANullableColumnAllows) {
    const GraphCase& c = GetParam();
    const Schema schema = both(c.tables);
    const CopyPlan plan = makeCopyPlan(schema, schema);
    EXPECT_EQ(order(plan), c.order);
    std::vector<Names> deferred;
    for (const TableCopy& t : plan.tables)
        deferred.push_back(t.deferred);
    EXPECT_EQ(deferred, c.deferred);
    if (c.refusal.empty()) {
        EXPECT_TRUE(plan.refusals.empty()) << testing::PrintToString(plan.refusals);
        // Every table follows the tables it keeps in `after`, none itself.
        for (std::size_t i = 0; i < plan.tables.size(); ++i)
            for (const std::string& p : plan.tables[i].after) {
                EXPECT_NE(p, plan.tables[i].name);
                // The position of `p` in the expected order; a parent missing from that order
                // gives its length, which fails the comparison below.
                const auto at = std::find(c.order.begin(), c.order.end(), p) - c.order.begin();
                EXPECT_LT(static_cast<std::size_t>(at), i) << plan.tables[i].name << " after " << p;
            }
    } else {
        ASSERT_EQ(plan.refusals.size(), 1u) << testing::PrintToString(plan.refusals);
        EXPECT_TRUE(refusedWith(plan, c.refusal)) << plan.refusals[0];
    }
}

// In "a parent the copy does not fill", ELSEWHERE is not in the schema, so KID has nothing to wait
// for; in "cycle of two, one side nullable", A's nullable PARENT_ID is deferred, which lets A go
// first.
INSTANTIATE_TEST_SUITE_P(
    Graphs, CopyPlanGraph,
    testing::Values(
        GraphCase{"chain",
                  {child("A_GRANDCHILD", "B_CHILD", false), child("B_CHILD", "C_PARENT", false),
                   table("C_PARENT", {column("ID", false)})},
                  {"C_PARENT", "B_CHILD", "A_GRANDCHILD"},
                  {{}, {}, {}},
                  ""},
        GraphCase{"a parent the copy does not fill",
                  {child("KID", "ELSEWHERE", false)},
                  {"KID"},
                  {{}},
                  ""},
        GraphCase{"nullable self-reference",
                  {child("TREE", "TREE", true)},
                  {"TREE"},
                  {{"PARENT_ID"}},
                  ""},
        GraphCase{"self-reference not null",
                  {child("TREE", "TREE", false)},
                  {"TREE"},
                  {{}},
                  "Tables TREE: their foreign keys form a cycle with no nullable column"},
        GraphCase{"cycle of two, one side nullable",
                  {child("A", "B", true), child("B", "A", false)},
                  {"A", "B"},
                  {{"PARENT_ID"}, {}},
                  ""},
        GraphCase{"cycle of two, neither nullable",
                  {child("A", "B", false), child("B", "A", false)},
                  {"A", "B"},
                  {{}, {}},
                  "Tables A, B: their foreign keys form a cycle"},
        GraphCase{"deferral without a primary key",
                  {[] {
                      // Still a nullable self-reference, so PARENT_ID is deferred as before; only
                      // the cleared key adds the refusal.
                      Table t = child("TREE", "TREE", true);
                      t.primaryKey.clear();
                      return t;
                  }()},
                  {"TREE"},
                  {{"PARENT_ID"}},
                  "Table TREE: its reference cycle can only be broken by a second pass"}),
    [](const testing::TestParamInfo<GraphCase>& info) {
        // Any character other than a letter or digit becomes an underscore, so "cycle of two,
        // neither nullable" names its test cycle_of_two__neither_nullable.
        std::string name;
        for (const char ch : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

} // namespace
