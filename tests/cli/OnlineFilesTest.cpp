/*
 * Tests the online-migration pieces of the command line with values built in memory: the state
 * file's round trip and its refusal of mixed step kinds, the cut-over request file, and the
 * catch-up progress line built from lag samples. The last tests cover planning, which sorts
 * recorded restore entries into key, early and late stages, and the search for tables in
 * foreign-key cycles. The `key` helper turns a constraint into the entry a restore would record,
 * so the plan reads real definition text.
 */
#include "catalogue/KeyConstraints.h"
#include "cli/CutoverRequest.h"
#include "cli/LagLine.h"
#include "cli/MigrateState.h"
#include "cli/OnlineRestorePlan.h"
#include "db/Failure.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace vessora;
using catalogue::KeyConstraint;
using catalogue::KeyKind;
using catalogue::ObjectKind;
using restore::RestoreEntry;

constexpr const char* stateHeader = "# vessora migrate state: the steps done\n";

TEST(OnlineMigrateState, ReadsBackAsWrittenAndKeepsTheKindsApart) {
    cli::MigrateState online;
    online.online = true;
    online.databases = "origin=a destination=b";
    online.nextTransaction = 42;
    // These are only some of the online steps, so the state is not complete until the four more at
    // the insert below are added.
    online.done = {"capture", "prepare", "copy", "keys"};
    const std::string text = cli::renderMigrateState(online);
    EXPECT_EQ(cli::parseMigrateState(text, "f"), online);
    // The online mark is written on a line of its own, ahead of the steps.
    EXPECT_NE(text.find("\nonline\n"), std::string::npos);
    EXPECT_FALSE(cli::migrationComplete(online));
    online.done.insert({"early-restore", "cutover", "verify", "release"});
    EXPECT_TRUE(cli::migrationComplete(online));

    // A file written before online migrations existed reads as a plain one's.
    const cli::MigrateState plain =
        cli::parseMigrateState(std::string(stateHeader) + "prepare\ncopy\n", "f");
    EXPECT_FALSE(plain.online);
    EXPECT_EQ(plain.done, (std::set<std::string>{"prepare", "copy"}));
    // An online state with no step done yet still says what it is.
    cli::MigrateState begun;
    begun.online = true;
    EXPECT_EQ(cli::parseMigrateState(cli::renderMigrateState(begun), "f"), begun);
}

TEST(OnlineMigrateState, RefusesStepsOfTheOtherKindAndAMisplacedMark) {
    const struct {
        const char* body;
        int line;
    } cases[] = {
        {"capture\n", 2},                 // an online step in a plain state
        {"online\nrestore\n", 3},         // a plain step in an online state
        {"online\ncapture\nonline\n", 4}, // the mark after the steps
        {"prepare\nonline\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            cli::parseMigrateState(std::string(stateHeader) + c.body, "f");
            // This is reached only if the parse returns, which no case may do.
            ADD_FAILURE() << "accepted";
        } catch (const db::Failure& f) {
            EXPECT_NE(std::string(f.what()).find("damaged at line " + std::to_string(c.line)),
                      std::string::npos)
                << f.what();
        }
    }
}

TEST(CutoverRequestFile, ReadsBackAsWrittenAndRefusesOthers) {
    const cli::CutoverRequest request{1797000000123, "2026-12-18 04:31:07 UTC", 4242};
    EXPECT_EQ(cli::parseCutoverRequest(cli::renderCutoverRequest(request), "r"), request);
    const cli::CutoverRequest now = cli::cutoverRequestNow();
    // The current request must carry a clock reading past this lower bound and a positive process
    // id.
    EXPECT_GT(now.epochMilliseconds, 1700000000000);
    EXPECT_GT(now.pid, 0);
    // The refused texts are: empty, a time without the header, a header without a time, a time
    // that is not a number, and a negative time.
    for (const char* text : {"", "requested-at-ms 5\n", "# vessora cut-over request\n",
                             "# vessora cut-over request\nrequested-at-ms soon\n",
                             "# vessora cut-over request\nrequested-at-ms -5\n"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(cli::parseCutoverRequest(text, "r"), db::Failure);
    }
}

TEST(CatchUpProgress, TheLineSaysTheRatesAndWhenTheLagIsUnderTheThreshold) {
    const struct {
        std::vector<online::LagSample> rounds;
        std::uint64_t threshold;
        const char* line;
    } cases[] = {
        {{{0, 10000, 0, 0}}, 100, "pending 10000 changes, lag not falling yet (threshold 100)"},
        // 6,000 applied in 4 s of rounds, 500/s logged meanwhile, the pending falling 1,000/s:
        // 5,900 more to go under 100.
        {{{0, 10000, 0, 0}, {2, 8000, 3000, 2}, {4, 6000, 3000, 2}},
         100,
         "pending 6000 changes, applying 1500/s, arriving 500/s, under 100 in about 6 s"},
        {{{0, 10000, 0, 0}, {2, 8000, 3000, 2}, {4, 6000, 3000, 2}},
         6000,
         "pending 6000 changes, applying 1500/s, arriving 500/s, under the threshold of 6000"},
        // The writers outpace the rounds: no estimate, whatever the rate.
        {{{0, 100, 0, 0}, {1, 300, 500, 1}},
         50,
         "pending 300 changes, applying 500/s, arriving 700/s, lag not falling yet (threshold "
         "50)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The estimate gathers the rounds in order, and the line reads only what it gathered.
        online::LagEstimate lag;
        for (const online::LagSample& s : c.rounds)
            lag.add(s);
        // In the last case, 500 are applied in 1 s while the pending count rises by 200. That
        // makes arrivals 700/s, and with the lag growing no time is given.
        EXPECT_EQ(cli::lagLine(lag, c.threshold), c.line);
    }
}

// Builds a key entry through keyDefinition, with the index named as the constraint, so the plan
// sees the same definition text as for a recorded key.
RestoreEntry key(KeyKind kind, const std::string& name, const std::string& table,
                 std::vector<std::string> columns, const std::string& parent = {},
                 std::vector<std::string> parentColumns = {}) {
    KeyConstraint k;
    k.kind = kind;
    k.name = name;
    k.table = table;
    k.columns = std::move(columns);
    k.index = name;
    k.parent = parent;
    k.parentColumns = std::move(parentColumns);
    return restore::constraintEntry(table, name, catalogue::keyDefinition(k));
}

// Keeps the plan's order, so the comparisons below check order as well as membership.
std::vector<std::string> names(const std::vector<RestoreEntry>& entries) {
    std::vector<std::string> out;
    for (const RestoreEntry& e : entries)
        out.push_back(e.name);
    return out;
}

// ORDERS and LINES are followed (LINES by a unique key, not its primary key, which it lacks),
// NOTES has no key and is copied at the cut-over, NODE refers to itself.
TEST(OnlineRestoreStages, EachObjectComesBackWhenTheCatchUpAllows) {
    // The facts list the columns of each table's captured key, the tables in cycles, and the
    // catalogue's indexes by name with their table.
    cli::OnlineRestoreFacts facts;
    facts.capturedKeys = {{"ORDERS", {"ID"}}, {"LINES", {"ORDER_ID", "N"}}, {"NODE", {"ID"}}};
    facts.cycleTables = {"NODE"};
    facts.indexes = {{"IX_ORDERS_PLACED", {"ORDERS", false}},
                     {"UX_ORDERS_CODE", {"ORDERS", true}},
                     {"IX_NOTES_TEXT", {"NOTES", false}}};
    const std::vector<RestoreEntry> recorded = {
        {ObjectKind::Trigger, "ORDERS_BIU"},
        key(KeyKind::Primary, "PK_ORDERS", "ORDERS", {"ID"}),
        key(KeyKind::Unique, "UQ_ORDERS_NUMBER", "ORDERS", {"NUMBER"}),
        key(KeyKind::Unique, "UQ_LINES", "LINES", {"ORDER_ID", "N"}),
        key(KeyKind::Unique, "UQ_LINES_REVERSED", "LINES", {"N", "ORDER_ID"}),
        key(KeyKind::Foreign, "FK_LINES_ORDER", "LINES", {"ORDER_ID"}, "ORDERS", {"ID"}),
        key(KeyKind::Foreign, "FK_LINES_NUMBER", "LINES", {"NUMBER"}, "ORDERS", {"NUMBER"}),
        key(KeyKind::Foreign, "FK_NOTES_ORDER", "NOTES", {"ORDER_ID"}, "ORDERS", {"ID"}),
        key(KeyKind::Foreign, "FK_LINES_NODE", "LINES", {"NODE_ID"}, "NODE", {"ID"}),
        key(KeyKind::Primary, "PK_NODE", "NODE", {"ID"}),
        key(KeyKind::Foreign, "FK_NODE_PARENT", "NODE", {"PARENT"}, "NODE", {"ID"}),
        restore::checkEntry("ORDERS", "CK_ORDERS_QTY", "CHECK (QTY > 0)"),
        {ObjectKind::Index, "IX_ORDERS_PLACED"},
        {ObjectKind::Index, "UX_ORDERS_CODE"},
        {ObjectKind::Index, "IX_NOTES_TEXT"},
        {ObjectKind::Index, "IX_NOT_IN_THE_CATALOGUE"},
    };
    const cli::OnlineRestorePlan plan = cli::planOnlineRestore(recorded, facts);
    using Names = std::vector<std::string>;
    // A key comes back first only when its columns match the captured key in order. That is why
    // UQ_LINES comes first, but UQ_LINES_REVERSED, with the same columns reversed, does not.
    EXPECT_EQ(names(plan.keys), (Names{"PK_ORDERS", "UQ_LINES", "PK_NODE"}));
    // Early holds the foreign key between two followed tables on a captured key, and ORDERS'
    // non-unique index. NODE's key is in a cycle, so its foreign keys wait.
    EXPECT_EQ(names(plan.early), (Names{"FK_LINES_ORDER", "IX_ORDERS_PLACED"}));
    // Late keeps every other entry in recorded order. This includes the trigger, the check, the
    // unique index, NOTES' objects and the index the catalogue lacks.
    EXPECT_EQ(names(plan.late),
              (Names{"ORDERS_BIU", "UQ_ORDERS_NUMBER", "UQ_LINES_REVERSED", "FK_LINES_NUMBER",
                     "FK_NOTES_ORDER", "FK_LINES_NODE", "FK_NODE_PARENT", "CK_ORDERS_QTY",
                     "UX_ORDERS_CODE", "IX_NOTES_TEXT", "IX_NOT_IN_THE_CATALOGUE"}));
}

TEST(OnlineRestoreStages, TablesInForeignKeyCycles) {
    catalogue::Schema schema;
    // Each call adds a table with one foreign key per named parent, all on column P.
    const auto table = [&](const std::string& name, std::vector<std::string> parents) {
        catalogue::Table t;
        t.name = name;
        for (const std::string& p : parents)
            t.foreignKeys.push_back({"FK_" + name + "_" + p, p, {"P"}});
        schema.tables[name] = t;
    };
    table("SELF", {"SELF"});
    table("A", {"B"});
    table("B", {"C"});
    table("C", {"A", "ROOT"});
    table("ROOT", {});
    table("INTO_CYCLE", {"A"});
    table("TO_A_MISSING_TABLE", {"GONE"});
    // A, B and C form a loop, and SELF refers to itself. C's extra parent ROOT, INTO_CYCLE, which
    // only points into the loop, and the key to a missing table stay out.
    EXPECT_EQ(cli::tablesInForeignKeyCycles(schema),
              (std::set<std::string>{"A", "B", "C", "SELF"}));
}

} // namespace
