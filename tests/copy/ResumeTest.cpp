// vessora copy stopped after some of its commits, against the private server: the commits fall
// every --commit-every rows, a rerun goes on after the last key the copy itself committed, in
// the origin's order, and a destination holding rows the copy did not write is refused. Each
// stop is made at a known row: a destination trigger counts the inserts and holds the copy at
// one of them while the test looks at the committed rows from an attachment of its own, then
// kills the copy there.

#include "ExpectedWritePath.h"
#include "db/DataModule.h"
#include "support/DatabasePair.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"
#include "support/Text.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

/// DDL that holds a copy into `table` at the destination's `row`th insert (`event` "update":
/// its `row`th update, as the second pass makes), until releaseStall runs; STALL_MARK gets a
/// row (in a transaction of its own) when it holds. The release is a sequence, not a row: a
/// statement of a Firebird 4 read-committed transaction reads one snapshot for as long as it
/// runs (read consistency), so a row committed while the trigger waits would never be seen
/// there, and the copy would stay held for the whole loop; a sequence's value is seen at once.
std::string stallAt(const std::string& table, long row, const std::string& event = "insert") {
    return R"(
^
create table STALL_MARK (HELD integer)
^
create sequence STALL_GO
^
create sequence STALL_ROWS
^
create trigger STALL for )" +
           table + " before " + event + R"( as
declare i bigint = 0;
begin
  if (gen_id(STALL_ROWS, 1) = )" +
           std::to_string(row) + R"( and gen_id(STALL_GO, 0) <= 0) then begin
    in autonomous transaction do insert into STALL_MARK values (1);
    while (i < 200000000 and gen_id(STALL_GO, 0) <= 0) do i = i + 1;
  end
end
)";
}

/// Lets a copy held by stallAt() go on, and every later row pass.
const std::string releaseStall =
    "execute block as declare n bigint; begin n = gen_id(STALL_GO, 1000000); end";

struct Pair : DatabasePair {
    using DatabasePair::DatabasePair;
    /// The destination's rows of `table`, as a second attachment sees them.
    long rows(const std::string& table) const {
        return std::stol(destination.column("select count(*) from " + table).at(0));
    }
};

/// Runs a copy that a stallAt() trigger holds, and kills it (SIGKILL) while it is held, after
/// `whileHeld`. Returns the rows of `table` the destination had committed at that moment.
long killWhileHeld(Pair& p, const std::string& table, Lines args, PrepLaunch launch = {},
                   const std::function<void()>& whileHeld = {}) {
    std::atomic<int> pid{0};
    std::atomic<bool> ended{false};
    launch.onStart = [&](int started) { pid = started; };
    PrepResult result;
    std::thread copy([&] {
        result = copyRun(p.dir, args, launch);
        ended = true;
    });
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (p.destination.column("select count(*) from STALL_MARK") != Lines{"1"} &&
           std::chrono::steady_clock::now() < until && !ended)
        std::this_thread::sleep_for(20ms);
    const long committed = p.rows(table);
    if (whileHeld) {
        // The copy is killed and its thread joined whatever the look at it meets.
        try {
            whileHeld();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "while the copy was held: " << e.what();
        }
    }
    if (pid > 0)
        ::kill(pid, SIGKILL);
    copy.join();
    // The server goes on with the held insert until told; then it finds the copy gone.
    p.destination.execute(releaseStall);
    EXPECT_EQ(result.status, 128 + SIGKILL) << "not held: " << result.err;
    return committed;
}

/// The rows the destination holds committed when its `row`th insert is held, commits falling
/// every `every` rows.
long committedBefore(long row, long every) {
    return (row - 1) / every * every;
}

enum class Rows { Narrow, SmallBlobs, Mixed };

struct Cadence {
    Rows rows;
    long every;
    bool rowByRow;
};

std::string rowsName(Rows r) {
    return r == Rows::Narrow ? "narrow rows" : r == Rows::SmallBlobs ? "small blobs" : "a mix";
}

} // namespace

TEST(Copy, ACommitFallsEveryCommitEveryRowsOverEveryLaneAndPath) {
    // Held at an insert past three commits; the committed rows are the last multiple of the
    // interval before it whatever the rows' kinds, and the rerun brings every row once.
    const Cadence cases[] = {
        {Rows::Narrow, 1, false},       {Rows::Narrow, 100, false},
        {Rows::Narrow, 500, false},     {Rows::Narrow, 1000, false},
        {Rows::SmallBlobs, 1, false},   {Rows::SmallBlobs, 100, false},
        {Rows::SmallBlobs, 500, false}, {Rows::SmallBlobs, 1000, false},
        {Rows::Mixed, 1, false},        {Rows::Mixed, 100, false},
        {Rows::Mixed, 500, false},      {Rows::Mixed, 1000, false},
        {Rows::Narrow, 100, true},      {Rows::Mixed, 500, true},
    };
    for (const Cadence& c : cases) {
        SCOPED_TRACE(rowsName(c.rows) + ", every " + std::to_string(c.every) +
                     (c.rowByRow ? ", row by row" : ""));
        const long held = 3 * c.every + 37;
        const long total = 4 * c.every + 100;
        const std::string ddl = "create table T (ID integer not null primary key, V varchar(10), "
                                "B blob sub_type binary)";
        Pair p(ddl, ddl + stallAt("T", held));
        // Small blobs of 200 bytes: in every row, or in 19 rows of 20.
        const std::string blob = c.rows == Rows::Narrow       ? "null"
                                 : c.rows == Rows::SmallBlobs ? "rpad(x'01', 200, x'AB')"
                                                              : "iif(mod(:i, 20) = 0, null, "
                                                                "rpad(x'01', 200, x'AB'))";
        p.origin.execute(
            "execute block as declare i integer = 1; begin while (i <= " + std::to_string(total) +
            ") do begin insert into T values (:i, 'v' || :i, " + blob + "); i = i + 1; end end");
        PrepLaunch launch;
        Lines args = {"--jobs", "1", "--with-triggers", "--commit-every", std::to_string(c.every)};
        if (c.rowByRow)
            args.insert(args.end(), {"--write-path", "row"});
        EXPECT_EQ(killWhileHeld(p, "T", args, launch), committedBefore(held, c.every));

        const PrepResult again = copyRun(p.dir, args, launch);
        ASSERT_EQ(again.status, 0) << again.err;
        p.expectEqual("select count(*) || ':' || count(distinct ID) || ':' || sum(ID) || ':' || "
                      "count(B) || ':' || coalesce(sum(octet_length(B)), 0) from T");
    }
}

TEST(Copy, TheSecondPassCommitsEveryCommitEveryRowsAndAKillThereResumesExactly) {
    // A self-reference of 300 rows, whose second pass is held at its 150th update: the
    // references it set before that are committed every 20, as another attachment sees, and
    // the rerun sets every one.
    const std::string ddl =
        "create table S (ID integer not null primary key, PARENT integer references S)";
    Pair p(ddl, ddl + stallAt("S", 150, "update"));
    p.origin.execute("execute block as declare i integer = 1; begin while (i <= 300) do begin "
                     "insert into S values (:i, null); i = i + 1; end "
                     "update S set PARENT = mod(ID, 300) + 1; end");
    const Lines args = {"--jobs", "1", "--with-triggers", "--commit-every", "20"};
    long set = -1;
    const long rows = killWhileHeld(p, "S", args, {}, [&] {
        set = std::stol(p.destination.column("select count(PARENT) from S").at(0));
    });
    EXPECT_EQ(rows, 300);
    EXPECT_EQ(set, committedBefore(150, 20));

    const PrepResult again = copyRun(p.dir, args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(has(again.out, "S: references set (PARENT)")) << again.out;
    p.expectEqual("select ID || ':' || coalesce(PARENT, 'N') from S order by ID");
}

namespace {

/// The copy's prepared blocks into T, as the destination's monitoring tables show them: for
/// each size their inline content is declared at (0: no inline content), the rows of the
/// largest block, as "size:rows".
const char* blocksIntoT = R"(select K || ':' || max(R) from (
  select iif(A = 0, 0, cast(cast(substring(T from A + 8 for position(')', T, A) - A - 8)
           as varchar(10)) as integer)) as K,
         (char_length(T) - char_length(replace(T, 'INSERT INTO', ''))) / 11 as R
  from (select MON$SQL_TEXT as T, position('VARCHAR(' in MON$SQL_TEXT) as A from MON$STATEMENTS
        where MON$SQL_TEXT starting with 'EXECUTE BLOCK'
          and position('INSERT INTO "T"' in MON$SQL_TEXT) > 0))
group by K order by K)";

/// The single-row INSERTs into T that the copy prepared for its batches, as the destination's
/// monitoring tables show them: the size each declares its inline content at (0: none).
const char* batchesIntoT = R"(select distinct K from (
  select iif(A = 0, 0, cast(cast(substring(T from A + 8 for position(')', T, A) - A - 8)
           as varchar(10)) as integer)) as K
  from (select MON$SQL_TEXT as T, position('VARCHAR(' in MON$SQL_TEXT) as A from MON$STATEMENTS
        where MON$SQL_TEXT starting with 'INSERT INTO "T"'))
order by K)";

struct InlineStop {
    const char* name;
    long held;
    /// The sizes whose blocks are prepared when the copy is held.
    std::vector<long> sizes;
};

/// The fewest rows a block into T of each size of inline content carries: two contents
/// declared at 256 bytes leave room for 93 rows, at 512 for 51, 27 at 1024, 14 at 2048 and 7 at
/// 4000 (all that any row with inline content had before).
long leastRows(long size) {
    switch (size) {
    case 256:
        return 90;
    case 512:
        return 48;
    case 1024:
        return 25;
    case 2048:
        return 13;
    default:
        return 6;
    }
}

} // namespace

TEST(Copy, InlineBlobsGoInBlocksOfTheirSizeAndResumeExactly) {
    // The first 600 rows carry contents of at most 256 bytes; the next ones every size around
    // the bounds of the block sizes, in both columns of a row, of two character sets, beside
    // rows without blobs, committed every 77 rows so that blocks are cut short. A block only
    // declares the size its rows need, so its message takes many more of them; a size no row
    // needs yet is not prepared. Killed while held, the rerun completes exactly.
    const InlineStop cases[] = {
        {"held among small contents", 150, {0, 256}},
        {"held among every size", 1900, {0, 256, 512, 1024, 2048, 4000}},
    };
    for (const InlineStop& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = [](const char* set) {
            return std::string("create table T (ID integer not null primary key, NAME "
                               "varchar(20), A blob sub_type text character set ") +
                   set + ", B blob sub_type binary)";
        };
        Pair p(table("win1252"), table("utf8") + stallAt("T", c.held));
        p.origin.execute(R"(execute block as
declare i integer = 1;
declare a integer;
declare b integer;
declare k integer;
begin
  while (i <= 2000) do begin
    k = iif(i <= 600, 4, 13);
    a = decode(mod(i, k), 0, -1, 1, 0, 2, 1, 3, 256, 4, 257, 5, 512, 6, 513, 7, 1024, 8, 1025,
      9, 2048, 10, 2049, 11, 4000, 4001);
    b = decode(mod(i / 13, k), 0, -1, 1, 0, 2, 1, 3, 256, 4, 257, 5, 512, 6, 513, 7, 1024, 8, 1025,
      9, 2048, 10, 2049, 11, 4000, 4001);
    if (mod(i, 7) = 0) then begin a = -1; b = -1; end
    insert into T values (:i, 'n' || :i,
      iif(:a < 0, null, rpad(:i || '-', :a, 'é')),
      iif(:b < 0, null, rpad(cast(:i || '-' as varchar(12) character set octets), :b, x'FE')));
    i = i + 1;
  end
end)");
        // The text's hash as UTF-8 on both sides.
        const std::string rows =
            "select ID || ':' || NAME || ':' || coalesce(char_length(A) || '/' || hash(cast(A as "
            "blob sub_type text character set utf8)), 'N') || ':' || coalesce(octet_length(B) || "
            "'/' || hash(B), 'N') from T order by ID";
        // Every size on both sides of each bound, in either column.
        for (const char* column : {"char_length(A)", "octet_length(B)"})
            EXPECT_EQ(p.origin.column("select count(distinct " + std::string(column) +
                                      ") from T where " + column +
                                      " in (0, 1, 256, 257, 512, 513, 1024, 1025, 2048, "
                                      "2049, 4000, 4001)"),
                      Lines{"12"});

        const Lines args = {"--jobs", "1", "--with-triggers", "--commit-every", "77"};
        Lines blocks;
        Lines batches;
        killWhileHeld(p, "T", args, {}, [&] {
            blocks = p.destination.column(blocksIntoT);
            batches = p.destination.column(batchesIntoT);
        });
        if (copiesThroughBatch()) {
            // No EXECUTE BLOCK at all: a batch of single-row INSERTs for each size in play.
            EXPECT_EQ(blocks, Lines{});
            Lines sizes;
            for (long size : c.sizes)
                sizes.push_back(std::to_string(size));
            EXPECT_EQ(batches, sizes);
        } else {
            ASSERT_EQ(blocks.size(), c.sizes.size()) << testing::PrintToString(blocks);
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                const std::size_t colon = blocks[i].find(':');
                EXPECT_EQ(std::stol(blocks[i].substr(0, colon)), c.sizes[i]) << blocks[i];
                EXPECT_GE(std::stol(blocks[i].substr(colon + 1)), leastRows(c.sizes[i]))
                    << blocks[i];
            }
        }

        const PrepResult again = copyRun(p.dir, args);
        ASSERT_EQ(again.status, 0) << again.err;
        p.expectEqual(rows);
    }
}

TEST(Copy, AKeylessTableStoppedAfterItsCommitsStartsOverOnTheRerun) {
    const std::string ddl = "create table NOKEY (V integer, W varchar(10))";
    Pair p(ddl, ddl + stallAt("NOKEY", 1800));
    p.origin.execute("execute block as declare i integer = 1; begin while (i <= 3000) do begin "
                     "insert into NOKEY values (mod(:i, 7), 'w' || mod(:i, 3)); i = i + 1; end "
                     "end");
    const Lines args = {"--jobs", "1", "--with-triggers", "--commit-every", "500"};
    EXPECT_EQ(killWhileHeld(p, "NOKEY", args), 1500);

    const PrepResult again = copyRun(p.dir, args);
    ASSERT_EQ(again.status, 0) << again.err;
    p.expectEqual("select V || ':' || W || ':' || count(*) from NOKEY group by V, W order by V, W");
}

namespace {

struct Collations {
    const char* name;
    const char* originKey;
    const char* originCharset;
    const char* destinationKey;
    /// The first letters of the keys, in turn.
    std::vector<const char*> starts;
};

} // namespace

TEST(Copy, AResumeGoesOnInTheOriginsOrderWhateverTheDestinationsCollation) {
    const Collations cases[] = {
        {"WIN1252 into UTF8 UNICODE_CI_AI",
         "varchar(12) character set win1252",
         "WIN1252",
         "varchar(12) character set utf8 collate unicode_ci_ai",
         {"€", "Š", "œ", "ç", "é", "a", "B", "z"}},
        {"UNICODE_CI_AI into UTF8",
         "varchar(12) character set utf8 collate unicode_ci_ai",
         "UTF8",
         "varchar(12) character set utf8",
         {"€", "Š", "œ", "ç", "é", "a", "B", "z", "Ä", "b"}},
        {"WIN1252 into UTF8",
         "varchar(12) character set win1252",
         "WIN1252",
         "varchar(12) character set utf8",
         {"€", "Š", "œ", "ç", "é"}},
    };
    for (const Collations& c : cases) {
        SCOPED_TRACE(c.name);
        // Firebird takes the collation after NOT NULL.
        const auto table = [](std::string key) {
            const std::size_t collate = key.find(" collate ");
            key.insert(collate == std::string::npos ? key.size() : collate, " not null");
            return "create table K (CODIGO " + key +
                   ", N integer, constraint PK_K primary key (CODIGO))";
        };
        Pair p(table(c.originKey), table(c.destinationKey) + stallAt("K", 2600), c.originCharset);
        std::string starts = "decode(mod(:i, " + std::to_string(c.starts.size()) + ")";
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            starts += ", " + std::to_string(i) + ", '" + c.starts[i] + "'";
        p.origin.execute("execute block as declare i integer = 1; begin while (i <= 6000) do "
                         "begin insert into K values (" +
                         starts + ") || lpad(:i, 5, '0'), :i); i = i + 1; end end");
        const Lines args = {"--jobs", "1", "--with-triggers", "--commit-every", "500"};
        EXPECT_EQ(killWhileHeld(p, "K", args), 2500);

        const PrepResult again = copyRun(p.dir, args);
        ASSERT_EQ(again.status, 0) << again.err;
        p.expectEqual("select count(*) || ':' || count(distinct N) || ':' || sum(N) from K");
        // Key by key, each side's keys as UTF-8 in one order.
        Lines origin = p.origin.column("select CODIGO || ':' || N from K");
        Lines destination = p.destination.column("select CODIGO || ':' || N from K");
        std::sort(origin.begin(), origin.end());
        std::sort(destination.begin(), destination.end());
        EXPECT_EQ(destination, origin);
    }
}

namespace {

/// A table K of 20,000 keyed rows, its copy killed after 4,500 of them were committed.
struct StoppedCopy : Pair {
    static constexpr const char* ddl =
        "create table K (ID integer not null primary key, V varchar(10))";
    const Lines args = {"--jobs", "1", "--with-triggers", "--commit-every", "500"};
    StoppedCopy() : Pair(ddl, std::string(ddl) + stallAt("K", 4800)) {
        origin.execute("execute block as declare i integer = 1; begin while (i <= 20000) do "
                       "begin insert into K values (:i, 'v' || :i); i = i + 1; end end");
        EXPECT_EQ(killWhileHeld(*this, "K", args), 4500);
    }
    std::string stateFile() const { return (dir.path() / "vessora-copy.state").string(); }
    std::string state() const { return readText(stateFile()); }
    static std::string readText(const std::string& path) {
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    }
    /// The state's lines but those that start with `word`.
    std::string stateWithout(const std::string& word) const {
        std::string kept;
        std::size_t at = 0;
        const std::string text = state();
        while (at < text.size()) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at + 1);
            if (line.rfind(word, 0) != 0)
                kept += line;
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return kept;
    }
    /// Finishes the copy and checks every row arrived once.
    void expectResumed() const {
        const PrepResult r = copyRun(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        expectEqual("select count(*) || ':' || count(distinct ID) || ':' || sum(ID) || ':' || "
                    "min(V) || ':' || max(V) from K");
    }
};

/// A point line of table K's state for the key ID = `id`.
std::string pointLine(const std::string& word, long rows, std::uint32_t id) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", id & 0xff, (id >> 8) & 0xff,
                  (id >> 16) & 0xff, id >> 24);
    return word + " " + std::to_string(rows) + " 496.0.0.4.0:" + hex + " \"K\"\n";
}

} // namespace

TEST(Copy, ARowTheCopyDidNotWriteStopsTheResumeNamingTableAndKey) {
    StoppedCopy p;
    const std::string refusal = "The destination table \"K\" holds rows the copy did not write: ";
    struct Step {
        const char* change;
        long held;
        std::string why;
    };
    const Step steps[] = {
        // A row with a high key: resumed after it, the copy would skip the rest.
        {"insert into K values (99999, 'hand')", 4501,
         "it holds 4501 rows, the copy committed 4500; among them the key ID = 99999. "},
        // As many rows as the copy committed, one of them not its own.
        {"delete from K where ID = 10", 4500,
         "the key ID = 99999 lies beyond the last key the copy committed. "},
        // A row before the others.
        {"delete from K where ID = 99999\n^\ninsert into K values (10, 'v10')\n^\n"
         "insert into K values (-5, 'hand')",
         4501, "it holds 4501 rows, the copy committed 4500; among them the key ID = -5. "},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.change);
        p.destination.execute(s.change);
        const std::string before = p.state();
        const PrepResult r = copyRun(p.dir, p.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(refusal + s.why), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("run vessora copy --truncate to start over"), std::string::npos)
            << r.err;
        // Nothing changed.
        EXPECT_EQ(p.rows("K"), s.held);
        EXPECT_EQ(p.state(), before);
    }
    p.destination.execute("delete from K where ID = -5");
    p.expectResumed();
}

TEST(Copy, AResumeOverAnOriginChangedSinceTheStopSaysTheOriginChanged) {
    // Rows the stopped copy committed, deleted from the origin before the rerun: the
    // destination's count is what the copy committed, so it wrote every key it holds.
    struct Case {
        const char* change;
        std::string why;
    };
    const Case cases[] = {
        // The destination's least key: found when the resume looks for keys not the copy's.
        {"delete from K where ID = 1",
         "The origin's table \"K\" changed since the copy stopped: the destination holds the "
         "4500 rows the copy committed, as its count shows, among them the key ID = 1, which the "
         "origin no longer holds. Run vessora copy --truncate to copy it again"},
        // A key between: found by the count at the end.
        {"delete from K where ID = 10",
         "The copy of table \"K\" is not complete: the destination holds 20000 rows, the "
         "origin's snapshot 19999: the origin changed since the copy stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        StoppedCopy p;
        p.origin.execute(c.change);
        const PrepResult r = copyRun(p.dir, p.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("did not write"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("what else writes"), std::string::npos) << r.err;
        // As it says, a copy over again brings the origin as it is now.
        const PrepResult again = copyRun(p.dir, {"--truncate", "--jobs", "1", "--with-triggers"});
        ASSERT_EQ(again.status, 0) << again.err;
        p.expectEqual("select count(*) || ':' || sum(ID) from K");
    }
}

TEST(Copy, AResumeTellsFromTheRowCountWhetherTheLastCommitWasDone) {
    // A stop between recording a commit's point and confirming it leaves both points in the
    // state; the destination holds the rows of one of them.
    struct Case {
        const char* name;
        std::string points;
    };
    const Case cases[] = {
        {"stopped before the destination committed",
         pointLine("committed-point", 4500, 4500) + pointLine("pending-point", 5000, 5000)},
        {"stopped after the destination committed",
         pointLine("committed-point", 4000, 4000) + pointLine("pending-point", 4500, 4500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoppedCopy p;
        ASSERT_NE(p.state().find(pointLine("committed-point", 4500, 4500)), std::string::npos)
            << p.state();
        p.dir.write("vessora-copy.state", p.stateWithout("committed-point") + c.points);
        p.expectResumed();
    }
}

TEST(Copy, AResumeMeetingTheStoppedRunsLastCommitStillUnderWayGoesOnAfterIt) {
    // The stopped run had asked for its commit of rows 4,501 to 5,000 (its point pending), and
    // the server carries it out after the resume counted the rows: here another attachment's
    // transaction that holds those rows, committed while the resume waits on them.
    StoppedCopy p;
    p.dir.write("vessora-copy.state", p.state() + pointLine("pending-point", 5000, 5000));
    vessora::db::DataModule late;
    late.Connection_Destino.loadProfile((p.dir.path() / "Connection_Destino.conf").string());
    late.Transaction_Destino2.start();
    late.Query_Destino2.setText(
        "execute block as declare i integer = 4501; begin while (i <= 5000) do begin "
        "insert into K values (:i, 'v' || :i); i = i + 1; end end");
    late.Query_Destino2.execute();
    PrepResult r;
    std::thread copy([&] { r = copyRun(p.dir, p.args); });
    std::this_thread::sleep_for(2s);
    late.Transaction_Destino2.commit();
    late.Connection_Destino.close();
    copy.join();
    ASSERT_EQ(r.status, 0) << r.err;
    p.expectEqual("select count(*) || ':' || count(distinct ID) || ':' || sum(ID) from K");
}

TEST(Copy, AResumePointIsReadBackStrictly) {
    StoppedCopy p;
    const std::string kept = p.stateWithout("committed-point");
    const std::string bad[] = {
        "committed-point 4500 496.0.0.4.0:9411000 \"K\"",    // odd digits
        "committed-point 4500 496.0.0.4.0:941100 \"K\"",     // too short
        "committed-point 4500 496.0.0.4.0:9411000000 \"K\"", // too long
        "committed-point 4500 496.0.0.4.0:9411000G \"K\"",   // no hex digit
        "committed-point 4500 496.0.0.4.0:9411000A \"K\"",   // upper case
        "committed-point 4500 497.0.0.4.0:94110000 \"K\"",   // an unknown type
        "committed-point 4500 496.0.-0.4.0:94110000 \"K\"",  // minus zero
        "committed-point 04500 496.0.0.4.0:94110000 \"K\"",  // a leading zero
        "committed-point 0 496.0.0.4.0:94110000 \"K\"",      // no rows
        "committed-point 4500 496.0.0.4.0:94110000",         // no table
        "committed-point 4500 496.0.0.4.0:94110000 \"X\"",   // a table never started
        "committed-point 4500 496.0.0.4.0:94110000/ \"K\"",  // an empty field
    };
    for (const std::string& line : bad) {
        SCOPED_TRACE(line);
        p.dir.write("vessora-copy.state", kept + line + "\n");
        const PrepResult r = copyRun(p.dir, p.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("vessora-copy.state\" is damaged at line"), std::string::npos)
            << r.err;
        EXPECT_EQ(p.rows("K"), 4500);
    }
    p.dir.write("vessora-copy.state", kept + pointLine("committed-point", 4500, 4500));
    p.expectResumed();
}

TEST(Copy, ATableIsNotDoneUntilTheDestinationHoldsTheOriginsRows) {
    // A destination trigger adds a row of its own: the copy says so, and does not call the
    // table done.
    const std::string ddl = "create table T (ID integer not null primary key, V varchar(10))";
    Pair p(ddl, ddl + "\n^\ncreate trigger EXTRA for T after insert as begin "
                      "if (new.ID = 5) then insert into T values (-5, 'extra'); end");
    p.origin.execute("execute block as declare i integer = 1; begin while (i <= 100) do begin "
                     "insert into T values (:i, 'v' || :i); i = i + 1; end end");
    const PrepResult r = copyRun(p.dir, {"--with-triggers", "--commit-every", "30"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The copy of table \"T\" is not complete: the destination holds 101 "
                         "rows, the origin's snapshot 100. Find what else writes into it, then "
                         "run vessora copy --truncate to copy it again"),
              std::string::npos)
        << r.err;
    const PrepResult again = copyRun(p.dir, {"--with-triggers"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("The destination table \"T\" holds rows the copy did not write: it "
                             "holds 101 rows, the copy committed 100; among them the key ID = -5"),
              std::string::npos)
        << again.err;
}

TEST(Copy, AnErrorOnEitherSideWhileTheOriginIsReadAheadStopsBothAndTheResumeCompletes) {
    // 20,000 rows, a commit every 1,000: when the error comes, the origin has been read
    // blocks ahead of the row the destination is at.
    const std::string ddl = "create table K (ID integer not null primary key, V varchar(40))";
    struct Case {
        const char* name;
        std::string destinationDdl;
        /// Done while a stallAt() trigger holds the copy at the destination's 2,500th insert;
        /// none: the copy is not held.
        std::function<void(Pair&)> whileHeld;
        /// What the failure says, as the server's error reached the copy.
        std::string says;
        /// Whether the destination's rows after the failure are those of a commit point.
        std::function<bool(long)> committedUpTo;
        std::function<void(Pair&)> mend;
    };
    const Case cases[] = {
        {"the origin's attachments lost", ddl + stallAt("K", 2500),
         [](Pair& p) {
             p.origin.execute("delete from mon$attachments where mon$attachment_id <> "
                              "current_connection");
         },
         "connection shutdown",
         // The rows read before the loss are written, and committed at the cadence.
         [](long rows) { return rows >= 2000 && rows < 20000 && rows % 1000 == 0; }, [](Pair&) {}},
        {"a row the destination refuses",
         "create table K (ID integer not null primary key, V varchar(40) check (V <> 'refused'))",
         {},
         "The copy stopped at table \"K\", the row with key ID = 3500: ",
         // The rows before the refused one, sent again one at a time, are committed.
         [](long rows) { return rows == 3499; },
         [](Pair& p) { p.origin.execute("update K set V = 'mended' where ID = 3500"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p(ddl, c.destinationDdl);
        p.origin.execute("execute block as declare i integer = 1; begin while (i <= 20000) do "
                         "begin insert into K values (:i, iif(:i = 3500, 'refused', 'v' || :i)); "
                         "i = i + 1; end end");
        const Lines args = {"--jobs", "1", "--commit-every", "1000", "--with-triggers"};
        PrepResult r;
        if (c.whileHeld) {
            std::atomic<bool> ended{false};
            std::thread copy([&] {
                r = copyRun(p.dir, args);
                ended = true;
            });
            const auto until = std::chrono::steady_clock::now() + 120s;
            while (p.destination.column("select count(*) from STALL_MARK") != Lines{"1"} &&
                   std::chrono::steady_clock::now() < until && !ended)
                std::this_thread::sleep_for(20ms);
            c.whileHeld(p);
            p.destination.execute(releaseStall);
            copy.join();
        } else {
            r = copyRun(p.dir, args);
        }
        // Ended by the failure itself, not killed at its time limit.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        const long rows = p.rows("K");
        EXPECT_TRUE(c.committedUpTo(rows)) << rows << " rows committed";
        c.mend(p);
        const PrepResult again = copyRun(p.dir, args);
        ASSERT_EQ(again.status, 0) << again.err;
        p.expectEqual("select ID, V from K order by ID");
    }
}
