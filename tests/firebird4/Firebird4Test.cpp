// The commands against a Firebird 4 destination, from a Firebird 3 origin (the upgrade) and
// from a Firebird 4 one, all through Debian 12's Firebird 3 client: every step ends well, the
// destination holds the origin's rows, objects and generators as the test's own attachments
// read them, the state files bind to a Firebird 4 database as they do to a Firebird 3 one, a
// copy of a Firebird 4 database into itself is refused, and vessora-prep prepares a Firebird 4
// destination with the same lines as a Firebird 3 one.

#include "migrate/MigrationFixture.h"
#include "support/DatabasePair.h"
#include "support/Fixtures.h"
#include "support/Text.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

using namespace vessora::test;

namespace {

constexpr int orders = 300;

std::string nameOf(ServerVersion v) {
    return v == ServerVersion::Firebird4 ? "Firebird4" : "Firebird3";
}

/// The server of each side, named by what the test says of it: both servers answer, and the
/// one a side names is the one its database is on.
TEST(Firebird4Servers, EachSideIsOnTheServerItNames) {
    const TestDatabase three;
    const TestDatabase four("", "UTF8", ServerVersion::Firebird4);
    const std::string version =
        "select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database";
    EXPECT_EQ(three.column(version).at(0).substr(0, 2), "3.");
    EXPECT_EQ(four.column(version).at(0).substr(0, 2), "4.");
}

/// A migration into a Firebird 4 destination from an origin on each server.
class Firebird4Destination : public testing::TestWithParam<ServerVersion> {};

TEST_P(Firebird4Destination, MigrateLeavesTheOriginsRowsObjectsAndGeneratorsAndBindsItsState) {
    const MigrationOrigin origin(orders, GetParam());
    MigrationRun m(origin.db, {}, ServerVersion::Firebird4);
    const PrepResult r = m.run({"migrate", "--rows"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");

    // The state binds to both databases by their creation: on Firebird 4 read at UTC (the
    // server's text of it), on Firebird 3 in the client's text of a TIMESTAMP, as state files
    // have always held it; the next run finds the same databases and has nothing left to do.
    const std::string utc = "select cast(mon$creation_date at time zone 'UTC' as varchar(40)) "
                            "from mon$database";
    const std::string originCreated =
        GetParam() == ServerVersion::Firebird4
            ? origin.db.column(utc).at(0)
            : "\\d?\\d-[A-Z]{3}-\\d{4} \\d?\\d:\\d\\d:\\d\\d\\.\\d{4}";
    const std::string destinationCreated = m.destination.column(utc).at(0);
    EXPECT_TRUE(has(destinationCreated, " UTC")) << destinationCreated;
    const std::string state = fileText(m.dir.path() / "vessora-migrate.state");
    const std::regex databases("\ndatabases origin created " + originCreated +
                               ", destination created " + destinationCreated + "\n");
    EXPECT_TRUE(std::regex_search(state, databases)) << state;
    const PrepResult again = m.run({"migrate"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
}

TEST_P(Firebird4Destination, EachCommandOnItsOwnEndsWellAndVerifyFindsTheRowsEqual) {
    const MigrationOrigin origin(orders, GetParam());
    MigrationRun m(origin.db, {}, ServerVersion::Firebird4);
    for (const Lines& command : {Lines{"plan"}, Lines{"prepare"}, Lines{"copy"}, Lines{"restore"},
                                 Lines{"verify", "--rows"}}) {
        const PrepResult r = m.run(command);
        ASSERT_EQ(r.status, 0) << command[0] << "\n" << r.out << r.err;
    }
    EXPECT_EQ(differences(m.expected(origin.state), endState(m.destination)), "");
    // A row changed behind the copy's back is a difference that verify finds.
    m.destination.execute("update NOKEY set W = 'changed' where V = 7");
    const PrepResult changed = m.run({"verify", "--rows"});
    EXPECT_EQ(changed.status, 3) << changed.out << changed.err;
    EXPECT_TRUE(has(changed.out, "NOKEY")) << changed.out;
}

INSTANTIATE_TEST_SUITE_P(FromEachServer, Firebird4Destination,
                         testing::Values(ServerVersion::Firebird3, ServerVersion::Firebird4),
                         [](const auto& info) { return "From" + nameOf(info.param); });

/// Every type of Firebird 4's own, at its edges: the largest and smallest INT128, 38 digits with
/// a scale, signed zeros, infinities and NaNs (quiet and signalling) of both DECFLOATs, a cohort
/// member that keeps its trailing zeros, times with a region and with an offset, and binary
/// strings with zero bytes.
const std::string firebird4Types =
    "create table T (ID integer not null primary key, I int128, N numeric(38,4), "
    "D16 decfloat(16), D34 decfloat(34), TZ timestamp with time zone, "
    "TTZ time with time zone, B binary(4), VB varbinary(8))";
const std::string firebird4Rows =
    "insert into T values (1, 170141183460469231731687303715884105727, "
    "-1234567890123456789012345678901234.5678, -0, 1E384, "
    "timestamp '2020-03-04 05:06:07.1234 America/Sao_Paulo', time '10:11:12.5 +03:30', "
    "x'01000304', x'ff00')\n^\n"
    "insert into T values (2, -170141183460469231731687303715884105728, "
    "9999999999999999999999999999999999.9999, 'Inf', '-snan', "
    "timestamp '1900-01-01 00:00:00.0001 +14:00', time '23:59:59.9999 Europe/Lisbon', "
    "x'00000000', x'')\n^\n"
    "insert into T (ID, D16, D34, N) values (3, '-NaN', '-Inf', 0.0001)\n^\n"
    "insert into T (ID, D16, D34) values (4, 1.200, '-0E-6176')\n^\n"
    "insert into T (ID) values (5)";
/// The rows as the server writes each value, by an attachment of the test's own.
const std::string firebird4Text =
    "select ID || ' ' || coalesce(cast(I as varchar(50)), '-') || ' ' || "
    "coalesce(cast(N as varchar(50)), '-') || ' ' || coalesce(cast(D16 as varchar(50)), '-') || "
    "' ' || coalesce(cast(D34 as varchar(50)), '-') || ' ' || "
    "coalesce(cast(TZ as varchar(60)), '-') || ' ' || coalesce(cast(TTZ as varchar(60)), '-') || "
    "' ' || coalesce(hex_encode(B), '-') || ' ' || coalesce(hex_encode(VB), '-') "
    "from T order by ID";

TEST(Firebird4Types, EveryTypeCrossesExactlyAndVerifyDigestsIt) {
    DatabasePair pair(firebird4Types, ServerVersion::Firebird4, ServerVersion::Firebird4);
    pair.origin.execute(firebird4Rows);
    const Lines rows = pair.origin.column(firebird4Text);
    ASSERT_EQ(rows.size(), 5u);
    ASSERT_EQ(rows[0], "1 170141183460469231731687303715884105727 "
                       "-1234567890123456789012345678901234.5678 -0 1E+384 "
                       "2020-03-04 05:06:07.1234 America/Sao_Paulo 10:11:12.5000 +03:30 "
                       "01000304 FF00");
    const PrepResult r = pair.run({"migrate", "--rows"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(pair.destination.column(firebird4Text), rows);

    // A value changed to another that a narrower form would not tell apart is a difference:
    // the same instant in another zone, NaN for a signalling NaN, and one more trailing zero.
    for (const char* change :
         {"update T set TZ = TZ at time zone '-03:00' where ID = 1",
          "update T set D34 = '-nan' where ID = 2", "update T set D16 = 1.2000 where ID = 4"}) {
        SCOPED_TRACE(change);
        pair.destination.execute(change);
        const PrepResult v = pair.run({"verify", "--rows"});
        EXPECT_EQ(v.status, 3) << v.out << v.err;
        pair.destination.execute("delete from T");
        pair.destination.execute(firebird4Rows);
        ASSERT_EQ(pair.destination.column(firebird4Text), rows);
    }
}

/// The lines of a plan's table, each without its indent and with " | " between its cells.
Lines cells(const std::string& table) {
    Lines lines;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);)
        lines.push_back(
            std::regex_replace(line.substr(line.find_first_not_of(' ')), std::regex("  +"), " | "));
    return lines;
}

/// The upgrade that widens columns: Firebird 3's types into Firebird 4's wider or zoned ones,
/// converted by the destination server as any other change of type, which plan names with
/// what the server does to the values (the plan read from both catalogues).
TEST(Firebird4Types, Firebird3ColumnsWidenedOnTheDestinationConvertOnTheServer) {
    const std::string ddl3 =
        "create table T (ID integer not null primary key, I integer, N numeric(18,4), "
        "TS timestamp, TM time, D double precision, B bigint, "
        "V varchar(10) character set ISO8859_1, S smallint)";
    const std::string ddl4 =
        "create table T (ID integer not null primary key, I int128, N numeric(38,4), "
        "TS timestamp with time zone, TM time with time zone, D decfloat(34), B integer, "
        "V varchar(20) character set UTF8, S smallint)";
    WorkingDirectory dir;
    const TestDatabase origin(ddl3);
    const TestDatabase destination(ddl4, "UTF8", ServerVersion::Firebird4);
    writeProfiles(dir, origin, destination);
    origin.execute("insert into T values (1, -2147483648, -12345678901234.5678, "
                   "timestamp '2020-03-04 05:06:07.1234', time '10:11:12.5', 0.5, -7, "
                   "'ação', 3)\n^\n"
                   "insert into T (ID) values (2)");
    const PrepResult plan = runVessora(dir.path().string(), {"plan"});
    ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
    const std::string wider = "wider: every value fits";
    const std::string zoned = "gains a time zone: the session's, the destination server's own";
    const std::string other = "narrower or of another kind: a value may be rounded, and one "
                              "that does not fit stops the copy";
    EXPECT_EQ(cells(section(plan.out, "Columns of another type in the destination, whose server "
                                      "converts their values:")),
              (Lines{"TABLE | COLUMN | ORIGIN | DESTINATION | CONVERSION",
                     "T | I | INTEGER | INT128 | " + wider,
                     "T | N | NUMERIC(18,4) | NUMERIC(38,4) | " + wider,
                     "T | TS | TIMESTAMP | TIMESTAMP WITH TIME ZONE | " + zoned,
                     "T | TM | TIME | TIME WITH TIME ZONE | " + zoned,
                     "T | D | DOUBLE PRECISION | DECFLOAT(34) | " + other,
                     "T | B | BIGINT | INTEGER | " + other,
                     "T | V | VARCHAR(10) CHARACTER SET ISO8859_1 | VARCHAR(20) CHARACTER SET "
                     "UTF8 | " +
                         wider}))
        << plan.out;

    const PrepResult r = runVessora(dir.path().string(), {"migrate"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Read in the zone the values were given in (the session's, the server's own).
    EXPECT_EQ(
        destination.column("select ID || ' ' || coalesce(cast(I as varchar(50)), '-') || ' ' || "
                           "coalesce(cast(N as varchar(50)), '-') || ' ' || "
                           "coalesce(cast(cast(TS as timestamp) as varchar(30)), '-') || ' ' || "
                           "coalesce(cast(cast(TM as time) as varchar(30)), '-') || ' ' || "
                           "coalesce(cast(D as varchar(50)), '-') || ' ' || "
                           "coalesce(cast(B as varchar(20)), '-') || ' ' || coalesce(V, '-') || "
                           "' ' || coalesce(cast(S as varchar(5)), '-') from T order by ID"),
        (Lines{"1 -2147483648 -12345678901234.5678 2020-03-04 05:06:07.1234 10:11:12.5000 "
               "0.50000000000000000 -7 ação 3",
               "2 - - - - - - - -"}));
}

/// Parallel jobs over a Firebird 4 origin that another application changes all the while:
/// each change adds a parent with its three children, deletes the oldest parent with its
/// children, and marks itself in a third table, so that the origin after n changes holds the
/// parents n + 1 to parents + n, three children each, and n marks. Every table of the copy
/// read in one snapshot leaves the destination in one such state, whichever n it was; tables
/// read at different moments break the children's foreign key or the counts.
TEST(Firebird4SharedSnapshot, ParallelJobsReadAChangingOriginAtOneMoment) {
    const std::string ddl =
        "create table P (ID integer not null primary key, V varchar(60))\n^\n"
        "create table C (ID integer not null primary key, P_ID integer not null references P, "
        "V varchar(60))\n^\n"
        "create table MARK (ID integer not null primary key)";
    DatabasePair pair(ddl, ServerVersion::Firebird4, ServerVersion::Firebird4);
    constexpr int parents = 4000;
    pair.origin.execute(
        "execute block as declare i integer = 1; begin while (i <= " + std::to_string(parents) +
        ") do begin insert into P values (:i, lpad('', 60, 'p')); "
        "insert into C values (:i * 3, :i, lpad('', 60, 'c')); "
        "insert into C values (:i * 3 + 1, :i, lpad('', 60, 'c')); "
        "insert into C values (:i * 3 + 2, :i, lpad('', 60, 'c')); i = i + 1; end end");

    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::string failure;
    std::thread writer([&] {
        try {
            for (int n = 1; !stop; ++n) {
                const std::string added = std::to_string(parents + n);
                const std::string gone = std::to_string(n);
                HeldTransaction change(pair.origin);
                change.execute("insert into P values (" + added + ", 'new')");
                for (int k = 0; k < 3; ++k)
                    change.execute("insert into C values (" + added + " * 3 + " +
                                   std::to_string(k) + ", " + added + ", 'new')");
                change.execute("delete from C where P_ID = " + gone);
                change.execute("delete from P where ID = " + gone);
                change.execute("insert into MARK values (" + std::to_string(n) + ")");
                change.commit();
                changes = n;
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    while (changes < 3 && failure.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const PrepResult r = pair.run({"copy", "--jobs", "2"});
    const int changesByTheEnd = changes;
    stop = true;
    writer.join();
    ASSERT_EQ(failure, "");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // The state after n changes, n read from the marks the copy brought.
    const Lines marks = pair.destination.column("select count(*) || ' ' || coalesce(max(ID), 0) "
                                                "from MARK");
    const int n = std::stoi(marks.at(0));
    EXPECT_EQ(marks, Lines{std::to_string(n) + " " + std::to_string(n)});
    EXPECT_GE(n, 3);
    EXPECT_GT(changesByTheEnd, n) << "the origin did not change while the copy read it";
    EXPECT_EQ(pair.destination.column("select count(*) || ' ' || min(ID) || ' ' || max(ID) "
                                      "from P"),
              Lines{std::to_string(parents) + " " + std::to_string(n + 1) + " " +
                    std::to_string(parents + n)});
    EXPECT_EQ(pair.destination.column("select count(*) from C"),
              Lines{std::to_string(3 * parents)});
    EXPECT_EQ(pair.destination.column("select count(*) from P where (select count(*) from C "
                                      "where C.P_ID = P.ID) <> 3"),
              Lines{"0"});
}

TEST(Firebird4SameDatabase, CopyIntoItselfIsRefusedBeforeAnyRowMoves) {
    const std::string ddl = "create table T (ID integer not null primary key, V varchar(10))";
    DatabasePair pair(ddl, ServerVersion::Firebird4, ServerVersion::Firebird4);
    pair.origin.execute("insert into T values (1, 'one')");
    pair.dir.write("Connection_Destino.conf", pair.origin.profileText());
    const PrepResult r = pair.run({"copy", "--truncate"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "are the same database")) << r.err;
    EXPECT_EQ(pair.origin.column("select count(*) from T"), Lines{"1"});
}

/// vessora-prep over a destination on each server with the same metadata: the same lines,
/// and the same objects inactive afterwards.
TEST(Firebird4Prep, PreparesAFirebird4DestinationWithTheSameLinesAsAFirebird3One) {
    const std::string ddl = "create table T1 (ID integer not null primary key, A integer)\n^\n"
                            "create index IX_A on T1 (A)\n^\ncreate index \"ix b\" on T1 (A)\n^\n"
                            "create trigger TR_T1 for T1 before insert as begin end\n";
    const TestDatabase origin;
    std::string lines[2];
    int i = 0;
    for (const ServerVersion on : {ServerVersion::Firebird3, ServerVersion::Firebird4}) {
        SCOPED_TRACE(nameOf(on));
        WorkingDirectory dir;
        const TestDatabase destination(ddl, "UTF8", on);
        writeProfiles(dir, origin, destination);
        PrepLaunch launch;
        launch.args = {"-C", dir.path().string()};
        const PrepResult r = runPrep(launch);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(inactiveIndexes(destination), (Lines{"IX_A", "ix b"}));
        EXPECT_EQ(inactiveTriggers(destination), Lines{"TR_T1"});
        lines[i++] = r.out;
    }
    EXPECT_FALSE(lines[0].empty());
    EXPECT_EQ(lines[1], lines[0]);
}

} // namespace
