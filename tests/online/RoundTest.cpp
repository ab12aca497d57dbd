// One catch-up round against the private server: what the application changed on the origin
// since the copy (logged by a capture's triggers) reaches the destination, each table ending
// equal to the origin's as a second attachment reads both; the change rows a round applied are
// gone from the origin, and those it could not see stay for the next round.

#include "online/Round.h"

#include "ChangeLog.h"
#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "support/DatabasePair.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using Lines = std::vector<std::string>;

namespace {

/// A parent, a child referring to it (text and binary blobs), and a table of a key of two
/// columns; both sides alike, the destination's foreign key active.
const char* ddl = R"(create table PARENT (ID integer not null primary key, NAME varchar(20))
^
create table CHILD (ID integer not null primary key, PARENT_ID integer references PARENT (ID),
  NOTE varchar(50), BODY blob sub_type text, DATA blob sub_type binary)
^
create table PAIRS (A integer not null, B varchar(10) not null, V double precision,
  W timestamp, constraint PK_PAIRS primary key (A, B)))";

/// The rows both sides hold when the catch-up begins, as if copied.
const char* seed = R"(insert into PARENT values (1, 'one')
^
insert into PARENT values (2, 'two')
^
insert into CHILD values (10, 1, 'ten', 'body of ten', x'0001')
^
insert into CHILD values (11, 2, 'eleven', null, null)
^
insert into PAIRS values (1, 'a', 1.5, timestamp '2020-01-02 03:04:05')
^
insert into PAIRS values (1, 'b', null, null))";

/// Each table's rows as one line each, every column shown (a null as "~", a blob by its length
/// and hash): what the second attachment compares on both sides.
const std::vector<std::string> pictures = {
    "select ID || '|' || coalesce(NAME, '~') from PARENT order by ID",
    "select ID || '|' || coalesce(PARENT_ID, '~') || '|' || coalesce(NOTE, '~') || '|' || "
    "coalesce(octet_length(BODY) || ':' || hash(BODY), '~') || '|' || "
    "coalesce(octet_length(DATA) || ':' || hash(DATA), '~') from CHILD order by ID",
    "select A || '|' || B || '|' || coalesce(V, '~') || '|' || coalesce(W, '~') from PAIRS "
    "order by A, B",
};

/// The change rows the origin holds, as a second attachment counts them.
std::string changeRows(const TestDatabase& origin) {
    return origin
        .column("select (select count(*) from VESSORA$CHANGES_1) + "
                "(select count(*) from VESSORA$CHANGES_2) + "
                "(select count(*) from VESSORA$CHANGES_3) from RDB$DATABASE")
        .at(0);
}

class Round : public testing::Test {
protected:
    Round() {
        pair.origin.execute(seed);
        pair.destination.execute(seed);
        set = logChanges(pair.origin, {{"PARENT", {"ID"}, {"ID integer"}},
                                       {"CHILD", {"ID"}, {"ID integer"}},
                                       {"PAIRS", {"A", "B"}, {"A integer", "B varchar(10)"}}});
        origin = db::openBulkConnection("origin", (pair.dir.path() / "Connection_Origem.conf"),
                                        db::DatabaseTriggers::Fire);
        destination =
            db::openBulkConnection("destination", (pair.dir.path() / "Connection_Destino.conf"),
                                   db::DatabaseTriggers::Fire);
    }

    online::RoundResult round(const online::RoundSettings& settings = {}) {
        return online::runRound(*origin, *destination, set, settings);
    }

    void expectEqual() const {
        for (const std::string& sql : pictures)
            pair.expectEqual(sql);
    }

    DatabasePair pair{ddl};
    capture::CaptureSet set;
    std::unique_ptr<db::Connection> origin;
    std::unique_ptr<db::Connection> destination;
};

/// What the application does on the origin between two rounds, and what the round then writes
/// and deletes on the destination.
struct Changes {
    const char* name;
    const char* sql;
    std::uint64_t changes;
    std::uint64_t upserted;
    std::uint64_t deleted;
};
void PrintTo(const Changes& c, std::ostream* os) {
    *os << c.name;
}

class OneRound : public Round, public testing::WithParamInterface<Changes> {};

TEST_P(OneRound, LeavesEveryTableEqualAndNoChangeRowBehind) {
    pair.origin.execute(GetParam().sql);
    EXPECT_EQ(online::pendingChanges(*origin, set), GetParam().changes);
    const online::RoundResult r = round();
    EXPECT_EQ(r.changes, GetParam().changes);
    EXPECT_EQ(r.upserted, GetParam().upserted);
    EXPECT_EQ(r.deleted, GetParam().deleted);
    expectEqual();
    EXPECT_EQ(changeRows(pair.origin), "0");
    EXPECT_EQ(online::pendingChanges(*origin, set), 0u);
    // A round with nothing to do changes nothing.
    const online::RoundResult idle = round();
    EXPECT_EQ(idle.changes + idle.upserted + idle.deleted, 0u);
    expectEqual();
}

/// A blob of 160,000 characters, past a segment's 64 KiB, made in the origin.
#define LARGE_BODY                                                                                 \
    "execute block as declare b blob sub_type text = ''; declare i integer = 0; begin "            \
    "while (i < 20) do begin b = b || lpad('', 8000, 'xy' || i); i = i + 1; end "                  \
    "update CHILD set BODY = :b, DATA = cast(:b as blob sub_type binary) where ID = 10; end"

INSTANTIATE_TEST_SUITE_P(
    Cases, OneRound,
    testing::Values(
        Changes{"inserts",
                "insert into PARENT values (3, 'three')\n^\n"
                "insert into PAIRS values (2, 'a', 2.5, current_timestamp)",
                2, 2, 0},
        Changes{"updates",
                "update PARENT set NAME = 'uno' where ID = 1\n^\n"
                "update PAIRS set V = 9.25 where A = 1",
                3, 3, 0},
        Changes{"deletes", "delete from CHILD where ID = 11\n^\ndelete from PAIRS where B = 'b'", 2,
                0, 2},
        // The row under its old key is deleted on the destination, the new one written.
        Changes{"key updated", "update PAIRS set B = 'z' where A = 1 and B = 'a'", 2, 1, 1},
        Changes{"deleted then inserted with the same key",
                "delete from CHILD where ID = 11\n^\n"
                "insert into CHILD values (11, 1, 'again', 'new body', x'ff')",
                2, 1, 0},
        // Many changes of one row: one write of its last state.
        Changes{"changed many times",
                "execute block as declare i integer = 0; begin while (i < 50) do begin "
                "update PARENT set NAME = 'n' || :i where ID = 2; i = i + 1; end end",
                50, 1, 0},
        Changes{"inserted and deleted between rounds",
                "insert into PARENT values (7, 'gone')\n^\ndelete from PARENT where ID = 7", 2, 0,
                1},
        Changes{"nulls",
                "update CHILD set NOTE = null, BODY = null, DATA = null where ID = 10\n^\n"
                "update PAIRS set V = null, W = null where B = 'a'\n^\n"
                "update PARENT set NAME = null where ID = 1",
                3, 3, 0},
        Changes{"small blobs",
                "update CHILD set BODY = 'changed', DATA = x'0a0b0c' where ID = 10\n^\n"
                "update CHILD set BODY = '' where ID = 11",
                2, 2, 0},
        Changes{"large blobs", LARGE_BODY, 1, 1, 0},
        // The capture logs the key; the round reads the row as the origin's own trigger left it.
        Changes{"rewritten by an origin trigger",
                "create trigger PARENT_UPPER for PARENT active before insert or update position 0 "
                "as begin new.NAME = upper(new.NAME); end\n^\n"
                "insert into PARENT values (3, 'lower')",
                1, 1, 0},
        // With the destination's foreign key active: the parent goes before its child, the child
        // is deleted before its parent, a child moves to a parent the round brings.
        Changes{"parent and child inserted",
                "insert into PARENT values (5, 'five')\n^\n"
                "insert into CHILD values (50, 5, 'fifty', null, null)",
                2, 2, 0},
        Changes{"child and parent deleted",
                "delete from CHILD where ID = 11\n^\ndelete from PARENT where ID = 2", 2, 0, 2},
        Changes{"child moved to a new parent, the old one deleted",
                "insert into PARENT values (6, 'six')\n^\n"
                "update CHILD set PARENT_ID = 6 where ID = 10\n^\n"
                "delete from PARENT where ID = 1",
                3, 2, 1}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.name))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

/// When the application's transaction that logged a change commits: after the round, or in
/// the middle of it (once the round has read the change rows and written the destination,
/// before it deletes the change rows it applied).
struct LateCommit {
    const char* name;
    bool duringTheRound;
};
void PrintTo(const LateCommit& c, std::ostream* os) {
    *os << c.name;
}

class Race : public Round, public testing::WithParamInterface<LateCommit> {};

TEST_P(Race, AChangeCommittedAfterTheRoundBeganComesWithTheNextRound) {
    HeldTransaction writer(pair.origin);
    // Logged first (its change id is below the round's high-water mark), committed last.
    writer.execute("insert into PARENT values (8, 'late')");
    pair.origin.execute("update PARENT set NAME = 'seen' where ID = 1");
    online::RoundSettings settings;
    if (GetParam().duringTheRound)
        settings.afterDestinationCommit = [&] { writer.commit(); };
    const online::RoundResult first = round(settings);
    if (!GetParam().duringTheRound)
        writer.commit();
    EXPECT_EQ(first.changes, 1u);
    EXPECT_EQ(pair.destination.column("select NAME from PARENT where ID = 1"), Lines{"seen"});
    EXPECT_EQ(pair.destination.column("select count(*) from PARENT where ID = 8"), Lines{"0"});
    // The first round's delete left the late change row alone.
    EXPECT_EQ(changeRows(pair.origin), "1");
    const online::RoundResult second = round();
    EXPECT_EQ(second.changes, 1u);
    EXPECT_EQ(second.upserted, 1u);
    expectEqual();
    EXPECT_EQ(changeRows(pair.origin), "0");
}

INSTANTIATE_TEST_SUITE_P(Cases, Race,
                         testing::Values(LateCommit{"after", false}, LateCommit{"during", true}),
                         [](const auto& info) { return std::string(info.param.name); });

/// What a stop of the program does to the round there.
struct Stopped {};

TEST_F(Round, StoppedAfterTheDestinationCommittedTheNextRoundEndsEqual) {
    pair.origin.execute("insert into PARENT values (3, 'three')\n^\n"
                        "update CHILD set PARENT_ID = 3, BODY = 'moved' where ID = 10\n^\n"
                        "delete from CHILD where ID = 11\n^\n"
                        "update PAIRS set B = 'c' where B = 'b'");
    const std::string logged = changeRows(pair.origin);
    ASSERT_EQ(logged, "5");
    online::RoundSettings settings;
    settings.afterDestinationCommit = [] { throw Stopped{}; };
    EXPECT_THROW(round(settings), Stopped);
    // The destination has the round's work, the origin every change row still.
    expectEqual();
    EXPECT_EQ(changeRows(pair.origin), logged);
    // Applied again: the same rows, and the change rows gone.
    const online::RoundResult again = round();
    EXPECT_EQ(again.changes, 5u);
    expectEqual();
    EXPECT_EQ(changeRows(pair.origin), "0");
}

TEST_F(Round, ARowTheDestinationRefusesChangesNeitherSide) {
    pair.destination.execute(
        "alter table PARENT add constraint CK_NAME check (NAME is distinct from 'refused')");
    pair.origin.execute("insert into PARENT values (9, 'nine')\n^\n"
                        "update PARENT set NAME = 'refused' where ID = 2");
    const Lines before = pair.destination.column(pictures[0]);
    try {
        round();
        ADD_FAILURE() << "the round wrote a row the destination refuses";
    } catch (const db::Failure& f) {
        const std::string text = f.what();
        EXPECT_NE(text.find("table \"PARENT\", the row with key ID = 2: "), std::string::npos)
            << text;
        EXPECT_NE(text.find("CK_NAME"), std::string::npos) << text;
    }
    EXPECT_EQ(pair.destination.column(pictures[0]), before);
    EXPECT_EQ(changeRows(pair.origin), "2");
    // Mended, the next round brings both.
    pair.destination.execute("alter table PARENT drop constraint CK_NAME");
    EXPECT_EQ(round().changes, 2u);
    expectEqual();
}

/// The most change rows a round takes.
class Limited : public Round, public testing::WithParamInterface<std::uint64_t> {};

TEST_P(Limited, RoundsOfAFewChangesEachKeepTheForeignKeysAndEndEqual) {
    // Parents, children that move between them and a parent deleted once its child has moved:
    // the destination's foreign key holds after every round, wherever the limit cuts.
    pair.origin.execute("insert into PARENT values (5, 'five')\n^\n"
                        "insert into CHILD values (50, 5, 'fifty', null, null)\n^\n"
                        "insert into PARENT values (6, 'six')\n^\n"
                        "update CHILD set PARENT_ID = 6 where ID = 10\n^\n"
                        "delete from PARENT where ID = 1\n^\n"
                        "delete from CHILD where ID = 50\n^\n"
                        "delete from PARENT where ID = 5");
    ASSERT_EQ(changeRows(pair.origin), "7");
    online::RoundSettings settings;
    settings.maxChanges = GetParam();
    std::uint64_t taken = 0;
    int rounds = 0;
    while (online::pendingChanges(*origin, set) > 0 && rounds < 10) {
        const online::RoundResult r = round(settings);
        EXPECT_LE(r.changes, GetParam());
        EXPECT_GT(r.changes, 0u);
        taken += r.changes;
        ++rounds;
    }
    EXPECT_EQ(taken, 7u);
    EXPECT_EQ(rounds, static_cast<int>((7 + GetParam() - 1) / GetParam()));
    expectEqual();
}

INSTANTIATE_TEST_SUITE_P(Cases, Limited, testing::Values(1u, 2u, 3u));

} // namespace
