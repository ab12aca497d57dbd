// Firebird 4's types as the keys of tables copied from a Firebird 4 origin into a Firebird 4
// destination, through whichever client the build loads: in their own form with Firebird 4's,
// as text with Firebird 3's. A copy killed after some commits resumes after the last key it
// committed, which the copy state keeps; an INT128 key splits a table into ranges. The rows are
// compared from the test's own attachments, each value cast to text by the server.

#include "db/AttachRequest.h"
#include "db/Batch.h"
#include "db/Message.h"
#include "support/DatabasePair.h"
#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"
#include "support/Text.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace vessora::test;
namespace db = vessora::db;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

/// Destination DDL that holds a copy into `table` at its `row`th insert until STALL_GO holds a
/// row; STALL_MARK gets one (in a transaction of its own) when it holds.
std::string stallAt(const std::string& table, long row) {
    return "create table STALL_MARK (HELD integer)\n^\ncreate table STALL_GO (X integer)\n^\n"
           "create sequence STALL_ROWS\n^\ncreate trigger STALL for " +
           table + " before insert as declare i bigint = 0; begin if (gen_id(STALL_ROWS, 1) = " +
           std::to_string(row) +
           " and not exists (select * from STALL_GO)) then begin in autonomous transaction do "
           "insert into STALL_MARK values (1); while (i < 200000000 and not exists (select * "
           "from STALL_GO)) do i = i + 1; end end";
}

/// Runs `args` held by a stallAt() trigger and kills it (SIGKILL) while held; returns the
/// state file as it was then.
std::string killWhileHeld(const DatabasePair& p, const Lines& args, const std::string& state) {
    std::atomic<int> pid{0};
    std::atomic<bool> ended{false};
    PrepLaunch launch;
    launch.onStart = [&](int started) { pid = started; };
    PrepResult result;
    std::thread run([&] {
        result = p.run(args, launch);
        ended = true;
    });
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (p.destination.column("select count(*) from STALL_MARK") != Lines{"1"} && !ended &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    const std::string atKill = fileText(p.dir.path() / state);
    if (pid > 0)
        ::kill(pid, SIGKILL);
    run.join();
    p.destination.execute("insert into STALL_GO values (1)");
    EXPECT_EQ(result.status, 128 + SIGKILL) << "not held: " << result.out << result.err;
    return atKill;
}

long rowsOf(const TestDatabase& db, const std::string& table) {
    return std::stol(db.column("select count(*) from " + table).at(0));
}

/// One key type: its DDL, the key of the loop's row :i (0 to keyRows - 1, in no order of the
/// key), and keys at its edges added besides.
struct KeyType {
    const char* name;
    const char* type;
    /// The client's code of the type in its own form.
    unsigned code;
    const char* key;
    Lines edges;
};

constexpr int keyRows = 3000;

/// Every Firebird 4 type besides the key, cycling through its edges: the least and greatest
/// INT128, 38 digits with a scale, signed zeros, infinities, NaNs and the least subnormals of
/// both DECFLOATs, their 16 and 34 digits, times with a region and with an offset, nulls.
const char* const otherColumns = "I int128, N numeric(38,6), D16 decfloat(16), D34 decfloat(34), "
                                 "TZ timestamp with time zone, TTZ time with time zone";
const char* const otherValues =
    "case mod(:i, 4) when 0 then -170141183460469231731687303715884105728 "
    "when 1 then 170141183460469231731687303715884105727 when 2 then null "
    "else :i * 56713727820156410577229101238628035 end, "
    "case mod(:i, 3) when 0 then -99999999999999999999999999999999.999999 when 1 then null "
    "else :i * 0.000001 end, "
    "case mod(:i, 7) when 0 then cast('-0' as decfloat(16)) when 1 then cast('Inf' as "
    "decfloat(16)) when 2 then cast('-sNaN' as decfloat(16)) when 3 then cast('1E-398' as "
    "decfloat(16)) when 4 then cast('NaN' as decfloat(16)) when 5 then null "
    "else cast('1234567890123456' as decfloat(16)) * :i end, "
    "case mod(:i, 7) when 0 then cast('-0' as decfloat(34)) when 1 then cast('-Inf' as "
    "decfloat(34)) when 2 then cast('NaN' as decfloat(34)) when 3 then cast('1E-6176' as "
    "decfloat(34)) when 4 then cast('-sNaN' as decfloat(34)) when 5 then null else "
    "cast('1234567890123456789012345678901234E+6000' as decfloat(34)) * :i end, "
    "case mod(:i, 3) when 0 then dateadd(:i minute to timestamp '2020-03-04 05:06:07.1234 "
    "America/Sao_Paulo') when 1 then timestamp '1900-01-01 00:00:00.0001 +14:00' else null end, "
    "case mod(:i, 3) when 0 then time '10:11:12.5 +03:30' when 1 then time '23:59:59.9999 "
    "America/Sao_Paulo' else null end";

/// Every row of K as the server writes it, in the key's order.
const std::string rowsText =
    "select cast(K as varchar(60)) || ' ' || coalesce(cast(I as varchar(50)), '-') || ' ' || "
    "coalesce(cast(N as varchar(50)), '-') || ' ' || coalesce(cast(D16 as varchar(50)), '-') || "
    "' ' || coalesce(cast(D34 as varchar(50)), '-') || ' ' || "
    "coalesce(cast(TZ as varchar(60)), '-') || ' ' || coalesce(cast(TTZ as varchar(60)), '-') "
    "from K order by K";

std::string keyDdl(const KeyType& k) {
    std::string ddl =
        std::string("create table K (K ") + k.type + " not null primary key, " + otherColumns + ")";
    return ddl;
}

std::string keyRowsSql(const KeyType& k) {
    std::string sql = "execute block as declare i integer = 0; begin while (i < " +
                      std::to_string(keyRows) + ") do begin insert into K values (" + k.key + ", " +
                      otherValues + "); i = i + 1; end end";
    for (const std::string& edge : k.edges)
        sql += "\n^\ninsert into K (K, D34) values (" + edge + ", '-0')";
    return sql;
}

} // namespace

/// Each Firebird 4 type as a table's key: the copy killed after three commits resumes after the
/// last key it committed (kept in the copy state in the key's own form, read back from there),
/// and ends with every row once, each value as the origin has it, which verify then finds equal.
TEST(Firebird4KeyTypes, ACopyKilledAfterItsCommitsResumesAfterItsLastKeyOfEachType) {
    const KeyType cases[] = {
        {"INT128",
         "int128",
         db::fieldType::int128,
         "(:i - 1500) * 113427455640312821154458202477256070",
         {"-170141183460469231731687303715884105728", "170141183460469231731687303715884105727"}},
        {"NUMERIC(38,4)",
         "numeric(38,4)",
         db::fieldType::int128,
         "(:i - 1500) * 6666666666666666666666666666666.6666",
         {"9999999999999999999999999999999999.9999", "-9999999999999999999999999999999999.9999"}},
        {"DECFLOAT(16)",
         "decfloat(16)",
         db::fieldType::decFloat16,
         "(:i - 1500) * cast('1.234567890123456E+380' as decfloat(16))",
         {"'1E-398'", "'-1E-398'", "'-9.999999999999999E+384'", "'9.999999999999999E+384'"}},
        {"DECFLOAT(34)",
         "decfloat(34)",
         db::fieldType::decFloat34,
         "(:i - 1500) * cast('1.234567890123456789012345678901234E+6100' as decfloat(34))",
         {"'1E-6176'", "'-1E-6176'", "'-9.999999999999999999999999999999999E+6144'",
          "'9.999999999999999999999999999999999E+6144'"}},
        {"TIMESTAMP WITH TIME ZONE",
         "timestamp with time zone",
         db::fieldType::timestampWithZone,
         "dateadd(:i * 37 minute to timestamp '2020-03-04 05:06:07.1234 America/Sao_Paulo') at "
         "time zone (case mod(:i, 3) when 0 then 'America/Sao_Paulo' when 1 then '+05:30' else "
         "'Europe/Lisbon' end)",
         {"timestamp '0001-01-01 12:00:00.0000 -10:00'",
          "timestamp '9999-12-31 23:59:59.9999 UTC'"}},
        {"TIME WITH TIME ZONE",
         "time with time zone",
         db::fieldType::timeWithZone,
         "dateadd(:i * 17 second to time '00:00:00.0001 +14:00') at time zone (case mod(:i, 3) "
         "when 0 then '-03:00' when 1 then '+03:30' else 'America/Sao_Paulo' end)",
         {"time '23:59:59.9999 UTC'", "time '12:00:00.5000 Asia/Kolkata'"}},
    };
    for (const KeyType& k : cases) {
        SCOPED_TRACE(k.name);
        DatabasePair pair(keyDdl(k), ServerVersion::Firebird4, ServerVersion::Firebird4);
        pair.origin.execute(keyRowsSql(k));
        pair.destination.execute(stallAt("K", 1537));
        const Lines rows = pair.origin.column(rowsText);
        ASSERT_EQ(rows.size(), keyRows + k.edges.size());

        const Lines args = {"copy", "--jobs", "1", "--with-triggers", "--commit-every", "500"};
        const std::string atKill = killWhileHeld(pair, args, "vessora-copy.state");
        ASSERT_EQ(rowsOf(pair.destination, "K"), 1500);
        // The point kept the key as the client gave it: in its own form through a Firebird 4
        // client, as text (VARCHAR) through a Firebird 3 one.
        const unsigned form =
            db::readsFirebird4Types(db::clientVersion()) ? k.code : db::fieldType::varying;
        EXPECT_TRUE(has(atKill, "committed-point 1500 " + std::to_string(form) + ".")) << atKill;
        const PrepResult resumed = pair.run(args);
        ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
        EXPECT_EQ(pair.destination.column(rowsText), rows);

        const PrepResult v = pair.run({"verify", "--rows"});
        EXPECT_EQ(v.status, 0) << v.out << v.err;
        // A value that a narrower form would take for the same is a difference verify finds
        // (on an edge's row, whose D34 is -0: a comparison with the column's signalling NaNs
        // would trap).
        pair.destination.execute("update K set D34 = 0 where K = " + k.edges.front());
        const PrepResult changed = pair.run({"verify", "--rows"});
        EXPECT_EQ(changed.status, 3) << changed.out << changed.err;
    }
}

namespace {

constexpr long bigRows = 20000;

/// BIG's keys: within BIGINT's for most rows, every thousandth far beyond it on either side,
/// and the least and the greatest INT128.
const std::string bigRowsSql =
    "execute block as declare i integer = 1; begin while (i <= " + std::to_string(bigRows) +
    ") do begin insert into BIG values (case when mod(:i, 1000) = 7 then (:i - 10000) * "
    "17014118346046923173168730371588410 else (:i - 10000) * 461168601842738 end, 'v' || "
    "mod(:i * 7, 1013)); i = i + 1; end end\n^\n"
    "insert into BIG values (-170141183460469231731687303715884105728, 'least')\n^\n"
    "insert into BIG values (170141183460469231731687303715884105727, 'greatest')";

/// Every row of BIG as one line: equal on both sides when each row arrived once, as it was.
const std::string bigDigest =
    "select count(*) || ':' || count(distinct ID) || ':' || min(ID) || ':' || max(ID) || ':' || "
    "sum(mod(hash(cast(ID as varchar(50)) || V), 1000003)) from BIG";

/// The copy state's range lines.
Lines rangeLines(const std::string& state) {
    Lines found;
    std::size_t at = 0;
    while (at < state.size()) {
        const std::size_t end = std::min(state.find('\n', at), state.size());
        const std::string line = state.substr(at, end - at);
        if (line.rfind("range ", 0) == 0 || line.rfind("range-done ", 0) == 0)
            found.push_back(line);
        at = end + 1;
    }
    return found;
}

} // namespace

/// A large table of an INT128 key is split into ranges, cut within BIGINT's values: its keys
/// beyond them, the least and the greatest INT128 among them, fall into the first and the last
/// range. Killed while its jobs write, the copy resumes each range and ends with every row once.
TEST(Firebird4KeyTypes, AnInt128KeySplitsATableIntoRangesThatResumeAfterAKill) {
    const std::string ddl = "create table BIG (ID int128 not null primary key, V varchar(20))";
    DatabasePair pair(ddl, ServerVersion::Firebird4, ServerVersion::Firebird4);
    pair.origin.execute(bigRowsSql);
    pair.destination.execute(stallAt("BIG", 7500));
    const Lines args = {"copy", "--jobs",         "3",   "--with-triggers", "--range-rows",
                        "1000", "--commit-every", "1000"};
    const std::string atKill = killWhileHeld(pair, args, "vessora-copy.state");
    const Lines ranges = rangeLines(atKill);
    ASSERT_EQ(ranges.size(), 3u) << atKill;
    for (const std::string& line : ranges)
        EXPECT_TRUE(has(line, " int128 ")) << line;
    EXPECT_LT(rowsOf(pair.destination, "BIG"), bigRows);

    const PrepResult r = pair.run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(pair.destination.column(bigDigest), pair.origin.column(bigDigest));
    EXPECT_EQ(rowsOf(pair.destination, "BIG"), bigRows + 2);
    EXPECT_TRUE(rangeLines(fileText(pair.dir.path() / "vessora-copy.state")).empty());
    const PrepResult v = pair.run({"verify", "--rows"});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
}

/// A row the destination refuses is named by its key, written as a literal of its type that
/// the DBA can paste into a query of the origin: a zoned time as a quoted text with its zone,
/// a DECFLOAT's infinity quoted, an INT128 as its digits (quoted too through a Firebird 3
/// client, which has it as text). The rows before it stay committed.
TEST(Firebird4KeyTypes, ARefusedRowIsNamedByItsKeyWrittenAsALiteralOfItsType) {
    const bool native = db::readsFirebird4Types(db::clientVersion());
    struct Case {
        const char* type;
        const char* first;
        const char* refused;
        std::string named;
    };
    const Case cases[] = {
        {"timestamp with time zone", "timestamp '2020-03-04 05:06:07.1234 +03:00'",
         "timestamp '2020-03-04 05:06:07.1234 America/Sao_Paulo'",
         "'2020-03-04 05:06:07.1234 America/Sao_Paulo'"},
        {"time with time zone", "time '01:02:03.4 -05:00'", "time '10:11:12.5000 +03:30'",
         "'10:11:12.5000 +03:30'"},
        {"decfloat(34)", "-1", "'Infinity'", "'Infinity'"},
        {"int128", "0", "170141183460469231731687303715884105727",
         native ? "170141183460469231731687303715884105727"
                : "'170141183460469231731687303715884105727'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        WorkingDirectory dir;
        const TestDatabase origin(std::string("create table K (K ") + c.type +
                                      " not null primary key, V varchar(20))",
                                  "UTF8", ServerVersion::Firebird4);
        const TestDatabase destination(std::string("create table K (K ") + c.type +
                                           " not null primary key, V varchar(3))",
                                       "UTF8", ServerVersion::Firebird4);
        writeProfiles(dir, origin, destination);
        origin.execute(std::string("insert into K values (") + c.first + ", 'ok')\n^\n" +
                       "insert into K values (" + c.refused + ", 'far too long')");
        const PrepResult r =
            runVessora(dir.path().string(), {"copy", "--jobs", "1", "--commit-every", "1"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "The copy stopped at table \"K\", column \"V\", the row with key "
                               "K = " +
                                   c.named + ": "))
            << r.err;
        EXPECT_EQ(destination.column("select V from K"), Lines{"ok"});
    }
}

/// Firebird 4's types into a Firebird 3 destination, which knows none of them, and into
/// another type on a Firebird 4 one: read as text on the origin whatever the client, each
/// value converted by the destination's server from its text, the INT128 key's too; a resume
/// after a kill goes on after that key. The other columns keep the origin's values.
TEST(Firebird4KeyTypes, Firebird4TypesIntoOtherTypesConvertFromTheirTextOnTheDestination) {
    const std::string originDdl =
        "create table T (ID int128 not null primary key, N numeric(38,4), D decfloat(34), "
        "E decfloat(16), TZ timestamp with time zone, V varchar(10))";
    const std::string otherDdl =
        "create table T (ID bigint not null primary key, N numeric(18,4), D double precision, "
        "E varchar(30), TZ varchar(60), V varchar(10))";
    const std::string fill =
        "execute block as declare i integer = 0; begin while (i < 2000) do begin insert into T "
        "values ((:i - 1000) * 4611686018427387, :i * 1234567.8912 - 99999999.5, "
        "cast(:i as decfloat(34)) / 8, case mod(:i, 3) when 0 then cast('-0' as decfloat(16)) "
        "when 1 then cast('Inf' as decfloat(16)) else cast(:i as decfloat(16)) / 4 end, "
        "dateadd(:i hour to timestamp '2020-03-04 05:06:07.1234 America/Sao_Paulo'), 'v' || "
        ":i); i = i + 1; end end";
    const std::string text =
        "select cast(ID as varchar(30)) || ' ' || cast(N as varchar(30)) || ' ' || "
        "cast(cast(D as double precision) as varchar(30)) || ' ' || cast(E as varchar(30)) || "
        "' ' || cast(TZ as varchar(60)) || ' ' || V from T order by ID";
    for (const ServerVersion on : {ServerVersion::Firebird3, ServerVersion::Firebird4}) {
        SCOPED_TRACE(on == ServerVersion::Firebird3 ? "into Firebird 3" : "into Firebird 4");
        DatabasePair pair(originDdl, ServerVersion::Firebird4, ServerVersion::Firebird4);
        // The pair's destination stays unused: this one is on the server of the case.
        const TestDatabase destination(otherDdl + "\n^\n" + stallAt("T", 1137), "UTF8", on);
        writeProfiles(pair.dir, pair.origin, destination);
        pair.origin.execute(fill);
        const Lines args = {"copy", "--jobs", "1", "--with-triggers", "--commit-every", "500"};
        std::atomic<int> pid{0};
        PrepLaunch launch;
        launch.onStart = [&](int started) { pid = started; };
        PrepResult killed;
        std::thread run([&] { killed = pair.run(args, launch); });
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (destination.column("select count(*) from STALL_MARK") != Lines{"1"} &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        if (pid > 0)
            ::kill(pid, SIGKILL);
        run.join();
        destination.execute("insert into STALL_GO values (1)");
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
        ASSERT_EQ(rowsOf(destination, "T"), 1000);

        const PrepResult r = pair.run(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(destination.column(text), pair.origin.column(text));
    }
}
