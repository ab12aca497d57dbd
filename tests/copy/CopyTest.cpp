// vessora copy against the private server: values of every type cross unchanged, tables go in
// foreign-key order, and a copy stopped anywhere resumes to exactly the origin's rows, as the
// two databases show from attachments of the test's own.

#include "ExpectedWritePath.h"
#include "db/InlineBlob.h"
#include "support/DatabasePair.h"
#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"
#include "support/Text.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

using Pair = DatabasePair;

const char* allTypes =
    R"(create table ALLTYPES (ID integer not null primary key, SI smallint, I integer, BI bigint,
  N1 numeric(4,1), N2 numeric(9,2), N3 numeric(18,4), DC decimal(18,9), F float, D double precision,
  B boolean, DT date, TM time, TS timestamp, CH char(5), VC varchar(20) character set utf8,
  VW varchar(20) character set win1252, OC varchar(300) character set octets,
  CO char(4) character set octets, TB blob sub_type text character set utf8,
  TW blob sub_type text character set win1252, BB blob sub_type binary)
)";

/// Every column of a row as text the server makes, blobs by their length and hash, so that any
/// changed byte shows.
const std::string rowText = [] {
    std::string sql = "select ID";
    for (const char* c : {"SI", "I", "BI", "N1", "N2", "N3", "DC", "F", "D", "B", "DT", "TM", "TS"})
        sql += std::string(" || '|' || coalesce(cast(") + c + " as varchar(60)), 'N')";
    for (const char* c : {"CH", "VC", "VW"})
        sql += std::string(" || '|' || coalesce('[' || ") + c + " || ']', 'N')";
    for (const char* c : {"OC", "CO", "TB", "TW", "BB"})
        sql += std::string(" || '|' || coalesce(octet_length(") + c + ") || ':' || hash(" + c +
               "), 'N')";
    return sql + " from ALLTYPES order by ID";
}();

const char* allTypesRows = R"(execute block as
declare bytes varchar(256) character set octets = '';
declare i integer = 0;
declare piece varchar(32000) character set octets = '';
begin
  while (i < 256) do begin bytes = bytes || ascii_char(i); i = i + 1; end
  insert into ALLTYPES values (1, 32767, 2147483647, 9223372036854775807, 999.9, 9999999.99,
    99999999999999.9999, 999999999.999999999, 3.40282e38, 1.7976931348623157e308, true,
    '9999-12-31', '23:59:59.9999', '9999-12-31 23:59:59.9999', 'ab', 'ção ü € 日本',
    'açã€Šœ', :bytes, x'00FF0A0D', 'texto ção ü €', 'blob €Šœ', :bytes);
  insert into ALLTYPES values (2, -32768, -2147483648, -9223372036854775807 - 1, -999.9, -9999999.99,
    -99999999999999.9999, -999999999.999999999, -3.40282e38, -1.7976931348623157e308, false,
    '0001-01-01', '00:00:00', '0001-01-01 00:00:00', '', '', '', '', x'00000000', '', '', '');
  insert into ALLTYPES values (3, 0, 0, 0, 0, 0.01, 0.0001, 0.000000001, 1.17549e-38,
    1e-300, null, '2026-12-16', '12:34:56.7891', '2026-12-16 12:34:56.7891',
    ' x  ', ' lead', 'trail ', x'20', x'20202020', ' ', ' ', x'00');
  insert into ALLTYPES (ID) values (4);
  i = 0;
  while (i < 125) do begin piece = piece || bytes; i = i + 1; end
  -- LIST appends to one blob; concatenating blobs would copy the growing blob each time.
  insert into ALLTYPES (ID, BB, TB)
    select 5, list(:piece, ''), 'one row with a blob of 11 MB'
    from (select first 350 1 as ONE from rdb$types a cross join rdb$types b);
end)";

TEST(Copy, EveryTypeCrossesUnchangedAndBlobsOfAnySize) {
    Pair p(allTypes);
    p.origin.execute(allTypesRows);
    const Lines origin = p.origin.column(rowText);
    ASSERT_EQ(origin.size(), 5u);
    ASSERT_NE(origin[4].find("|11200000:"), std::string::npos) << origin[4];

    const PrepResult r = copyRun(p.dir, {"--jobs", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.destination.column(rowText), origin);
    EXPECT_NE(r.out.find("ALLTYPES: 5 rows in "), std::string::npos) << r.out;
    // The batch interface into a Firebird 4 destination, where this build's headers have it;
    // EXECUTE BLOCK everywhere else. Said first on standard error: standard output keeps its
    // line per table for the scripts that read it.
    EXPECT_EQ(r.err.rfind(copiesThroughBatch() ? "Write path: batch interface (client "
                                               : "Write path: EXECUTE BLOCK (client ",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.out.find("Write path"), std::string::npos) << r.out;
}

/// The most memory process `pid` has held resident so far (VmHWM), in bytes; 0 once it is gone.
long peakResident(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    return 0;
}

/// Runs `vessora copy args...` and watches its resident memory from outside while it runs.
/// Returns its highest mark.
long copyPeak(const Pair& p, Lines args) {
    std::atomic<int> pid{0};
    std::atomic<bool> ended{false};
    PrepLaunch launch;
    launch.onStart = [&](int started) { pid = started; };
    // A sanitizer's allocator holds freed memory back for a while; here it must not.
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.setEnv = {std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                     "quarantine_size_mb=0"};
    long peak = 0;
    std::thread watch([&] {
        while (!ended) {
            if (pid > 0)
                peak = std::max(peak, peakResident(pid));
            std::this_thread::sleep_for(5ms);
        }
    });
    const PrepResult r = copyRun(p.dir, std::move(args), launch);
    ended = true;
    watch.join();
    EXPECT_EQ(r.status, 0) << r.err;
    return peak;
}

TEST(Copy, ABlobMuchLargerThanTheReadAheadBoundCrossesWholeInBoundedMemory) {
    // A blob of 64 MB, eight times what a job reads ahead at most, among rows with small
    // blobs: it goes through in chunks, and the copy's memory does not grow with it.
    Pair p("create table BIG (ID integer not null primary key, BB blob sub_type binary)\n^\n"
           "create table SMALL (ID integer not null primary key, BB blob sub_type binary)");
    p.origin.execute(R"(execute block as
declare piece varchar(32000) character set octets = '';
declare i integer = 0;
begin
  while (i < 32000) do begin piece = piece || ascii_char(mod(i * 7, 256)); i = i + 1; end
  insert into BIG (ID, BB)
    select 1, list(:piece, '') from (select first 2000 1 as ONE from rdb$types a cross join rdb$types b);
  i = 2;
  while (i < 300) do begin
    insert into BIG values (:i, left(:piece, :i * 100));
    insert into SMALL values (:i, left(:piece, :i * 100));
    i = i + 1;
  end
end)");
    const std::string rows = "select ID || ':' || coalesce(octet_length(BB) || ':' || hash(BB), "
                             "'N') from BIG order by ID";
    ASSERT_EQ(p.origin.column(rows).at(0).rfind("1:64000000:", 0), 0u);

    const long small = copyPeak(p, {"--jobs", "1", "--tables", "SMALL"});
    const long big = copyPeak(p, {"--jobs", "1", "--tables", "BIG"});
    EXPECT_EQ(p.destination.column(rows), p.origin.column(rows));
    EXPECT_GT(small, 0);
    EXPECT_LT(big - small, 24L << 20)
        << "peak with the 64 MB blob " << big << ", without " << small;
}

/// Turns forced writes off on `db` with gfix: for a test that writes some hundreds of MB and
/// looks at something other than the disk.
void writeWithoutFlushing(const TestDatabase& db) {
    PrepLaunch launch;
    launch.wrapper = {"env", "ISC_USER=SYSDBA", "ISC_PASSWORD=" + server().password};
    launch.program = "gfix";
    launch.args = {"-write", "async", db.connectionString()};
    const PrepResult r = runPrep(launch);
    ASSERT_EQ(r.status, 0) << "gfix -write async: " << r.err;
}

TEST(Copy, RowsOfBlobsJustUnderTheChunkSizeAreReadAheadInBoundedMemory) {
    // Blobs under 1 MiB travel whole beside their row: 300 rows of some 900 KB each would make
    // a block of some 230 MB if only its rows bounded it. The copy's peak stays near that of a
    // copy of as many rows with small blobs.
    Pair p("create table WIDE (ID integer not null primary key, BB blob sub_type binary)\n^\n"
           "create table SMALL (ID integer not null primary key, BB blob sub_type binary)");
    writeWithoutFlushing(p.origin);
    writeWithoutFlushing(p.destination);
    p.origin.execute(R"(execute block as
declare piece varchar(32000) character set octets = '';
declare i integer = 0;
begin
  while (i < 32000) do begin piece = piece || ascii_char(mod(i * 13, 256)); i = i + 1; end
  i = 1;
  while (i <= 300) do begin
    insert into WIDE (ID, BB) select :i, list(ascii_char(mod(:i, 256)) || :piece, '')
      from (select first 28 1 as ONE from rdb$types);
    insert into SMALL values (:i, left(:piece, 1000 + :i));
    i = i + 1;
  end
end)");
    const std::string rows = "select ID || ':' || octet_length(BB) || ':' || hash(BB) from WIDE "
                             "order by ID";
    ASSERT_EQ(p.origin.column("select count(*) from WIDE where octet_length(BB) = 896028"),
              Lines{"300"});

    const long small = copyPeak(p, {"--jobs", "1", "--tables", "SMALL"});
    const long wide = copyPeak(p, {"--jobs", "1", "--tables", "WIDE"});
    EXPECT_EQ(p.destination.column(rows), p.origin.column(rows));
    EXPECT_GT(small, 0);
    EXPECT_LT(wide - small, 40L << 20)
        << "peak with 900 KB blobs " << wide << ", with small ones " << small;
}

TEST(Copy, TwoLargeBlobsOfARowArriveEachInItsOwnColumn) {
    // Both blobs of a row over 1 MiB go ahead of it in chunks, and each must come back to its
    // own column: a photo and a document of other lengths and contents in every row, beside
    // rows where one of them is small or null.
    Pair p("create table DOC (ID integer not null primary key, PHOTO blob sub_type binary, "
           "PAPER blob sub_type binary)");
    writeWithoutFlushing(p.origin);
    writeWithoutFlushing(p.destination);
    p.origin.execute(R"(execute block as
declare piece varchar(32000) character set octets = '';
declare i integer = 0;
begin
  while (i < 32000) do begin piece = piece || ascii_char(mod(i * 7, 256)); i = i + 1; end
  i = 1;
  while (i <= 8) do begin
    insert into DOC (ID, PHOTO) select :i, list(ascii_char(:i) || :piece, '')
      from (select first (40 + :i) 1 as ONE from rdb$types);
    update DOC set PAPER = (select list(ascii_char(100 + :i) || :piece, '')
      from (select first (70 + :i) 1 as ONE from rdb$types)) where ID = :i;
    i = i + 1;
  end
  update DOC set PHOTO = null where ID = 7;
  update DOC set PAPER = x'0102' where ID = 8;
end)");
    const std::string rows = "select ID || ' photo ' || coalesce(octet_length(PHOTO) || ':' || "
                             "hash(PHOTO), 'N') || ' paper ' || coalesce(octet_length(PAPER) || "
                             "':' || hash(PAPER), 'N') from DOC order by ID";
    const Lines origin = p.origin.column(rows);
    ASSERT_EQ(origin.size(), 8u);
    ASSERT_TRUE(has(origin[0], "photo 1312041:")) << origin[0];
    ASSERT_TRUE(has(origin[0], "paper 2272071:")) << origin[0];

    for (const char* path : {"block", "row"}) {
        SCOPED_TRACE(path);
        const PrepResult r = copyRun(p.dir, {"--truncate", "--write-path", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(p.destination.column(rows), origin);
    }
}

TEST(Copy, BothWritePathsCarryTheSameValues) {
    Pair p(allTypes);
    p.origin.execute(allTypesRows);
    const PrepResult r = copyRun(p.dir, {"--write-path", "row"});
    ASSERT_EQ(r.status, 0) << r.err;
    p.expectEqual(rowText);
}

TEST(Copy, TextChangesCharacterSetWhereTheSidesDiffer) {
    // The server converts a value, blobs included, from the origin column's character set that
    // the copy's messages declare. The same text on both sides, as UTF8 attachments read it.
    Pair p("create table T (ID integer not null primary key, V varchar(20) character set win1252, "
           "B blob sub_type text character set win1252)",
           "create table T (ID integer not null primary key, V varchar(20) character set utf8, "
           "B blob sub_type text character set utf8)");
    p.origin.execute("insert into T values (1, 'ação €Š', 'blob ção ü')\n^\n"
                     "insert into T values (2, '', '')\n^\ninsert into T values (3, null, null)");
    const PrepResult r = copyRun(p.dir, {});
    ASSERT_EQ(r.status, 0) << r.err;
    p.expectEqual("select ID || ':' || coalesce(V, 'N') || ':' || coalesce(B, 'N') from T "
                  "order by ID");
    // Three letters of two bytes each in UTF-8, one in WIN1252.
    EXPECT_EQ(p.destination.column("select octet_length(B) from T where ID = 1"), Lines{"13"});
}

TEST(Copy, SmallBlobsInlineAndLargerOnesBySegmentsCrossUnchangedInAnyMix) {
    // Blobs of up to the inline size travel in the row, larger ones by segments. Rows of both
    // kinds and with none interleave over many blocks, sizes meet the limit on either side (in
    // bytes, whatever the characters), and a bad value among them is still found row by row.
    const auto table = [](const char* name) {
        return std::string("create table T (ID integer not null primary key, NAME ") + name +
               ", A blob sub_type text character set utf8, B blob sub_type binary)";
    };
    Pair p(table("varchar(20)"), table("varchar(5)"));
    const std::string n = std::to_string(vessora::db::inlineBlobBytes);
    p.origin.execute(
        "execute block as declare i integer = 1; declare n integer = " + n +
        "; begin while (i <= 600) do begin "
        "insert into T values (:i, 'n' || :i, "
        "  case mod(:i, 8) when 0 then null when 1 then '' when 2 then 'ção € 日本' "
        "    when 3 then rpad('', :n, 'x') when 4 then rpad('', :n + 1, 'x') "
        "    when 5 then rpad('', :n / 2, 'ã') when 6 then rpad('ü', :n / 2 + 1, 'ã') "
        "    else rpad('', 3 * :n, 'çé') end, "
        "  case mod(:i, 5) when 0 then null when 1 then x'00FF' "
        "    when 2 then rpad(x'00', :n, x'FE') when 3 then rpad(x'FF', :n + 1, x'00') "
        "    else null end); "
        "i = i + 1; end "
        "update T set NAME = 'far too long' where ID = 437; end");
    const std::string rows = "select ID || ':' || NAME || ':' || coalesce(octet_length(A) || "
                             "'/' || hash(A), 'N') || ':' || coalesce(octet_length(B) || '/' || "
                             "hash(B), 'N') from T order by ID";
    // Blobs at the limit in both columns of a row (those past it come next in each cycle).
    EXPECT_EQ(p.origin.column("select count(*) from T where octet_length(A) = " + n +
                              " and octet_length(B) = " + n),
              Lines{"30"});

    const PrepResult r = copyRun(p.dir, {"--commit-every", "50"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The copy stopped at table \"T\", column \"NAME\", the row with key ID = "
                         "437: "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(p.destination.column("select count(*) || ':' || max(ID) from T"), Lines{"436:436"});

    p.origin.execute("update T set NAME = 'short' where ID = 437");
    const PrepResult again = copyRun(p.dir, {"--commit-every", "50"});
    ASSERT_EQ(again.status, 0) << again.err;
    p.expectEqual(rows);
}

TEST(Copy, ValuesThatFillTheirWholeColumnCrossWhole) {
    // 1001 rows: full blocks and a last, partial one, which goes through a statement of its own.
    Pair p("create table T (ID integer not null primary key, O varchar(4) character set octets, "
           "C char(4) character set octets, V varchar(3) character set utf8)");
    p.origin.execute("execute block as declare i integer = 1; begin while (i <= 1001) do begin "
                     "insert into T values (:i, x'61626364', x'65666768', 'ção'); i = i + 1; end "
                     "end");
    const PrepResult r = copyRun(p.dir, {"--commit-every", "300"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.destination.column("select count(*) from T where O = x'61626364' and "
                                   "C = x'65666768' and V = 'ção'"),
              Lines{"1001"});
}

/// A chain, a diamond, a self-reference and a two-table cycle with a nullable column: every
/// foreign key is active during the load, so any table out of order fails the copy.
const char* graphDdl = R"(create table A (ID integer not null primary key)
^
create table B (ID integer not null primary key, A_ID integer not null references A)
^
create table C (ID integer not null primary key, B_ID integer not null references B)
^
create table D (ID integer not null primary key)
^
create table E (ID integer not null primary key, D_ID integer not null references D)
^
create table F (ID integer not null primary key, D_ID integer not null references D)
^
create table G (ID integer not null primary key, E_ID integer not null references E, F_ID integer not null references F)
^
create table S (ID integer not null primary key, PARENT integer references S)
^
create table X (ID integer not null primary key, Y_ID integer)
^
create table Y (ID integer not null primary key, X_ID integer not null references X)
^
alter table X add constraint FK_X_Y foreign key (Y_ID) references Y
)";

const char* graphRows = R"(execute block as declare i integer = 1; begin
  while (i <= 300) do begin
    insert into A values (:i); insert into B values (:i, :i); insert into C values (:i, :i);
    insert into D values (:i); insert into E values (:i, :i); insert into F values (:i, :i);
    insert into G values (:i, :i, :i);
    insert into S values (:i, null);
    insert into X values (:i, null); insert into Y values (:i, :i);
    i = i + 1;
  end
  update S set PARENT = ID + 1 where ID < 300;
  update S set PARENT = 1 where ID = 300;
  update X set Y_ID = 301 - ID;
end)";

TEST(Copy, ForeignKeysInOrderWithCyclesBrokenByASecondPass) {
    Pair p(graphDdl);
    p.origin.execute(graphRows);
    for (const char* jobs : {"1", "3"}) {
        const PrepResult r = copyRun(p.dir, {"--jobs", jobs, "--commit-every", "70", "--truncate"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* t : {"A", "B", "C", "D", "E", "F", "G"})
            p.expectEqual(std::string("select ID from ") + t + " order by ID");
        p.expectEqual("select ID || ':' || coalesce(PARENT, 'N') from S order by ID");
        p.expectEqual("select ID || ':' || coalesce(Y_ID, 'N') from X order by ID");
        p.expectEqual("select ID || ':' || X_ID from Y order by ID");
        EXPECT_NE(r.out.find("S: references set (PARENT)"), std::string::npos) << r.out;
    }
}

TEST(Copy, TheSecondPassSetsEveryRowThatHoldsEitherOfTwoDeferredColumns) {
    // Two nullable self-references, set by the second pass: rows that hold only the first,
    // only the second, both or neither, across several commits.
    Pair p("create table NODE (ID integer not null primary key, UP_ID integer references NODE, "
           "NEXT_ID integer references NODE)");
    p.origin.execute(R"(execute block as declare i integer = 1; begin
  while (i <= 40) do begin insert into NODE (ID) values (:i); i = i + 1; end
  update NODE set UP_ID = mod(ID, 40) + 1 where mod(ID, 4) in (1, 3);
  update NODE set NEXT_ID = mod(ID + 6, 40) + 1 where mod(ID, 4) in (2, 3);
end)");
    const std::string rows = "select ID || ':' || coalesce(UP_ID, 'N') || ':' || "
                             "coalesce(NEXT_ID, 'N') from NODE order by ID";
    ASSERT_EQ(p.origin.column("select count(UP_ID) || ' ' || count(NEXT_ID) from NODE"),
              Lines{"20 20"});
    const PrepResult r = copyRun(p.dir, {"--commit-every", "7"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "NODE: references set (")) << r.out;
    EXPECT_EQ(p.destination.column(rows), p.origin.column(rows));
}

TEST(Copy, CycleWithoutANullableColumnIsRefusedBeforeAnyRowMoves) {
    const std::string ddl =
        R"(create table P (ID integer not null primary key, Q_ID integer not null)
^
create table Q (ID integer not null primary key, P_ID integer not null references P)
^
alter table P add constraint FK_P_Q foreign key (Q_ID) references Q
^
create table T (ID integer not null primary key, A integer)
^
create trigger T_BI for T before insert as begin end
)";
    Pair p(ddl);
    p.origin.execute("insert into T values (1, 1)");
    p.destination.execute("insert into T values (9, 9)");
    const PrepResult r = copyRun(p.dir, {});
    EXPECT_EQ(r.status, 1);
    // Every reason at once.
    EXPECT_NE(r.err.find("Tables P, Q: their foreign keys form a cycle with no nullable column"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Triggers of these tables are active, and would fire for every row: T "
                         "(T_BI)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("These destination tables already hold rows: T."), std::string::npos)
        << r.err;
    EXPECT_EQ(p.destination.column("select ID from T"), Lines{"9"});
}

TEST(Copy, ColumnsMatchByNameAndGeneratorsFollowTheOrigin) {
    const std::string origin =
        R"(create table T (ID integer generated by default as identity primary key, A varchar(10), ONLY_ORIGIN integer, C computed by (ID * 2))
^
create sequence SEQ_A
^
create sequence SEQ_ORIGIN_ONLY
)";
    const std::string destination =
        R"(create table T (ID integer generated by default as identity primary key, ONLY_DEST integer default 7, A varchar(10), C computed by (ID * 3))
^
create sequence SEQ_A
)";
    Pair p(origin, destination);
    p.origin.execute("insert into T (A, ONLY_ORIGIN) values ('x', 1)\n^\n"
                     "insert into T (A, ONLY_ORIGIN) values ('y', 2)\n^\n"
                     "insert into T (ID, A) values (40, 'z')\n^\n"
                     "alter sequence SEQ_A restart with 1234");
    const PrepResult r = copyRun(p.dir, {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.destination.column("select ID || ':' || A || ':' || ONLY_DEST || ':' || C from T "
                                   "order by ID"),
              (Lines{"1:x:7:3", "2:y:7:6", "40:z:7:120"}));
    // The destination's sequence stands where the origin's does: at 1234 on Firebird 3, one
    // increment below it on Firebird 4, whose RESTART WITH names the next value.
    const Lines current = p.origin.column("select gen_id(SEQ_A, 0) from rdb$database");
    EXPECT_EQ(current, Lines{mainServer() == ServerVersion::Firebird4 ? "1233" : "1234"});
    EXPECT_EQ(p.destination.column("select gen_id(SEQ_A, 0) from rdb$database"), current);
    // The next identity value is the one the origin would give.
    p.origin.execute("insert into T (A) values ('n')");
    p.destination.execute("insert into T (A) values ('n')");
    p.expectEqual("select max(ID) from T");
}

TEST(Copy, ABadValueNamesTableColumnAndKeyAndResumesOnceMended) {
    Pair p("create table T (ID integer not null primary key, NAME varchar(20))",
           "create table T (ID integer not null primary key, NAME varchar(5))");
    p.origin.execute("execute block as declare i integer = 1; begin while (i <= 50) do begin "
                     "insert into T values (:i, 'n' || :i); i = i + 1; end "
                     "update T set NAME = 'far too long' where ID = 37; end");
    const PrepResult r = copyRun(p.dir, {"--commit-every", "10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The copy stopped at table \"T\", column \"NAME\", the row with key ID = "
                         "37: [FireDAC][Phys][FB]"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("string right truncation"), std::string::npos) << r.err;
    // The rows before it are committed; none after it.
    EXPECT_EQ(p.destination.column("select count(*) || ':' || max(ID) from T"), Lines{"36:36"});

    p.origin.execute("update T set NAME = 'short' where ID = 37");
    const PrepResult again = copyRun(p.dir, {"--commit-every", "10"});
    ASSERT_EQ(again.status, 0) << again.err;
    p.expectEqual("select ID || ':' || NAME from T order by ID");
}

TEST(Copy, ARowRefusedAmongThousandsSentAtOnceIsNamedAndEveryRowBeforeItCommitted) {
    // Thousands of rows travel in one round trip, and the server stops at the one it refuses:
    // the row named is that one, every row before it is committed, none after it, wherever it
    // falls among the rows sent together and the commits.
    struct Refusal {
        const char* where;
        int every;
        int bad;
    };
    const Refusal cases[] = {
        {"in the second send of a commit interval", 20000, 7777},
        {"the first row of a send", 20000, 5001},
        {"after commits, in a send that a commit cut short", 3000, 10001},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.where);
        Pair p("create table T (ID integer not null primary key, NAME varchar(20))",
               "create table T (ID integer not null primary key, NAME varchar(5))");
        p.origin.execute("execute block as declare i integer = 1; begin while (i <= 12000) do "
                         "begin insert into T values (:i, 'n' || mod(:i, 1000)); i = i + 1; end "
                         "update T set NAME = 'far too long' where ID = " +
                         std::to_string(c.bad) + "; end");
        const PrepResult r =
            copyRun(p.dir, {"--jobs", "1", "--commit-every", std::to_string(c.every)});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("The copy stopped at table \"T\", column \"NAME\", the row with key "
                             "ID = " +
                             std::to_string(c.bad) + ": "),
                  std::string::npos)
            << r.err;
        const std::string before = "select count(*) || ':' || max(ID) || ':' || sum(ID) || ':' || "
                                   "sum(char_length(NAME)) from T where ID < " +
                                   std::to_string(c.bad);
        EXPECT_EQ(
            p.destination.column("select count(*) from T where ID >= " + std::to_string(c.bad)),
            Lines{"0"});
        EXPECT_EQ(p.destination.column(before), p.origin.column(before));
    }
}

TEST(Copy, KilledAnywhereTheNextCopyCompletesWithoutDuplicatesOrLosses) {
    // A keyed table, a table without a key and a self-reference, large enough to be stopped in.
    const std::string ddl =
        R"(create table K (ID integer not null primary key, V varchar(30), B blob sub_type text)
^
create table NOKEY (V integer, W varchar(10))
^
create table S (ID integer not null primary key, PARENT integer references S)
)";
    Pair p(ddl);
    p.origin.execute("execute block as declare i integer = 1; begin while (i <= 60000) do begin "
                     "insert into K values (:i, 'v' || :i, iif(mod(:i, 10) = 0, 'b' || :i, null)); "
                     "insert into NOKEY values (mod(:i, 7), 'w'); "
                     "insert into S values (:i, iif(:i > 1, :i - 1, null)); i = i + 1; end end");
    const char* check[] = {("select count(*) || ':' || count(distinct ID) || ':' || sum(ID) || ':' "
                            "|| count(B) from K"),
                           "select V || ':' || count(*) from NOKEY group by V order by V",
                           "select count(*) || ':' || sum(coalesce(PARENT, 0)) from S"};
    // Killed after growing times, then after the first table's line; each time the next copy
    // goes on from where the previous one stopped.
    for (const auto limit : {1s, 2s, 3s}) {
        PrepLaunch launch;
        launch.limit = limit;
        copyRun(p.dir, {"--jobs", "1", "--commit-every", "500"}, launch);
    }
    int pid = 0;
    PrepLaunch between;
    between.onStart = [&](int started) { pid = started; };
    between.onLine = [&](const std::string&) { ::kill(pid, SIGKILL); };
    copyRun(p.dir, {"--jobs", "2", "--commit-every", "500"}, between);

    const PrepResult last = copyRun(p.dir, {"--commit-every", "500"});
    ASSERT_EQ(last.status, 0) << last.err;
    for (const char* sql : check)
        p.expectEqual(sql);
    // Complete: run again, it changes nothing and says so.
    const PrepResult again = copyRun(p.dir, {});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.err.find("the copy is complete already"), std::string::npos) << again.err;
}

TEST(Copy, OriginAndDestinationTheSameDatabaseIsRefused) {
    WorkingDirectory dir;
    TestDatabase db("create table T (ID integer)");
    db.execute("insert into T values (1)");
    dir.write("Connection_Origem.conf", db.profileText());
    // The same file reached by another path.
    std::string path = db.path();
    path.insert(path.rfind('/'), "/.");
    dir.write("Connection_Destino.conf", withValue(db.profileText(), "Database", path));
    const PrepResult r = runVessora(dir.path().string(), {"copy", "--truncate"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The origin and the destination are the same database"), std::string::npos)
        << r.err;
    EXPECT_EQ(db.column("select count(*) from T"), Lines{"1"});
}

// A rehearsal on a fresh copy of the destination's file, and a resume over an older copy: the
// state file speaks of rows and transactions the file does not hold, and is refused, naming
// what differs and what to run, until the copy starts over with --truncate.
TEST(Copy, AStateTheDestinationsFileDoesNotMatchIsRefusedUntilTruncated) {
    const std::string ddl = "create table A (ID integer not null primary key)\n^\n"
                            "create table B (ID integer not null primary key, A_ID integer "
                            "references A)\n^\ncreate table E (ID integer not null primary key)";
    Pair p(ddl);
    // The copies of the destination's file are made by its own server.
    const TestDatabase empty(ddl, "UTF8", defaultDestinationServer());
    p.origin.execute("insert into A values (1)\n^\ninsert into A values (2)\n^\n"
                     "insert into A values (3)\n^\ninsert into B values (1, 1)\n^\n"
                     "insert into B values (2, 3)");
    const std::string counts = "select (select count(*) from A) || ' ' || (select count(*) from "
                               "B) || ' ' || (select count(*) from E) from rdb$database";
    const std::filesystem::path state = p.dir.path() / "vessora-copy.state";
    const auto refused = [&](const Lines& args, const std::string& why) {
        const Lines before = p.destination.column(counts);
        const std::string stateBefore = fileText(state);
        const PrepResult r = copyRun(p.dir, args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("The copy cannot start; nothing was changed:"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Run vessora copy --truncate to begin again"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("complete already"), std::string::npos) << r.err;
        EXPECT_EQ(p.destination.column(counts), before);
        EXPECT_EQ(fileText(state), stateBefore);
    };

    // The rehearsal: a complete copy, then the empty file copied over the destination again.
    copyDatabaseFile(empty, p.destination);
    ASSERT_EQ(copyRun(p.dir, {}).status, 0);
    ASSERT_EQ(p.destination.column(counts), Lines{"3 2 0"});
    copyDatabaseFile(empty, p.destination);
    refused({}, "A holds 0 rows, the copy finished it with 3; B holds 0 rows, the copy "
                "finished it with 2.");
    // A copy of some tables, and the empty file again: the tables the copy would skip.
    const PrepResult part = copyRun(p.dir, {"--truncate", "--tables", "A,B"});
    ASSERT_EQ(part.status, 0) << part.err;
    copyDatabaseFile(empty, p.destination);
    refused({}, "A holds 0 rows, the copy finished it with 3; B holds 0 rows");
    refused({"--tables", "A"}, "A holds 0 rows, the copy finished it with 3.");

    // An older copy of the file, whose rows agree with the state (E has none): the
    // destination's next transaction is below the one the state was written at.
    ASSERT_EQ(copyRun(p.dir, {"--truncate", "--tables", "A,B"}).status, 0);
    const TestDatabase older({}, "UTF8", defaultDestinationServer());
    copyDatabaseFile(p.destination, older);
    // The destination in use after its file was copied.
    for (int i = 0; i < 40; ++i)
        p.destination.column("select 1 from rdb$database");
    ASSERT_EQ(copyRun(p.dir, {}).status, 0);
    copyDatabaseFile(older, p.destination);
    ASSERT_EQ(p.destination.column(counts), Lines{"3 2 0"});
    refused({}, "was written for a later state of the destination (its next transaction ");

    const PrepResult over = copyRun(p.dir, {"--truncate"});
    ASSERT_EQ(over.status, 0) << over.err;
    p.expectEqual("select ID || ':' || coalesce(A_ID, 'N') from B order by ID");
    EXPECT_EQ(p.destination.column(counts), Lines{"3 2 0"});
    // Run again, the state matches: complete already, nothing copied.
    const PrepResult again = copyRun(p.dir, {});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("the copy is complete already"), std::string::npos) << again.err;
}

/// A run that makes the copy state record a filled table, the command run again after
/// another attachment added a row to that table, and the refusal it gives.
struct MoreRowsThanRecorded {
    const char* name;
    Lines first;
    Lines again;
    const char* table;
    const char* why;
};

TEST(Copy, ADestinationTableHoldingMoreRowsThanTheStateRecordsIsNotTakenForComplete) {
    // A row inserted after the copy finished the table is not the copy's: the rerun refuses,
    // naming the table and both counts, and changes nothing, whether the copy or the migration
    // was complete or the copy had finished only that table.
    const MoreRowsThanRecorded cases[] = {
        {"copy complete",
         {"copy"},
         {"copy"},
         "B",
         "B holds 3 rows, the copy finished it with 2. Run vessora copy --truncate to begin "
         "again"},
        {"migrate complete",
         {"migrate"},
         {"migrate"},
         "B",
         "B holds 3 rows, the copy finished it with 2. Run vessora migrate --start-over to begin "
         "again"},
        {"copy of one table",
         {"copy", "--tables", "A"},
         {"copy"},
         "A",
         "A holds 4 rows, the copy finished it with 3. Run vessora copy --truncate to begin "
         "again"},
    };
    const std::string ddl = "create table A (ID integer not null primary key)\n^\n"
                            "create table B (ID integer not null primary key, A_ID integer "
                            "references A)";
    const std::string counts = "select (select count(*) from A) || ' ' || (select count(*) from "
                               "B) from rdb$database";
    for (const MoreRowsThanRecorded& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p(ddl);
        p.origin.execute("insert into A values (1)\n^\ninsert into A values (2)\n^\n"
                         "insert into A values (3)\n^\ninsert into B values (1, 1)\n^\n"
                         "insert into B values (2, 3)");
        const PrepResult first = p.run(c.first);
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        p.destination.execute(std::string("insert into ") + c.table + " values (9" +
                              (std::string(c.table) == "B" ? ", 1" : "") + ")");
        const Lines before = p.destination.column(counts);
        const std::string state = fileText(p.dir.path() / "vessora-copy.state");

        const PrepResult again = p.run(c.again);
        EXPECT_EQ(again.status, 1) << again.out << again.err;
        EXPECT_TRUE(has(again.err, "The copy state file \"vessora-copy.state\" does not match "
                                   "the destination"))
            << again.err;
        EXPECT_TRUE(has(again.err, c.why)) << again.err;
        EXPECT_FALSE(has(again.err, "complete already")) << again.err;
        EXPECT_EQ(p.destination.column(counts), before);
        EXPECT_EQ(fileText(p.dir.path() / "vessora-copy.state"), state);
    }
}

TEST(Plan, ShowsTheCopyOrderWhatIsLeftOutTheGeneratorsAndWhatStopsTheCopy) {
    const std::string common = R"(create table A (ID integer not null primary key)
^
create table B (ID integer not null primary key, A_ID integer references A)
^
create sequence SEQ_A
^
)";
    Pair p(common + "create table T (ID integer, ONLY_ORIGIN integer)\n^\nalter sequence SEQ_A "
                    "restart with 77",
           common + "create table T (ID integer, ONLY_DEST integer, C computed by (ID + 1))\n^\n"
                    "create global temporary table G (ID integer)\n^\n"
                    "create table NOT_IN_ORIGIN (ID integer)\n^\n"
                    "create index IX_B_ID on B (ID)\n^\n"
                    "create trigger B_BI for B before insert as begin end\n^\n"
                    "insert into A values (5)");
    p.origin.execute("insert into A values (1)\n^\ninsert into A values (2)\n^\n"
                     "insert into B values (1, 1)");
    const PrepResult r = runVessora(p.dir.path().string(), {"plan"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& out = r.out;
    // In copy order, with the rows on each side.
    EXPECT_EQ(section(out, "Tables that copy fills, in copy order:"),
              "  TABLE  ORIGIN ROWS  DESTINATION ROWS  NOTES\n"
              "  A      2            1\n"
              "  B      1            0                 after A\n"
              "  T      0            0                 no primary key: an interrupted copy of it "
              "starts over\n");
    EXPECT_EQ(section(out, "Left out of the copy:"),
              "  TABLE          COLUMN       LEFT OUT BECAUSE\n"
              "  G                           global temporary table\n"
              "  NOT_IN_ORIGIN               the origin has no such table\n"
              "  T              ONLY_DEST    only in the destination: its default\n"
              "  T              ONLY_ORIGIN  only in the origin\n"
              "  T              C            computed\n");
    // The origin's value as its server left it after RESTART WITH 77: 77 on Firebird 3, one
    // increment below on Firebird 4, whose RESTART WITH names the next value.
    const std::string origin = mainServer() == ServerVersion::Firebird4 ? "76" : "77";
    EXPECT_NE(out.find("  SEQ_A      " + origin + "      0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("What stops copy before any row moves:\n  Triggers of these tables are "
                       "active, and would fire for every row: B (B_BI). Run vessora prepare "
                       "first, or copy with --with-triggers.\n  These destination tables "
                       "already hold rows: A. Copy with --truncate to delete them first.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Active indexes that only slow the load (prepare sets them inactive): "
                       "IX_B_ID.\n"),
              std::string::npos);
    // Read-only: the destination is as it was.
    EXPECT_EQ(p.destination.column("select count(*) from A"), Lines{"1"});
    EXPECT_EQ(inactiveIndexes(p.destination), Lines{});
}

} // namespace
