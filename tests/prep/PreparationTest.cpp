/*
 * Runs the preparation against real test databases and checks both the lines it reports and what
 * it leaves inactive on the destination. Each test builds an origin and a destination, writes
 * their connection profiles into a working directory, and calls runPreparation through the Run
 * fixture. The fixture stores every reported line and counts pump calls. Expected lines are
 * rebuilt from phaseTable: per phase, a heading, one numbered line per catalogue name, then a
 * closing line, in the order index, trigger, table. Results are read from separate attachments,
 * which see only committed work, and cover batching, failures, reconnection and teardown order.
 */
#include "prep/Preparation.h"

#include "db/DataModule.h"
#include "db/Failure.h"
#include "prep/PhaseTable.h"
#include "support/Fixtures.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using test::TestDatabase;
using test::WorkingDirectory;
using Lines = std::vector<std::string>;

namespace {

/// A destination whose catalogue holds every case the selection must get right.
const std::string catalogueDdl =
    indexShapesDdl(
        R"(create table ORDERS (ID integer not null, CUSTOMER_ID integer, TOTAL numeric(10,2) check (TOTAL >= 0),
  constraint PK_ORDERS primary key (ID) using index IX_PK_ORDERS,
  constraint FK_ORDERS_CUSTOMER foreign key (CUSTOMER_ID) references CUSTOMER (ID) using index IX_FK_ORDERS_CUSTOMER))") +
    R"(create index "IX$CODE" on CUSTOMER (CODE)
^
create table "TAB$X" (A integer)
^
create index IX_ON_DOLLAR_TABLE on "TAB$X" (A)
^
create trigger TR_DOLLAR for "TAB$X" before insert as begin end
^
create table VW_LIKE (A integer)
^
create index IX_VW_LIKE on VW_LIKE (A)
^
create trigger TR_VW_LIKE for VW_LIKE before insert as begin end
^
create trigger TR_ORDERS_BI for ORDERS before insert as begin end
^
create trigger TR_CUSTOMER_AU for CUSTOMER after update as begin end
^
create view V_ORDERS as select ID from ORDERS
^
create trigger TR_V_ORDERS for V_ORDERS before insert as begin end
^
create trigger TR_ON_CONNECT on connect as begin end
^
create table "Tab ela" ("a b" integer)
^
create index "ix ""quoted"" !&:{ çã" on "Tab ela" ("a b")
^
create trigger "tr lower ""q"" ç" for "Tab ela" before insert as begin end
)";

// The index query drops names containing '$' and indexes that back a primary key, unique or
// foreign key constraint. Its filter is on the index name alone, so an index on "TAB$X" and one on
// a VW-prefixed table are kept, while "IX$CODE", IX_PK_ORDERS and IX_FK_ORDERS_CUSTOMER are left
// out.
const Lines expectedIndexes = {"IX_ALREADY",         "IX_CUSTOMER_NAME",     "IX_ON_DOLLAR_TABLE",
                               "IX_ORDERS_COMPUTED", "IX_ORDERS_DESC",       "IX_ORDERS_TOTAL",
                               "IX_VW_LIKE",         "ix \"quoted\" !&:{ çã"};
// The trigger query filters on the table name. TR_DOLLAR ("TAB$X") and TR_VW_LIKE (VW_LIKE) are
// excluded, and so is TR_ON_CONNECT, whose null relation name makes `not like` unknown.
// TR_V_ORDERS stays because V_ORDERS does not start with VW.
const Lines expectedTriggers = {"TR_CUSTOMER_AU", "TR_ORDERS_BI", "TR_V_ORDERS",
                                "tr lower \"q\" ç"};
// The table query excludes views and names containing '$', but has no VW filter, so VW_LIKE is
// listed while V_ORDERS and "TAB$X" are not.
const Lines expectedTables = {"CUSTOMER", "ORDERS", "Tab ela", "VW_LIKE"};

// Takes its argument by value, so the caller's catalogue order is kept. The catalogue queries have
// no order by, so selections are compared as sorted sets.
Lines sorted(Lines v) {
    std::sort(v.begin(), v.end());
    return v;
}

/// The lines of a run over `names` in catalogue order, for one phase.
Lines phaseLines(int phase, const Lines& names) {
    const prep::Phase& p = prep::phaseTable()[phase];
    Lines lines{std::string(p.heading)};
    // Numbering starts at 0, so the name at position n is the phase's line n + 1, after the
    // heading.
    for (std::size_t n = 0; n < names.size(); ++n)
        lines.push_back(std::to_string(n) + " - " + prep::itemText(p, names[n]));
    lines.push_back(std::string(p.closing));
    return lines;
}

/// The other attachments of this process to `db`, by id: seen from a fresh attachment (so with
/// a fresh monitoring snapshot), which leaves itself out.
Lines ownOtherAttachments(const TestDatabase& db) {
    // Matching getpid() keeps only attachments opened by this test process. Excluding
    // current_connection drops the attachment that column opens for this query.
    return db.column("select mon$attachment_id from mon$attachments where mon$system_flag = 0 "
                     "and mon$attachment_id <> current_connection and mon$remote_pid = " +
                     std::to_string(getpid()) + " order by 1");
}

/// The texts of the statements the server holds for the other attachments of this process to
/// `db`, in the order they were allocated.
Lines heldStatementTexts(const TestDatabase& db) {
    // mon$sql_text is a blob, so it is cast to text for column to return it as a line.
    return db.column("select cast(s.mon$sql_text as varchar(8000) character set utf8) "
                     "from mon$statements s join mon$attachments a "
                     "on a.mon$attachment_id = s.mon$attachment_id where a.mon$system_flag = 0 "
                     "and a.mon$attachment_id <> current_connection and a.mon$remote_pid = " +
                     std::to_string(getpid()) + " order by s.mon$statement_id");
}

// Members are built in declaration order, so the module exists before a test writes the profiles.
// lines accumulates across runs and is never cleared by run itself.
class Run : public testing::Test {
protected:
    WorkingDirectory dir;
    TestDatabase origin;
    db::DataModule module;
    Lines lines;
    int pumps = 0;
    std::function<void(const std::string&)> onLine;

    void run() {
        prep::runPreparation(
            module,
            [this](const std::string& line) {
                // The line is stored before onLine sees it, so a line whose callback throws is
                // still in lines.
                lines.push_back(line);
                if (onLine)
                    onLine(line);
            },
            [this] { ++pumps; });
    }
    // Read on a separate attachment, in the order the server returns them; the run numbers the
    // names in that same order.
    static Lines catalogue(const TestDatabase& db, int phase) {
        return db.column(std::string(prep::phaseTable()[phase].catalogueQuery));
    }
};

TEST_F(Run, SetsInactiveExactlyTheSelectedObjectsAndListsEveryLine) {
    TestDatabase destination(catalogueDdl);
    test::writeProfiles(dir, origin, destination);

    // The selection, checked against the catalogue rules by hand.
    const Lines indexOrder = catalogue(destination, 0);
    const Lines triggerOrder = catalogue(destination, 1);
    const Lines tableOrder = catalogue(destination, 2);
    // Checks the selection before the run, so a later mismatch points at the run rather than at
    // the query.
    ASSERT_EQ(sorted(indexOrder), sorted(expectedIndexes));
    ASSERT_EQ(sorted(triggerOrder), sorted(expectedTriggers));
    ASSERT_EQ(sorted(tableOrder), sorted(expectedTables));

    run();

    Lines expected = phaseLines(0, indexOrder);
    // Phases follow each other in index, trigger, table order, each with its own heading and
    // closing lines.
    for (int phase : {1, 2}) {
        const Lines more = phaseLines(phase, phase == 1 ? triggerOrder : tableOrder);
        expected.insert(expected.end(), more.begin(), more.end());
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(inactiveIndexes(destination), sorted(expectedIndexes));
    EXPECT_EQ(inactiveTriggers(destination), sorted(expectedTriggers));
    // A successful run leaves both connections open and no destination transaction active, so
    // every batch has been committed.
    EXPECT_TRUE(module.Connection_Origem.connected());
    EXPECT_TRUE(module.Connection_Destino.connected());
    EXPECT_FALSE(module.Transaction_Destino.active());
    EXPECT_FALSE(module.Transaction_Destino2.active());
}

TEST_F(Run, EachPhaseSendsItsCatalogueQueryToTheCharacter) {
    TestDatabase destination("create table T1 (A integer)\n^\ncreate index IX_T1 on T1 (A)\n^\n"
                             "create trigger TR_T1 for T1 before insert as begin end\n");
    test::writeProfiles(dir, origin, destination);
    // Each heading is sent after its phase's catalogue result is fetched; the prepared query
    // stays on the destination attachment until the next phase sets its own text.
    const std::vector<std::pair<std::string, std::string>> sent = {
        {"Inativar INDEX",
         " SELECT TRIM(I.RDB$INDEX_NAME) AS VALOR FROM RDB$INDICES I LEFT JOIN "
         "RDB$RELATION_CONSTRAINTS RC ON I.RDB$INDEX_NAME = RC.RDB$INDEX_NAME WHERE "
         "I.RDB$INDEX_NAME not like '%$%' AND (RC.RDB$CONSTRAINT_TYPE IS NULL OR "
         "RC.RDB$CONSTRAINT_TYPE NOT IN ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY'))"},
        {"Inativar TRIGGER",
         " SELECT TRIM(T.RDB$TRIGGER_NAME) AS VALOR FROM RDB$TRIGGERS T WHERE "
         "T.RDB$RELATION_NAME not like '%$%' AND T.RDB$RELATION_NAME not like 'VW%' and "
         "RDB$SYSTEM_FLAG = 0"},
        {"Inativar TABELA",
         "SELECT TRIM(RDB$RELATION_NAME) AS TABELA FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 "
         "AND RDB$VIEW_BLR IS NULL and TRIM(RDB$RELATION_NAME) not like '%$%'"},
    };
    // Expected texts match character for character, including the leading space of the index and
    // trigger queries.
    std::vector<std::pair<std::string, Lines>> held;
    onLine = [&](const std::string& line) {
        // A prefix test: the snapshot is taken only at heading lines, after that phase's catalogue
        // result has been fetched.
        if (line.rfind("Inativar ", 0) == 0)
            held.emplace_back(line, heldStatementTexts(destination));
    };
    run();
    ASSERT_EQ(held.size(), sent.size());
    for (std::size_t phase = 0; phase < sent.size(); ++phase) {
        const auto& [heading, texts] = held[phase];
        EXPECT_EQ(heading, sent[phase].first);
        // Exactly one held statement per phase means the previous phase's query no longer stays on
        // the attachment.
        EXPECT_EQ(texts, Lines{sent[phase].second}) << heading;
    }
}

TEST_F(Run, SecondRunClosesAndReopensBothConnectionsAndRepeatsEverything) {
    TestDatabase destination("create table T1 (A integer)\n^\ncreate index IX_T1 on T1 (A)\n");
    test::writeProfiles(dir, origin, destination);
    Lines events;
    // The label is captured by value and the journal by reference.
    auto note = [&](std::string what) { return [&events, what] { events.push_back(what); }; };
    module.Connection_Origem.setAfterConnect(note("origem connect"));
    module.Connection_Origem.setAfterDisconnect(note("origem disconnect"));
    module.Connection_Destino.setAfterConnect(note("destino connect"));
    module.Connection_Destino.setAfterDisconnect(note("destino disconnect"));
    run();
    const Lines first = lines;
    run();
    // The first run leaves both connections open; the second closes origem then destino before
    // reconnecting them in the same order.
    EXPECT_EQ(events, (Lines{"origem connect", "destino connect", "origem disconnect",
                             "destino disconnect", "origem connect", "destino connect"}));
    Lines twice = first;
    twice.insert(twice.end(), first.begin(), first.end());
    // The second run repeats the first run's lines exactly, appended after them.
    EXPECT_EQ(lines, twice);
    // No triggers exist, so that phase gives only its heading and closing line. The table line
    // shows the bare name T1.
    EXPECT_EQ(first,
              (Lines{"Inativar INDEX", "0 - ALTER INDEX \"IX_T1\" INACTIVE",
                     "Comitar - Inativar INDEX", "Inativar TRIGGER", "Comitar - Inativar TRIGGER",
                     "Inativar TABELA", "0 - T1", "Comitar - Inativar TABELA"}));
    // The journal goes before the module does.
    for (db::Connection* c : {&module.Connection_Origem, &module.Connection_Destino}) {
        // The callbacks refer to events, which ends with this test body. Clearing them keeps the
        // module's disconnects at fixture teardown from touching it.
        c->setAfterConnect({});
        c->setAfterDisconnect({});
    }
}

TEST_F(Run, CommitsEveryThousandStatementsAsSeenFromAnotherAttachment) {
    TestDatabase destination(manyIndexes(2500));
    test::writeProfiles(dir, origin, destination);
    // Counted from another attachment, so only committed inactivations show.
    const auto countInactive = [&] {
        return std::stoi(
            destination.column("select count(*) from rdb$indices where rdb$index_inactive = 1")[0]);
    };
    std::vector<std::pair<int, int>> seen; // (line number, committed statements)
    onLine = [&](const std::string& line) {
        // atoi yields the line's leading number. The " - ALTER INDEX" check keeps headings and
        // closings, which also parse as 0, out.
        const int n = std::atoi(line.c_str());
        if (line.find(" - ALTER INDEX") != std::string::npos &&
            (n == 0 || n == 998 || n == 999 || n == 1000 || n == 1999 || n == 2000 || n == 2499))
            seen.emplace_back(n, countInactive());
        if (line == "Comitar - Inativar INDEX")
            seen.emplace_back(-1, countInactive());
    };
    run();
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0},
                                                      {998, 0},
                                                      {999, 0},
                                                      {1000, 1000},
                                                      {1999, 1000},
                                                      {2000, 2000},
                                                      {2499, 2000},
                                                      {-1, 2500}}));
    // lines[0] is the heading, so the 2500th index line, numbered 2499, sits at position 2500.
    EXPECT_EQ(lines[2500],
              "2499 - ALTER INDEX \"" + catalogue(destination, 0)[2499] + "\" INACTIVE");
}

TEST_F(Run, PhaseOfExactlyAThousandAndEmptyPhases) {
    TestDatabase destination(manyIndexes(1000));
    test::writeProfiles(dir, origin, destination);
    int committedAtClosing = -1;
    onLine = [&](const std::string& line) {
        if (line == "Comitar - Inativar INDEX")
            committedAtClosing = std::stoi(destination.column(
                "select count(*) from rdb$indices where rdb$index_inactive = 1")[0]);
    };
    run();
    // 1000 index lines, then heading and closing for the index and trigger phases. The table phase
    // gives 12 lines: heading, ten names and closing.
    ASSERT_EQ(lines.size(), 1000u + 2 + 2 + 12);
    EXPECT_EQ(lines[1000], "999 - ALTER INDEX \"" + catalogue(destination, 0)[999] + "\" INACTIVE");
    EXPECT_EQ(lines[1001], "Comitar - Inativar INDEX");
    // A phase of exactly 1000 statements is fully committed by its closing line.
    EXPECT_EQ(committedAtClosing, 1000);
    // No triggers: heading and closing line only.
    EXPECT_EQ(lines[1002], "Inativar TRIGGER");
    EXPECT_EQ(lines[1003], "Comitar - Inativar TRIGGER");
    EXPECT_EQ(lines[1004], "Inativar TABELA");
    EXPECT_EQ(lines.back(), "Comitar - Inativar TABELA");
    // No batch is left open after a phase ending on an exact multiple of 1000.
    EXPECT_FALSE(module.Transaction_Destino2.active());
}

TEST_F(Run, RejectedStatementEndsTheRunAndItsBatchIsCommittedAtTheNextClose) {
    TestDatabase destination(manyIndexes(1500) +
                             "create exception E_REFUSED 'refused by the test'\n^\n"
                             "create trigger TR_REFUSE before alter index as begin\n"
                             "  if (rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME') = 'IX_1200') "
                             "then exception E_REFUSED;\nend\n^\n" +
                             triggerAfterIndexes());
    test::writeProfiles(dir, origin, destination);
    const Lines order = catalogue(destination, 0);
    const auto failing = std::find(order.begin(), order.end(), "IX_1200") - order.begin();
    // With the refused index at position 1000 or later, the first batch of 1000 is already
    // committed when the failure comes.
    ASSERT_GE(failing, 1000) << "the fixture needs the refused index in the second batch";

    const std::string message = failureOf([&] { run(); });
    EXPECT_EQ(message, "[FireDAC][Phys][FB]unsuccessful metadata update\r\n"
                       "ALTER INDEX IX_1200 failed\r\n"
                       "exception 1\r\nE_REFUSED\r\nrefused by the test\r\n"
                       "At trigger 'TR_REFUSE' line: 2, col: 71\r\n"
                       "This operation is not defined for system tables.");
    // Lines up to the failing statement's, which is not sent; no later phase.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(failing) + 1);
    EXPECT_EQ(lines.back(), std::to_string(failing - 1) + " - ALTER INDEX \"" + order[failing - 1] +
                                "\" INACTIVE");
    // The second batch, statements 1000 to failing - 1, is still uncommitted in
    // Transaction_Destino2.
    EXPECT_TRUE(module.Transaction_Destino2.active());
    EXPECT_EQ(inactiveIndexes(destination).size(), 1000u);
    // The failure ends the run inside the index phase, so no trigger is touched.
    EXPECT_TRUE(inactiveTriggers(destination).empty());

    // The next load of the destination profile closes the connection and commits the batch.
    module.Connection_Destino.loadProfile("Connection_Destino.conf");
    EXPECT_EQ(inactiveIndexes(destination).size(), static_cast<std::size_t>(failing));
    EXPECT_TRUE(inactiveTriggers(destination).empty());
}

TEST(TearDown, CommitsTheLeftBatchThenDetachesTheDestinationThenTheOrigin) {
    WorkingDirectory dir;
    TestDatabase origin;
    // Every detach from the destination leaves a row: which attachment, and how many indexes
    // a transaction started by the server at that detach, the attachment still there, sees
    // inactive.
    TestDatabase destination(
        manyIndexes(1500) + "create exception E_REFUSED 'refused by the test'\n^\n"
                            "create trigger TR_REFUSE before alter index as begin\n"
                            "  if (rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME') = 'IX_1200') "
                            "then exception E_REFUSED;\nend\n^\n"
                            "create table DETACH_SEEN (ATTACHMENT_ID bigint, INACTIVE integer)\n^\n"
                            "create trigger TR_DETACH on disconnect as begin\n"
                            "  insert into DETACH_SEEN select current_connection, count(*) from "
                            "rdb$indices where rdb$index_inactive = 1;\nend\n");
    test::writeProfiles(dir, origin, destination);
    const Lines order = destination.column(std::string(prep::phaseTable()[0].catalogueQuery));
    const auto failing = std::find(order.begin(), order.end(), "IX_1200") - order.begin();
    ASSERT_GE(failing, 1000) << "the fixture needs the refused index in the second batch";

    // A run refused mid-batch leaves that batch to the commit at program end.
    std::optional<db::DataModule> module(std::in_place);
    const auto silent = [](const std::string&) {};
    // Comparing with "(no failure)" checks that the run threw.
    EXPECT_NE(failureOf([&] { prep::runPreparation(*module, silent, [] {}); }), "(no failure)");
    ASSERT_TRUE(module->Transaction_Destino2.active());
    ASSERT_EQ(inactiveIndexes(destination).size(), 1000u);
    const Lines destinationId = ownOtherAttachments(destination);
    const Lines originId = ownOtherAttachments(origin);
    // Exactly one attachment of this process to each database, other than the checking one.
    ASSERT_EQ(destinationId.size(), 1u);
    ASSERT_EQ(originId.size(), 1u);

    // At each disconnect notification, which attachments the server still has.
    const auto present = [](const TestDatabase& db, const std::string& id) {
        // Gives "1" while the attachment exists on the server and "0" once it has gone.
        return db.column("select count(*) from mon$attachments where mon$attachment_id = " + id)[0];
    };
    Lines seen;
    const auto look = [&](const std::string& who) {
        return [&, who] {
            seen.push_back(who + " detached: destino " + present(destination, destinationId[0]) +
                           ", origem " + present(origin, originId[0]));
        };
    };
    module->Connection_Destino.setAfterDisconnect(look("destino"));
    module->Connection_Origem.setAfterDisconnect(look("origem"));
    // Destroying the module runs its teardown: commit the left batch, detach the destination, then
    // detach the origin.
    module.reset();

    // At the destination's notification its attachment is gone and the origin's still exists. At
    // the origin's, both are gone.
    EXPECT_EQ(seen, (Lines{"destino detached: destino 0, origem 1",
                           "origem detached: destino 0, origem 0"}));
    // The server's view at the destination's detach: the left batch was already committed.
    EXPECT_EQ(destination.column("select INACTIVE from DETACH_SEEN where ATTACHMENT_ID = " +
                                 destinationId[0]),
              Lines{std::to_string(failing)});
    EXPECT_EQ(inactiveIndexes(destination).size(), static_cast<std::size_t>(failing));
}

TEST_F(Run, LineOutputThatThrowsEndsTheRunAfterTheStatementItLists) {
    TestDatabase destination(manyIndexes(10));
    test::writeProfiles(dir, origin, destination);
    const Lines order = catalogue(destination, 0);
    onLine = [](const std::string& line) {
        // "3 - " is the fourth numbered line.
        if (line.rfind("3 - ", 0) == 0)
            throw db::Failure("asked to stop");
    };
    EXPECT_EQ(failureOf([&] { run(); }), "asked to stop");
    // The statement of the line that threw has run, no later one has; all wait for the close.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(module.Transaction_Destino2.active());
    // The four statements are still uncommitted, so another attachment sees none inactive.
    EXPECT_TRUE(inactiveIndexes(destination).empty());
    module.Connection_Destino.close();
    EXPECT_EQ(inactiveIndexes(destination), sorted(Lines(order.begin(), order.begin() + 4)));
}

TEST_F(Run, MissingDestinationFileReplacesOnlyTheOriginProfile) {
    TestDatabase destination;
    test::writeProfiles(dir, origin, destination);
    run();
    const Lines destinationBefore = module.Connection_Destino.profile().lines();
    // The origin profile gains a trailing Extra=1 line, and the destination file is then removed.
    dir.write("Connection_Origem.conf", origin.profileText("Extra=1\r\n"));
    std::filesystem::remove(dir.path() / "Connection_Destino.conf");
    lines.clear();
    const std::string message = failureOf([&] { run(); });
    EXPECT_EQ(message, "Cannot open file \"" + (dir.path() / "Connection_Destino.conf").string() +
                           "\". No such file or directory");
    // The origin profile was reloaded and its connection closed before the destination load
    // failed.
    EXPECT_EQ(module.Connection_Origem.profile().lines().back(), "Extra=1");
    EXPECT_FALSE(module.Connection_Origem.connected());
    // The destination keeps its previous profile and stays connected.
    EXPECT_EQ(module.Connection_Destino.profile().lines(), destinationBefore);
    EXPECT_TRUE(module.Connection_Destino.connected());
    // The failure comes before any phase, so no line is reported.
    EXPECT_TRUE(lines.empty());
}

} // namespace
