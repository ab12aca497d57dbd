// vessora copy splitting one large table into ranges of its key, against the private server.
// Tables are split from 1,000 rows on here (the hidden --range-rows), so that a table
// copied in a second shows it. On the destination a trigger records for every row the
// attachment that inserted it and the turn of that insert among all, so that the test sees
// from its own attachment which jobs wrote which keys, and whether they wrote at once. A
// second trigger holds a copy at one insert, counted over every job, while the test reads the
// state file and kills the copy there.

#include "support/DatabasePair.h"
#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

constexpr long bigRows = 20000;
const Lines splitSmallTables = {"--range-rows", "1000"};

/// The origin's BIG with `key` as its ID column, filled with `bigRows` rows; and NOKEY.
std::string originDdl(const std::string& key) {
    return "create table BIG (" + key +
           ", V varchar(20))\n^\ncreate table NOKEY (N integer)\n^\n"
           "execute block as declare i integer = 1; begin while (i <= " +
           std::to_string(bigRows) +
           ") do begin insert into BIG (ID, V) values (lpad(:i, 8, '0'), 'v' || mod(:i * 7, "
           "1013)); i = i + 1; end i = 1; while (i <= 100) do begin insert into NOKEY "
           "values (:i); i = i + 1; end end";
}

/// The destination's BIG, its WRITER and TURN set by a trigger, and the trigger that holds the
/// copy at the insert STALL_AT names, until the sequence STALL_GO is past 0 (STALL_MARK gets a
/// row then). A sequence, not a row: a statement of a Firebird 4 read-committed transaction
/// reads one snapshot for as long as it runs (read consistency), and would never see a row
/// committed while the trigger waits; a sequence's value is seen at once. Its restart with 0
/// leaves it at 0 on Firebird 3 and at -1 on Firebird 4 (whose next value is then 0): both
/// hold.
std::string destinationDdl(const std::string& key) {
    return "create table BIG (" + key + R"(, V varchar(20), WRITER integer, TURN bigint)
^
create table NOKEY (N integer)
^
create sequence TURNS
^
create trigger WHO for BIG before insert position 0 as
begin
  new.WRITER = current_connection;
  new.TURN = gen_id(TURNS, 1);
end
^
create table STALL_AT (ROW_AT bigint)
^
create table STALL_MARK (HELD integer)
^
create sequence STALL_GO
^
create sequence STALL_ROWS
^
create trigger STALL for BIG before insert position 1 as
declare i bigint = 0;
begin
  if (gen_id(STALL_ROWS, 1) = (select ROW_AT from STALL_AT) and gen_id(STALL_GO, 0) <= 0) then
  begin
    in autonomous transaction do insert into STALL_MARK values (1);
    while (i < 200000000 and gen_id(STALL_GO, 0) <= 0) do i = i + 1;
  end
end
)";
}

const std::string integerKey = "ID integer not null primary key";
/// Every row of BIG as one line: equal on both sides when each row arrived once, as it was.
const std::string bigDigest =
    "select count(*) || ':' || count(distinct ID) || ':' || "
    "min(ID) || ':' || max(ID) || ':' || sum(mod(hash(ID || V), 1000003)) from BIG";

/// A fresh destination and working folder for `origin`.
struct Copy {
    explicit Copy(const TestDatabase& from, const std::string& key = integerKey)
        : origin(from), destination(destinationDdl(key), "UTF8", defaultDestinationServer()) {
        writeProfiles(dir, origin, destination);
    }
    WorkingDirectory dir;
    const TestDatabase& origin;
    TestDatabase destination;

    PrepResult run(Lines args, PrepLaunch launch = {}) const {
        launch.limit = 240s;
        args.insert(args.begin(), splitSmallTables.begin(), splitSmallTables.end());
        args.insert(args.begin(), "copy");
        return runVessora(dir.path().string(), args, launch);
    }
    std::string state() const { return fileText(dir.path() / "vessora-copy.state"); }
    long rows() const { return std::stol(destination.column("select count(*) from BIG").at(0)); }
    void expectExact() const {
        EXPECT_EQ(destination.column(bigDigest), origin.column(bigDigest));
        EXPECT_EQ(destination.column("select count(*) from NOKEY"), Lines{"100"});
    }
    /// Holds the next copy at its `row`th insert into BIG.
    void holdAt(long row) const {
        destination.execute("alter sequence STALL_GO restart with 0\n^\ndelete from STALL_MARK\n^\n"
                            "delete from STALL_AT\n^\ninsert into STALL_AT values (" +
                            std::to_string(row) + ")\n^\nalter sequence STALL_ROWS restart with 0");
    }
    /// Runs a copy held at its `row`th insert into BIG and kills it (SIGKILL) there; returns
    /// the state file as it was then.
    std::string killAt(long row, const Lines& args) const {
        holdAt(row);
        std::atomic<int> pid{0};
        std::atomic<bool> ended{false};
        PrepLaunch launch;
        launch.onStart = [&](int started) { pid = started; };
        PrepResult result;
        std::thread copy([&] {
            result = run(args, launch);
            ended = true;
        });
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (destination.column("select count(*) from STALL_MARK") != Lines{"1"} && !ended &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        const std::string atKill = state();
        if (pid > 0)
            ::kill(pid, SIGKILL);
        copy.join();
        destination.execute(
            "execute block as declare n bigint; begin n = gen_id(STALL_GO, 1000000); end");
        EXPECT_EQ(result.status, 128 + SIGKILL) << "not held: " << result.err;
        return atKill;
    }
};

/// The lines of a state that start with `word` and a blank.
Lines linesOf(const std::string& state, const std::string& word) {
    Lines found;
    std::size_t at = 0;
    while (at < state.size()) {
        const std::size_t end = std::min(state.find('\n', at), state.size());
        const std::string line = state.substr(at, end - at);
        if (line.rfind(word + " ", 0) == 0)
            found.push_back(line);
        at = end + 1;
    }
    return found;
}

/// The bounds of the ranges a state records: each range line without its first word.
Lines rangeBounds(const std::string& state) {
    Lines bounds;
    for (const char* word : {"range", "range-done"})
        for (const std::string& line : linesOf(state, word))
            bounds.push_back(line.substr(line.find(' ') + 1));
    std::sort(bounds.begin(), bounds.end());
    return bounds;
}

Lines copyArgs(int jobs) {
    return {"--jobs",          std::to_string(jobs),
            "--with-triggers", "--defer-constraints",
            "--commit-every",  "1000"};
}

/// The tests, sharing the origins they only read.
class CopyRanges : public testing::Test {
protected:
    /// The origin of `key`, made once for the tests of the suite.
    static const TestDatabase& originWith(const std::string& key) {
        std::unique_ptr<TestDatabase>& origin = origins[key];
        if (!origin)
            origin = std::make_unique<TestDatabase>(originDdl(key));
        return *origin;
    }
    static const TestDatabase& integerOrigin() { return originWith(integerKey); }
    static void TearDownTestSuite() { origins.clear(); }

private:
    static inline std::map<std::string, std::unique_ptr<TestDatabase>> origins;
};

} // namespace

TEST_F(CopyRanges, ALargeTableIsWrittenByAsManyJobsAtOnceAsItIsSplitInto) {
    struct Case {
        const char* name;
        std::string originKey;
        std::string destinationKey;
        int jobs;
        std::string ranges;
        long writers;
    };
    const Case cases[] = {
        {"an integer key on 2 jobs", integerKey, integerKey, 2, "1000", 2},
        {"a bigint key on 3 jobs", "ID bigint not null primary key",
         "ID bigint not null primary key", 3, "1000", 3},
        {"an integer key of the origin, a bigint one of the destination", integerKey,
         "ID bigint not null primary key", 2, "1000", 2},
        {"a varchar key", "ID varchar(8) not null primary key",
         "ID varchar(8) not null primary key", 2, "1000", 1},
        {"no key", "ID integer", "ID integer", 2, "1000", 1},
        {"ranges switched off", integerKey, integerKey, 2, "off", 1},
        {"below the table's rows", integerKey, integerKey, 2, std::to_string(bigRows + 1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Copy copy(originWith(c.originKey), c.destinationKey);
        const PrepResult r =
            runVessora(copy.dir.path().string(), {"copy", "--jobs", std::to_string(c.jobs),
                                                  "--with-triggers", "--range-rows", c.ranges});
        ASSERT_EQ(r.status, 0) << r.err;
        copy.expectExact();
        // One line per table, the ranges added up.
        EXPECT_NE(r.out.find("BIG: " + std::to_string(bigRows) + " rows in "), std::string::npos)
            << r.out;
        const auto writers = copy.destination.column(
            "select count(*) || ':' || min(ID) || ':' || max(ID) || ':' || min(TURN) || ':' || "
            "max(TURN) from BIG group by WRITER order by min(ID)");
        ASSERT_EQ(static_cast<long>(writers.size()), c.writers) << testing::PrintToString(writers);
        if (c.writers < 2)
            continue;
        // Each job wrote one range of keys, the next beginning after it, and every job was
        // writing while each other was.
        long next = 1;
        long latestFirst = 0;
        long earliestLast = -1;
        for (const std::string& w : writers) {
            long count = 0, least = 0, greatest = 0, first = 0, last = 0;
            ASSERT_EQ(std::sscanf(w.c_str(), "%ld:%ld:%ld:%ld:%ld", &count, &least, &greatest,
                                  &first, &last),
                      5)
                << w;
            EXPECT_EQ(least, next) << w;
            EXPECT_EQ(greatest - least + 1, count) << w;
            next = greatest + 1;
            latestFirst = std::max(latestFirst, first);
            earliestLast = earliestLast < 0 ? last : std::min(earliestLast, last);
        }
        EXPECT_LT(latestFirst, earliestLast) << testing::PrintToString(writers);
    }
}

TEST_F(CopyRanges, KilledAnywhereAndResumedOnAnyJobsTheCopyEndsWithEveryRowOnce) {
    // Killed at an insert counted over every job (the others go on meanwhile): before the first
    // commit, in the middle, near the end. A resume on other jobs, of a copy killed early
    // enough to leave it a thousand rows at least, is killed too, and keeps the ranges the
    // first recorded.
    struct Case {
        int jobs;
        long killedAt;
        int resumeJobs;
    };
    const Case cases[] = {{2, 5, 2},    {2, 7500, 3},  {2, 19000, 2},
                          {3, 1200, 1}, {3, 10500, 2}, {3, 18000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.jobs) + " jobs killed at insert " +
                     std::to_string(c.killedAt) + ", resumed on " + std::to_string(c.resumeJobs));
        Copy copy(integerOrigin());
        const std::string atKill = copy.killAt(c.killedAt, copyArgs(c.jobs));
        // The ranges were recorded before any of their rows moved: one for each job.
        ASSERT_EQ(rangeBounds(atKill).size(), static_cast<std::size_t>(c.jobs)) << atKill;
        EXPECT_LT(copy.rows(), bigRows);
        if (c.resumeJobs != c.jobs) {
            const std::string again = copy.killAt(1000, copyArgs(c.resumeJobs));
            // Every range still there with its bounds, whatever the jobs now.
            EXPECT_EQ(rangeBounds(again), rangeBounds(atKill)) << again;
        }
        const PrepResult r = copy.run(copyArgs(c.resumeJobs));
        ASSERT_EQ(r.status, 0) << r.err;
        copy.expectExact();
        EXPECT_TRUE(rangeBounds(copy.state()).empty()) << copy.state();
    }
}

TEST_F(CopyRanges, RecordedRangesThatDoNotFitAreRefusedNamingTheStateFileAndLine) {
    Copy copy(integerOrigin());
    const std::string original = copy.killAt(7500, copyArgs(2));
    ASSERT_EQ(rangeBounds(original).size(), 2u) << original;
    const long held = copy.rows();
    // The state's lines but those of BIG's ranges; the lines of each case go after them.
    std::string kept;
    int keptLines = 0;
    for (const char* word : {"#", "databases", "next-transaction", "started", "done", "rows"})
        for (const std::string& line : linesOf(original, word)) {
            kept += line + "\n";
            ++keptLines;
        }
    ASSERT_NE(kept.find("started \"BIG\""), std::string::npos) << original;
    const auto at = [&](int line) { return std::to_string(keptLines + line); };
    const std::string damaged = "vessora-copy.state\" is damaged at line ";
    const std::string misfit = "vessora-copy.state\" records ranges of table \"BIG\" that do not "
                               "fit this copy, at line ";
    struct Case {
        const char* name;
        std::string lines;
        std::string why;
    };
    const Case cases[] = {
        {"an overlap", "range 1 integer - 20001 \"BIG\"\nrange 2 integer 15000 - \"BIG\"\n",
         damaged + at(2)},
        {"a gap", "range 1 integer - 20001 \"BIG\"\nrange 2 integer 25000 - \"BIG\"\n",
         damaged + at(2)},
        {"a bound beyond the key's type",
         "range 1 smallint - 40000 \"BIG\"\nrange 2 smallint 40000 - \"BIG\"\n", damaged + at(1)},
        {"bounds of another type than the key's",
         "range 1 smallint - 20001 \"BIG\"\nrange 2 smallint 20001 - \"BIG\"\n",
         misfit + at(1) +
             ": its ranges were cut for a key of type smallint, its key ID is of type integer"},
        {"no range up to the greatest key",
         "range 1 integer - 20001 \"BIG\"\nrange 2 integer 20001 30000 \"BIG\"\n",
         misfit + at(2) + ": its last range ends below 30000"},
        {"ranges of a table without a key",
         "started \"NOKEY\"\nrange 1 integer - 50 \"NOKEY\"\nrange 2 integer 50 - \"NOKEY\"\n",
         "records ranges of table \"NOKEY\" that do not fit this copy, at line " + at(2) +
             ": the table has no key of one integer column to split it by now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string state = kept + c.lines;
        copy.dir.write("vessora-copy.state", state);
        const PrepResult r = copy.run(copyArgs(2));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        // Nothing changed.
        EXPECT_EQ(copy.rows(), held);
        EXPECT_EQ(copy.state(), state);
    }
    copy.dir.write("vessora-copy.state", original);
    const PrepResult r = copy.run(copyArgs(3));
    ASSERT_EQ(r.status, 0) << r.err;
    copy.expectExact();
}
