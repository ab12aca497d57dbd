// Every column and every table accounted for, against the private server: a column the origin
// computes and the destination stores is copied and compared, origin tables the destination
// lacks are listed with their rows, a destination column no copied row can fill stops every
// command before any row moves, and the key of a refused row is printed as an SQL literal that
// finds that row, as the databases show from attachments of the test's own.

#include "support/DatabasePair.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"
#include "support/Text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

using Pair = DatabasePair;

const char* const computedOrigin = R"(create table T (ID integer not null primary key, A integer,
  C computed by (A * 2))
^
create table GONE (ID integer)
^
create table GONE_EMPTY (ID integer not null primary key)
^
create global temporary table SCRATCH (ID integer)
^
insert into T (ID, A) values (1, 5)
^
insert into T (ID, A) values (2, null)
^
insert into T (ID, A) values (3, -7)
^
execute block as declare i integer = 0; begin
  while (i < 1000) do begin insert into GONE values (:i); i = i + 1; end end)";

const char* const computedDestination =
    "create table T (ID integer not null primary key, A integer, C integer)";

const char* const leftBehindHeading =
    "Origin tables that the destination lacks (their rows stay behind):";
const char* const leftBehindTable = "  TABLE       ORIGIN ROWS\n"
                                    "  GONE        1000\n"
                                    "  GONE_EMPTY  0\n";

TEST(Copy, AColumnTheOriginComputesIsCopiedAndOriginTablesTheDestinationLacksAreListed) {
    Pair p(computedOrigin, computedDestination);

    const PrepResult plan = p.run({"plan"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_TRUE(has(section(plan.out, "Tables that copy fills, in copy order:"),
                    "C computed in the origin, copied as it computes them"))
        << plan.out;
    // The global temporary table holds no rows to leave behind.
    EXPECT_EQ(section(plan.out, leftBehindHeading), leftBehindTable) << plan.out;

    const PrepResult copy = p.run({"copy"});
    ASSERT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(p.destination.column("select ID || ':' || coalesce(C, 'N') from T order by ID"),
              (Lines{"1:10", "2:N", "3:-14"}));
    // The summary line comes after the tables' lines.
    const std::size_t tables = copy.out.find("T: 3 rows in ");
    const std::size_t behind = copy.out.find(
        "Origin tables that the destination lacks, left behind: GONE (1000 rows), GONE_EMPTY "
        "(0 rows)\n");
    EXPECT_NE(behind, std::string::npos) << copy.out;
    EXPECT_LT(tables, behind) << copy.out;

    const PrepResult equal = p.run({"verify", "--rows"});
    EXPECT_EQ(equal.status, 0) << equal.out << equal.err;
    EXPECT_EQ(section(equal.out, leftBehindHeading), leftBehindTable) << equal.out;

    // The copied computed values are compared: one changed value is a difference.
    p.destination.execute("update T set C = 11 where ID = 1");
    const PrepResult different = p.run({"verify", "--rows"});
    EXPECT_EQ(different.status, 3) << different.out << different.err;
    EXPECT_TRUE(has(different.out, "DIFFERENT: 1 of 1 table (T).")) << different.out;
}

TEST(Migrate, EndsWithAWarningNamingTheOriginTablesLeftBehindAndSucceeds) {
    Pair p(computedOrigin, computedDestination);
    const PrepResult r = p.run({"migrate", "--rows"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(p.destination.column("select ID || ':' || coalesce(C, 'N') from T order by ID"),
              (Lines{"1:10", "2:N", "3:-14"}));
    const std::string last = "vessora migrate: warning: the destination lacks these origin "
                             "tables, whose rows stayed behind: GONE (1000 rows), GONE_EMPTY (0 "
                             "rows)\n";
    ASSERT_GE(r.err.size(), last.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
}

const char* const unfilledRefusal =
    "These destination columns are NOT NULL with no default, and the origin has no such column, "
    "so the server would refuse every row: T.MUST, U.CODE. Give each a default, or let it be "
    "null";

/// Destination columns the origin lacks: two that no INSERT leaving them out can fill, and
/// every kind that such an INSERT fills or leaves null.
Pair unfilledPair() {
    return Pair(R"(create table T (ID integer not null primary key, A integer)
^
create table U (ID integer)
^
insert into T values (1, 1)
^
insert into U values (1))",
                R"(create domain D_FLAG char(1) default 'N' not null
^
create table T (ID integer not null primary key, A integer, MUST integer not null,
  WITH_DEFAULT integer default 0 not null, FLAG D_FLAG,
  IDN integer generated by default as identity not null, MAYBE integer)
^
create table U (ID integer, CODE varchar(5) not null))");
}

TEST(Copy, ADestinationColumnNotNullWithoutDefaultThatTheOriginLacksStopsEveryCommandFirst) {
    const Pair p = unfilledPair();
    const PrepResult plan = p.run({"plan"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_TRUE(has(plan.out, "What stops copy before any row moves:\n  " +
                                  std::string(unfilledRefusal) + ".\n"))
        << plan.out;

    const PrepResult copy = p.run({"copy"});
    EXPECT_EQ(copy.status, 1) << copy.out;
    EXPECT_TRUE(has(copy.err, "The copy cannot start; nothing was changed:")) << copy.err;
    EXPECT_TRUE(has(copy.err, unfilledRefusal)) << copy.err;

    const PrepResult migrate = p.run({"migrate"});
    EXPECT_EQ(migrate.status, 1) << migrate.out;
    EXPECT_TRUE(has(migrate.err, "The migration cannot start; nothing was changed:"))
        << migrate.err;
    EXPECT_TRUE(has(migrate.err, unfilledRefusal)) << migrate.err;
    EXPECT_FALSE(has(migrate.out, "== prepare")) << migrate.out;

    EXPECT_EQ(p.destination.column("select (select count(*) from T) || ':' || "
                                   "(select count(*) from U) from RDB$DATABASE"),
              Lines{"0:0"});
}

TEST(Copy, ColumnsWithADefaultAnIdentityOrNullsAreFilledByTheDestination) {
    Pair p = unfilledPair();
    // The columns that stop it given defaults of their own, the others as they were.
    p.destination.execute("alter table T alter MUST set default 7\n^\n"
                          "alter table U alter CODE set default 'none'");
    const PrepResult copy = p.run({"copy"});
    ASSERT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(p.destination.column("select MUST || ':' || WITH_DEFAULT || ':' || FLAG || ':' || "
                                   "IDN || ':' || coalesce(MAYBE, 'N') from T"),
              Lines{"7:0:N:1:N"});
    EXPECT_EQ(p.destination.column("select CODE from U"), Lines{"none"});
}

/// A key of the origin's own type, the values of its row, and the key as the refusal prints it.
struct KeyCase {
    const char* columns;
    const char* key;
    const char* values;
    const char* printed;
};

const KeyCase keyCases[] = {
    {"CODIGO varchar(20) character set win1252", "CODIGO", "'€€Š00''379'", "CODIGO = '€€Š00''379'"},
    {"CODIGO char(10) character set iso8859_1", "CODIGO", "'ação'", "CODIGO = 'ação'"},
    {"CODIGO varchar(20) character set utf8", "CODIGO", "'日本 ''x'''", "CODIGO = '日本 ''x'''"},
    {"CODIGO varchar(8) character set octets", "CODIGO", "x'00FF27'", "CODIGO = X'00FF27'"},
    {"CODIGO integer", "CODIGO", "-42", "CODIGO = -42"},
    {"CODIGO numeric(9,2)", "CODIGO", "12.50", "CODIGO = 12.50"},
    {"CODIGO date", "CODIGO", "'2026-12-16'", "CODIGO = '2026-12-16'"},
    {"K1 integer not null, K2 varchar(5) character set win1252 not null", "K1, K2", "7, 'O''€'",
     "K1 = 7, K2 = 'O''€'"},
};

TEST(Copy, TheKeyOfARefusedRowIsPrintedAsSqlLiteralsThatFindTheRow) {
    for (const KeyCase& c : keyCases) {
        SCOPED_TRACE(c.columns);
        const std::string table =
            std::string("create table T (") + c.columns +
            (std::string(c.columns).find("not null") == std::string::npos ? " not null" : "") +
            ", NAME varchar(";
        const std::string key = std::string(", primary key (") + c.key + "))";
        Pair p(table + "20)" + key + "\n^\ninsert into T values (" + c.values + ", 'far too long')",
               table + "5)" + key);
        const PrepResult r = p.run({"copy"});
        EXPECT_EQ(r.status, 1);
        const std::string prefix = "the row with key ";
        const std::size_t at = r.err.find(prefix);
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::size_t start = at + prefix.size();
        const std::string printed = r.err.substr(start, r.err.find(": ", start) - start);
        EXPECT_EQ(printed, c.printed) << r.err;
        // Pasted into a query, it finds the row.
        std::string where = printed;
        for (std::size_t comma; (comma = where.find(", K")) != std::string::npos;)
            where.replace(comma, 2, " and ");
        EXPECT_EQ(p.origin.column("select count(*) from T where " + where), Lines{"1"}) << where;
    }
}

TEST(Copy, ASmallTextTheDestinationsCharacterSetCannotHoldStopsTheCopyAtItsRow) {
    // WIN1252 to ISO8859_1 travels inside the rows, converted by the destination server.
    Pair p("create table T (ID integer not null primary key, B blob sub_type text character set "
           "win1252)",
           "create table T (ID integer not null primary key, B blob sub_type text character set "
           "iso8859_1)");
    p.origin.execute("insert into T values (1, 'preço')\n^\ninsert into T values (2, '5 €')\n^\n"
                     "insert into T values (3, 'ação')");
    const PrepResult r = p.run({"copy"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "The copy stopped at table \"T\", the row with key ID = 2: ")) << r.err;
    EXPECT_TRUE(has(r.err, "Cannot transliterate character between character sets")) << r.err;
    // The row before it is committed, in the destination's set.
    EXPECT_EQ(p.destination.column("select ID || ':' || B from T"), Lines{"1:preço"});
}

} // namespace
