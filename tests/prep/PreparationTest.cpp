#include "prep/Preparation.h"

#include "db/DataModule.h"
#include "db/Failure.h"
#include "prep/PhaseTable.h"
#include "support/Fixtures.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using test::TestDatabase;
using test::WorkingDirectory;
using Lines = std::vector<std::string>;

namespace {

/// A destination whose catalogue holds every case the selection must get right.
const char* catalogueDdl =
    R"(create table CUSTOMER (ID integer not null primary key, CODE varchar(10) not null, NAME varchar(40), constraint UQ_CUSTOMER_CODE unique (CODE))
^
create table ORDERS (ID integer not null, CUSTOMER_ID integer, TOTAL numeric(10,2) check (TOTAL >= 0),
  constraint PK_ORDERS primary key (ID) using index IX_PK_ORDERS,
  constraint FK_ORDERS_CUSTOMER foreign key (CUSTOMER_ID) references CUSTOMER (ID) using index IX_FK_ORDERS_CUSTOMER)
^
create index IX_ORDERS_TOTAL on ORDERS (TOTAL)
^
create descending index IX_ORDERS_DESC on ORDERS (ID)
^
create index IX_ORDERS_COMPUTED on ORDERS computed by (TOTAL * 2)
^
create unique index IX_CUSTOMER_NAME on CUSTOMER (NAME)
^
create index IX_ALREADY on CUSTOMER (NAME, CODE)
^
alter index IX_ALREADY inactive
^
create index "IX$CODE" on CUSTOMER (CODE)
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

const Lines expectedIndexes = {"IX_ALREADY",         "IX_CUSTOMER_NAME",     "IX_ON_DOLLAR_TABLE",
                               "IX_ORDERS_COMPUTED", "IX_ORDERS_DESC",       "IX_ORDERS_TOTAL",
                               "IX_VW_LIKE",         "ix \"quoted\" !&:{ çã"};
const Lines expectedTriggers = {"TR_CUSTOMER_AU", "TR_ORDERS_BI", "TR_V_ORDERS",
                                "tr lower \"q\" ç"};
const Lines expectedTables = {"CUSTOMER", "ORDERS", "Tab ela", "VW_LIKE"};

Lines sorted(Lines v) {
    std::sort(v.begin(), v.end());
    return v;
}

/// The lines of a run over `names` in catalogue order, for one phase.
Lines phaseLines(int phase, const Lines& names) {
    const prep::Phase& p = prep::phaseTable()[phase];
    Lines lines{std::string(p.heading)};
    for (std::size_t n = 0; n < names.size(); ++n)
        lines.push_back(std::to_string(n) + " - " + prep::itemText(p, names[n]));
    lines.push_back(std::string(p.closing));
    return lines;
}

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
                lines.push_back(line);
                if (onLine)
                    onLine(line);
            },
            [this] { ++pumps; });
    }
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
    ASSERT_EQ(sorted(indexOrder), sorted(expectedIndexes));
    ASSERT_EQ(sorted(triggerOrder), sorted(expectedTriggers));
    ASSERT_EQ(sorted(tableOrder), sorted(expectedTables));

    run();

    Lines expected = phaseLines(0, indexOrder);
    for (int phase : {1, 2}) {
        const Lines more = phaseLines(phase, phase == 1 ? triggerOrder : tableOrder);
        expected.insert(expected.end(), more.begin(), more.end());
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(inactiveIndexes(destination), sorted(expectedIndexes));
    EXPECT_EQ(inactiveTriggers(destination), sorted(expectedTriggers));
    EXPECT_TRUE(module.Connection_Origem.connected());
    EXPECT_TRUE(module.Connection_Destino.connected());
    EXPECT_FALSE(module.Transaction_Destino.active());
    EXPECT_FALSE(module.Transaction_Destino2.active());
}

TEST_F(Run, SecondRunClosesAndReopensBothConnectionsAndRepeatsEverything) {
    TestDatabase destination("create table T1 (A integer)\n^\ncreate index IX_T1 on T1 (A)\n");
    test::writeProfiles(dir, origin, destination);
    Lines events;
    auto note = [&](std::string what) { return [&events, what] { events.push_back(what); }; };
    module.Connection_Origem.setAfterConnect(note("origem connect"));
    module.Connection_Origem.setAfterDisconnect(note("origem disconnect"));
    module.Connection_Destino.setAfterConnect(note("destino connect"));
    module.Connection_Destino.setAfterDisconnect(note("destino disconnect"));
    run();
    const Lines first = lines;
    run();
    EXPECT_EQ(events, (Lines{"origem connect", "destino connect", "origem disconnect",
                             "destino disconnect", "origem connect", "destino connect"}));
    Lines twice = first;
    twice.insert(twice.end(), first.begin(), first.end());
    EXPECT_EQ(lines, twice);
    EXPECT_EQ(first,
              (Lines{"Inativar INDEX", "0 - ALTER INDEX \"IX_T1\" INACTIVE",
                     "Comitar - Inativar INDEX", "Inativar TRIGGER", "Comitar - Inativar TRIGGER",
                     "Inativar TABELA", "0 - T1", "Comitar - Inativar TABELA"}));
    // The journal goes before the module does.
    for (db::Connection* c : {&module.Connection_Origem, &module.Connection_Destino}) {
        c->setAfterConnect({});
        c->setAfterDisconnect({});
    }
}

TEST_F(Run, CommitsEveryThousandStatementsAsSeenFromAnotherAttachment) {
    TestDatabase destination(manyIndexes(2500));
    test::writeProfiles(dir, origin, destination);
    const auto countInactive = [&] {
        return std::stoi(
            destination.column("select count(*) from rdb$indices where rdb$index_inactive = 1")[0]);
    };
    std::vector<std::pair<int, int>> seen; // (line number, committed statements)
    onLine = [&](const std::string& line) {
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
    ASSERT_EQ(lines.size(), 1000u + 2 + 2 + 12);
    EXPECT_EQ(lines[1000], "999 - ALTER INDEX \"" + catalogue(destination, 0)[999] + "\" INACTIVE");
    EXPECT_EQ(lines[1001], "Comitar - Inativar INDEX");
    EXPECT_EQ(committedAtClosing, 1000);
    // No triggers: heading and closing line only.
    EXPECT_EQ(lines[1002], "Inativar TRIGGER");
    EXPECT_EQ(lines[1003], "Comitar - Inativar TRIGGER");
    EXPECT_EQ(lines[1004], "Inativar TABELA");
    EXPECT_EQ(lines.back(), "Comitar - Inativar TABELA");
    EXPECT_FALSE(module.Transaction_Destino2.active());
}

TEST_F(Run, RejectedStatementEndsTheRunAndItsBatchIsCommittedAtTheNextClose) {
    TestDatabase destination(manyIndexes(1500) +
                             "create exception E_REFUSED 'refused by the test'\n^\n"
                             "create trigger TR_REFUSE before alter index as begin\n"
                             "  if (rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME') = 'IX_1200') "
                             "then exception E_REFUSED;\nend\n^\n"
                             "create table T_AFTER (A integer)\n^\n"
                             "create trigger TR_AFTER for T_AFTER before insert as begin end\n");
    test::writeProfiles(dir, origin, destination);
    const Lines order = catalogue(destination, 0);
    const auto failing = std::find(order.begin(), order.end(), "IX_1200") - order.begin();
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
    EXPECT_TRUE(module.Transaction_Destino2.active());
    EXPECT_EQ(inactiveIndexes(destination).size(), 1000u);
    EXPECT_TRUE(inactiveTriggers(destination).empty());

    // The next load of the destination profile closes the connection and commits the batch.
    module.Connection_Destino.loadProfile("Connection_Destino.conf");
    EXPECT_EQ(inactiveIndexes(destination).size(), static_cast<std::size_t>(failing));
    EXPECT_TRUE(inactiveTriggers(destination).empty());
}

TEST_F(Run, LineOutputThatThrowsEndsTheRunAfterTheStatementItLists) {
    TestDatabase destination(manyIndexes(10));
    test::writeProfiles(dir, origin, destination);
    const Lines order = catalogue(destination, 0);
    onLine = [](const std::string& line) {
        if (line.rfind("3 - ", 0) == 0)
            throw db::Failure("asked to stop");
    };
    EXPECT_EQ(failureOf([&] { run(); }), "asked to stop");
    // The statement of the line that threw has run, no later one has; all wait for the close.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(module.Transaction_Destino2.active());
    EXPECT_TRUE(inactiveIndexes(destination).empty());
    module.Connection_Destino.close();
    EXPECT_EQ(inactiveIndexes(destination), sorted(Lines(order.begin(), order.begin() + 4)));
}

TEST_F(Run, MissingDestinationFileReplacesOnlyTheOriginProfile) {
    TestDatabase destination;
    test::writeProfiles(dir, origin, destination);
    run();
    const Lines destinationBefore = module.Connection_Destino.profile().lines();
    dir.write("Connection_Origem.conf", origin.profileText("Extra=1\r\n"));
    std::filesystem::remove(dir.path() / "Connection_Destino.conf");
    lines.clear();
    const std::string message = failureOf([&] { run(); });
    EXPECT_EQ(message, "Cannot open file \"" + (dir.path() / "Connection_Destino.conf").string() +
                           "\". No such file or directory");
    EXPECT_EQ(module.Connection_Origem.profile().lines().back(), "Extra=1");
    EXPECT_FALSE(module.Connection_Origem.connected());
    EXPECT_EQ(module.Connection_Destino.profile().lines(), destinationBefore);
    EXPECT_TRUE(module.Connection_Destino.connected());
    EXPECT_TRUE(lines.empty());
}

} // namespace
