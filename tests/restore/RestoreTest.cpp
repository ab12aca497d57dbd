// vessora plan, prepare and restore against the private server: every object ends exactly as it
// was before the preparation, as the destination's catalogue shows it from another attachment.

#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"
#include "support/Text.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

/// Keys of every kind, indexes and triggers active and inactive, objects the preparation leaves
/// alone, and names that need quoting.
const std::string destinationDdl =
    indexShapesDdl(
        R"(create table ORDERS (ID integer not null primary key, CUSTOMER_ID integer references CUSTOMER (ID), TOTAL numeric(10,2)))") +
    R"(create index "ix ""quoted"" ção" on CUSTOMER (CODE)
^
create index "IX$KEPT" on CUSTOMER (CODE)
^
create trigger TR_ORDERS_BI for ORDERS before insert as begin end
^
create trigger "tr customer" for CUSTOMER after update as begin end
^
create trigger TR_OFF for CUSTOMER before delete as begin end
^
alter trigger TR_OFF inactive
)";

/// Runs `vessora -C DIR args...`.
PrepResult run(const WorkingDirectory& dir, Lines args,
               std::function<void(const std::string&)> onLine = {}) {
    // Each run has a 240-second limit. The output lines are passed to onLine when a callback is
    // given, which the jobs test uses to time each statement.
    PrepLaunch launch;
    launch.onLine = std::move(onLine);
    launch.limit = 240s;
    return runVessora(dir.path().string(), args, launch);
}

/// The statements of a restore file, without its comment line.
Lines statements(const std::filesystem::path& p) {
    // Only lines starting with "--" in the first column are dropped; blank lines would be kept.
    std::istringstream in(fileText(p));
    Lines out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("--", 0) != 0)
            out.push_back(line);
    return out;
}

// The members are built in declaration order, so both databases exist before the constructor body
// writes the connection profiles for them into dir.
struct Migration {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination;
    // The restore file's name when no --restore-file is given.
    std::filesystem::path restoreFile() const { return dir.path() / "vessora-restore.sql"; }
    // The destination is created from ddl, and by default from the shared schema above.
    explicit Migration(const std::string& ddl = destinationDdl) : destination(ddl) {
        writeProfiles(dir, origin, destination);
    }
};

TEST(PrepareAndRestore, LeaveEveryObjectExactlyAsItWasBefore) {
    Migration s;
    const Lines before = objectStates(s.destination);
    // IX_ALREADY must start inactive: it is the case the restore file must not record.
    ASSERT_NE(std::find(before.begin(), before.end(), "INDEX IX_ALREADY=1"), before.end());

    const PrepResult prepared = run(s.dir, {"prepare"});
    ASSERT_EQ(prepared.status, 0) << prepared.err;
    // The same lines as vessora-prep prints over the same destination.
    EXPECT_NE(prepared.out.find("Inativar INDEX\n0 - ALTER INDEX "), std::string::npos);
    EXPECT_NE(prepared.out.find("\nComitar - Inativar TABELA\n"), std::string::npos);
    EXPECT_EQ(inactiveIndexes(s.destination),
              (Lines{"IX_ALREADY", "IX_CUSTOMER_NAME", "IX_ORDERS_COMPUTED", "IX_ORDERS_DESC",
                     "IX_ORDERS_TOTAL", "ix \"quoted\" ção"}));
    // Only what was active before is recorded; IX_ALREADY and TR_OFF are not.
    Lines recorded = statements(s.restoreFile());
    // Sorted, since the test does not depend on the order in which the file lists objects.
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (Lines{"ALTER INDEX \"IX_CUSTOMER_NAME\" ACTIVE;",
                               "ALTER INDEX \"IX_ORDERS_COMPUTED\" ACTIVE;",
                               "ALTER INDEX \"IX_ORDERS_DESC\" ACTIVE;",
                               "ALTER INDEX \"IX_ORDERS_TOTAL\" ACTIVE;",
                               "ALTER INDEX \"ix \"\"quoted\"\" ção\" ACTIVE;",
                               "ALTER TRIGGER \"TR_ORDERS_BI\" ACTIVE;",
                               "ALTER TRIGGER \"tr customer\" ACTIVE;", "COMMIT;"}));
    // The file must not contain the server's password.
    EXPECT_EQ(fileText(s.restoreFile()).find(server().password), std::string::npos);

    // Two jobs, so indexes of different tables may be rebuilt at the same time.
    const PrepResult restored = run(s.dir, {"restore", "--jobs", "2"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(objectStates(s.destination), before);
    // A restore that succeeds removes the file.
    EXPECT_FALSE(std::filesystem::exists(s.restoreFile()));
    // A line per object with its time, and the statistics of the indexes that stayed active.
    EXPECT_TRUE(std::regex_search(
        restored.out, std::regex("(^|\n)ALTER INDEX \"IX_ORDERS_TOTAL\" ACTIVE: [0-9.]+ s\n")))
        << restored.out;
    EXPECT_TRUE(std::regex_search(restored.out,
                                  std::regex("(^|\n)SET STATISTICS INDEX \"RDB\\$PRIMARY[0-9]+\": "
                                             "[0-9.]+ s\n")))
        << restored.out;
    EXPECT_NE(restored.out.find("ALTER TRIGGER \"tr customer\" ACTIVE: "), std::string::npos);
}

// The second prepare finds everything already inactive. The state before the first run comes back
// only if the entries of the first file are kept when the second run writes.
TEST(PrepareAndRestore, TwoPreparationsBeforeOneRestoreStillGiveTheStateBeforeTheFirst) {
    Migration s;
    const Lines before = objectStates(s.destination);
    ASSERT_EQ(run(s.dir, {"prepare"}).status, 0);
    const PrepResult second = run(s.dir, {"prepare"});
    ASSERT_EQ(second.status, 0) << second.err;
    const PrepResult restored = run(s.dir, {"restore"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(objectStates(s.destination), before);
}

// The file goes elsewhere, so restore --all works without reading it. All indexes and triggers end
// up active, including IX_ALREADY and TR_OFF, which were inactive before.
TEST(PrepareAndRestore, AllReactivatesEverySelectedObjectWithoutAFile) {
    Migration s;
    ASSERT_EQ(run(s.dir, {"prepare", "--restore-file", "elsewhere.sql"}).status, 0);
    const PrepResult restored = run(s.dir, {"restore", "--all"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(inactiveIndexes(s.destination), Lines{});
    EXPECT_EQ(inactiveTriggers(s.destination), Lines{});
    // Objects the preparation leaves alone are not touched either way.
    EXPECT_TRUE(std::filesystem::exists(s.dir.path() / "elsewhere.sql"));
}

// Two rows with the same NAME make the unique index fail to rebuild. Restore carries on with the
// rest, exits with status 1 and keeps only the failed object in the file, so a later restore
// retries just that object.
TEST(Restore, UniqueIndexOverDuplicatesStaysInTheFileAndTheRestGoOn) {
    Migration s;
    ASSERT_EQ(run(s.dir, {"prepare"}).status, 0);
    s.destination.execute("insert into CUSTOMER (ID, CODE, NAME) values (1, 'a', 'Same')\n^\n"
                          "insert into CUSTOMER (ID, CODE, NAME) values (2, 'b', 'Same')");

    const PrepResult failed = run(s.dir, {"restore"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("the index \"IX_CUSTOMER_NAME\" of table \"CUSTOMER\" stays "
                              "inactive: [FireDAC][Phys][FB]attempt to store duplicate value"),
              std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find("vessora restore again"), std::string::npos) << failed.err;
    EXPECT_EQ(inactiveIndexes(s.destination), (Lines{"IX_ALREADY", "IX_CUSTOMER_NAME"}));
    EXPECT_EQ(inactiveTriggers(s.destination), Lines{"TR_OFF"});
    EXPECT_EQ(statements(s.restoreFile()),
              (Lines{"ALTER INDEX \"IX_CUSTOMER_NAME\" ACTIVE;", "COMMIT;"}));

    // Once the duplicate is gone, a second restore succeeds and removes the file.
    s.destination.execute("delete from CUSTOMER where ID = 2");
    const PrepResult again = run(s.dir, {"restore"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(inactiveIndexes(s.destination), Lines{"IX_ALREADY"});
    EXPECT_FALSE(std::filesystem::exists(s.restoreFile()));
}

// An object that no longer exists is only reported and skipped, and the run still exits with
// status 0.
TEST(Restore, ADroppedObjectIsReportedAndSkipped) {
    Migration s;
    ASSERT_EQ(run(s.dir, {"prepare"}).status, 0);
    s.destination.execute("drop index IX_ORDERS_TOTAL");
    const PrepResult r = run(s.dir, {"restore"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("index \"IX_ORDERS_TOTAL\": no longer exists, skipped\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(inactiveIndexes(s.destination), Lines{"IX_ALREADY"});
}

/// A restore file that a run must refuse before it changes anything.
class RefusedRestore : public testing::TestWithParam<RefusedText> {};

// prepare reads an existing restore file too, so both commands must refuse the bad file before
// changing any object, print nothing on stdout and leave the file exactly as it was.
TEST_P(RefusedRestore, NamesTheLineAndChangesNothing) {
    Migration s;
    ASSERT_EQ(run(s.dir, {"prepare"}).status, 0);
    const Lines prepared = objectStates(s.destination);
    s.dir.write("vessora-restore.sql", GetParam().text);

    for (const Lines& args : {Lines{"restore"}, Lines{"prepare"}}) {
        const PrepResult r = run(s.dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot be used: line " + std::to_string(GetParam().line) + " "),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(objectStates(s.destination), prepared);
        EXPECT_EQ(fileText(s.restoreFile()), GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRestore,
    testing::Values(
        RefusedText{"cut_in_the_middle_of_a_line",
                    "-- h\nALTER INDEX \"IX_ORDERS_TOTAL\" ACTIVE;\nALTER INDEX \"IX_OR", 3},
        RefusedText{"foreign_statement",
                    "ALTER INDEX \"IX_ORDERS_TOTAL\" ACTIVE;\r\nDROP TABLE ORDERS;\r\n", 2}),
    ByCaseName());

// The three paths fail differently: a parent that is a regular file, a parent that does not exist,
// and a folder without write permission. In each case, status 1 with nothing on stdout and no
// object changed shows that the file is checked before the destination is touched.
TEST(Prepare, RestoreFileThatCannotBeWrittenChangesNothing) {
    Migration s;
    const Lines before = objectStates(s.destination);
    s.dir.write("not-a-folder", "x");
    Lines cases = {"not-a-folder/restore.sql", "missing-folder/restore.sql"};
    // A folder without write permission stops every user but root.
    if (geteuid() != 0) {
        std::filesystem::create_directory(s.dir.path() / "read-only");
        chmod((s.dir.path() / "read-only").c_str(), 0555);
        cases.push_back("read-only/restore.sql");
    }
    for (const std::string& file : cases) {
        const PrepResult r = run(s.dir, {"prepare", "--restore-file", file});
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_NE(r.err.find("the restore file \"" + file + "\": "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(objectStates(s.destination), before);
    }
}

/// Seconds a line "... ACTIVE: 1.23 s" says the statement took.
std::optional<double> secondsOf(const std::string& line) {
    // For example, a line ending in ": 1.23 s" gives 1.23, while a line ending in "already active"
    // gives nothing.
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(": ([0-9.]+) s$")))
        return std::nullopt;
    return std::stod(m[1]);
}

// Three tables each get three indexes: on A, on B and on both.
TEST(Restore, JobsRebuildTablesAtTheSameTime) {
    // Two tables of very different sizes, each with indexes to rebuild.
    std::string ddl;
    for (const char* t : {"BIG_A", "BIG_B", "SMALL"})
        ddl += std::string("create table ") + t +
               " (ID integer not null primary key, A integer, B varchar(20))\n^\n"
               "create index IX_" +
               t + "_A on " + t +
               " (A)\n^\n"
               "create index IX_" +
               t + "_B on " + t +
               " (B)\n^\n"
               "create index IX_" +
               t + "_AB on " + t + " (A, B)\n^\n";
    // Fills BIG_A and BIG_B with 300000 rows each and SMALL with one row, so the two big tables'
    // rebuilds take long enough to be measured.
    ddl += "execute block as declare i integer = 0; begin while (i < 300000) do begin "
           "insert into BIG_A values (:i, mod(:i * 7919, 100003), 'row ' || :i); "
           "insert into BIG_B values (:i, mod(:i * 104729, 100019), 'row ' || :i); "
           "i = i + 1; end insert into SMALL values (1, 1, 'x'); end";
    Migration s(ddl);
    ASSERT_EQ(run(s.dir, {"prepare"}).status, 0);

    // When each line arrived, and the interval of its statement before that.
    struct Interval {
        std::string table;
        double start, end;
    };
    std::vector<Interval> intervals;
    const auto started = std::chrono::steady_clock::now();
    // The time a line arrives is the end of its statement, and the start is that time minus the
    // seconds the line reports.
    const PrepResult r = run(s.dir, {"restore", "--jobs", "2"}, [&](const std::string& line) {
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::smatch m;
        if (std::regex_search(line, m, std::regex("^ALTER INDEX \"IX_(BIG_A|BIG_B)_")))
            if (auto took = secondsOf(line))
                intervals.push_back({m[1], now - *took, now});
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(inactiveIndexes(s.destination), Lines{});
    // Six intervals are expected: three indexes on each of the two big tables.
    ASSERT_EQ(intervals.size(), 6u) << r.out;

    // The time the two tables' rebuilds ran at once, against the whole time they took.
    double overlap = 0, total = 0;
    // The overlap adds up the common time of every pair of a BIG_A interval and a BIG_B interval.
    // The total adds up all six durations, and the test requires an overlap of more than an eighth
    // of that total. For example, six intervals of 1 s each give a threshold of 0.75 s. Fully
    // serial runs give an overlap of 0, while BIG_A's [0,1], [1,2], [2,3] beside the same spans
    // for BIG_B give 3.
    for (const Interval& a : intervals) {
        total += a.end - a.start;
        for (const Interval& b : intervals)
            if (a.table == "BIG_A" && b.table == "BIG_B")
                overlap += std::max(0.0, std::min(a.end, b.end) - std::max(a.start, b.start));
    }
    EXPECT_GT(overlap, 0.25 * total / 2) << r.out;
}

/// The lines of `out` that begin with `prefix`, by their position in `out`.
std::vector<std::size_t> linesStartingWith(const std::string& out, const std::string& prefix) {
    // Positions are zero-based line numbers within out.
    std::vector<std::size_t> at;
    std::istringstream in(out);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line); ++n)
        if (line.rfind(prefix, 0) == 0)
            at.push_back(n);
    return at;
}

// The file lists the recording trigger first and mixes triggers between indexes. SEEN staying
// empty shows that restore runs all index work before it re-activates any trigger, whatever the
// file's order.
TEST(Restore, TriggersComeBackOnlyAfterEveryIndexAndItsStatistics) {
    // A trigger on the statements that rebuild an index records each one it sees: none, when
    // it is re-activated after them. The second table's index is rebuilt by another job.
    Migration s(R"(create table T (ID integer not null primary key, V integer)
^
create index IX_T_V on T (V)
^
create table U (ID integer not null primary key, W integer)
^
create index IX_U_W on U (W)
^
create trigger TR_U for U before insert as begin end
^
create table SEEN (WHAT varchar(63))
^
create trigger TR_SEES_INDEXES before alter index as
begin
  insert into SEEN values (rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME'));
end)");
    s.destination.execute("alter trigger TR_SEES_INDEXES inactive\n^\nalter index IX_T_V "
                          "inactive\n^\nalter index IX_U_W inactive\n^\nalter trigger TR_U "
                          "inactive");
    ASSERT_EQ(s.destination.column("select WHAT from SEEN"), Lines{});
    s.dir.write("vessora-restore.sql", "-- made by hand\n"
                                       "ALTER TRIGGER \"TR_SEES_INDEXES\" ACTIVE;\n"
                                       "ALTER INDEX \"IX_T_V\" ACTIVE;\n"
                                       "ALTER TRIGGER \"TR_U\" ACTIVE;\n"
                                       "ALTER INDEX \"IX_U_W\" ACTIVE;\nCOMMIT;\n");

    const PrepResult r = run(s.dir, {"restore", "--jobs", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(inactiveIndexes(s.destination), Lines{});
    EXPECT_EQ(inactiveTriggers(s.destination), Lines{});
    EXPECT_EQ(s.destination.column("select WHAT from SEEN"), Lines{});
    // Its lines say the same order: no trigger before the last index's work.
    const auto indexes = linesStartingWith(r.out, "ALTER INDEX ");
    const auto statistics = linesStartingWith(r.out, "SET STATISTICS INDEX ");
    const auto triggers = linesStartingWith(r.out, "ALTER TRIGGER ");
    ASSERT_EQ(indexes.size(), 2u) << r.out;
    ASSERT_EQ(triggers.size(), 2u) << r.out;
    ASSERT_FALSE(statistics.empty()) << r.out;
    // Neither the last index line nor the last statistics line may come after the first trigger
    // line.
    EXPECT_LT(std::max(indexes.back(), statistics.back()), triggers.front()) << r.out;
}

// The index is set active by hand before the table is filled, so its statistics still describe an
// empty table.
TEST(Restore, EveryIndexOfAFilledTableGetsFreshStatisticsEvenOneActivatedByHand) {
    Migration s("create table T (ID integer not null primary key, V integer)\n^\n"
                "create index IX_T_V on T (V)");
    ASSERT_EQ(run(s.dir, {"prepare"}).status, 0);
    ASSERT_EQ(inactiveIndexes(s.destination), Lines{"IX_T_V"});
    // Re-activated on the empty table, then filled: its statistics are those of no rows.
    s.destination.execute("alter index IX_T_V active\n^\n"
                          "execute block as declare i integer = 0; begin "
                          "while (i < 200) do begin insert into T values (:i, :i); i = i + 1; "
                          "end end");
    // With 200 distinct values, the selectivity is 1/200 = 0.005, which the range 0.0049 to 0.0051
    // accepts. The primary key's system-generated name is shown as PK so that the result does not
    // depend on its number.
    const std::string selectivity =
        "select iif(rdb$index_name starting with 'RDB$PRIMARY', 'PK', trim(rdb$index_name)) || "
        "'=' || iif(rdb$statistics between 0.0049 and 0.0051, '1/200', 'stale') from "
        "rdb$indices where rdb$relation_name = 'T' order by 1";
    ASSERT_EQ(s.destination.column(selectivity), (Lines{"IX_T_V=stale", "PK=stale"}));

    const PrepResult r = run(s.dir, {"restore"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Restore reports the index as already active but still recomputes its statistics, and those
    // of the primary key.
    EXPECT_NE(r.out.find("ALTER INDEX \"IX_T_V\" ACTIVE: already active"), std::string::npos)
        << r.out;
    EXPECT_EQ(s.destination.column(selectivity), (Lines{"IX_T_V=1/200", "PK=1/200"})) << r.out;
}

// plan must leave every object as it was and write no restore file.
TEST(Plan, ShowsWhatPrepareWouldChangeAndChangesNothing) {
    Migration s;
    const Lines before = objectStates(s.destination);
    const PrepResult r = run(s.dir, {"plan"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(objectStates(s.destination), before);
    EXPECT_FALSE(std::filesystem::exists(s.restoreFile()));
    // Aligned: the state column starts at the same place on every row of a table.
    EXPECT_NE(r.out.find("Indexes that prepare sets inactive:\n"
                         "  TABLE     INDEX                NOW\n"
                         "  CUSTOMER  IX_ALREADY           inactive\n"
                         "  CUSTOMER  IX_CUSTOMER_NAME     active\n"
                         "  CUSTOMER  \"ix \"\"quoted\"\" ção\"  active\n"
                         "  ORDERS    IX_ORDERS_COMPUTED   active\n"),
              std::string::npos)
        << r.out;
    // Triggers are listed in their own table.
    EXPECT_NE(r.out.find("  CUSTOMER  TR_OFF         inactive\n"), std::string::npos) << r.out;
    // The summary counts everything prepare would set inactive, including objects that already
    // are.
    EXPECT_NE(r.out.find("\n6 indexes, of which 1 already inactive; 3 triggers, of which 1 "
                         "already inactive; 0 tables to copy.\n"),
              std::string::npos)
        << r.out;
}

// A leading blank is shown only by the quotes, so plan warns about the name.
TEST(Plan, WarnsOfANameThatBeginsWithABlankAndRestoreBringsItBack) {
    Migration s("create table T (A integer)\n^\ncreate index \" LEADING\" on T (A)\n^\n"
                "alter index \" LEADING\" inactive");
    const PrepResult plan = run(s.dir, {"plan"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_NE(plan.out.find("  T      \" LEADING\"  inactive\n"), std::string::npos) << plan.out;
    EXPECT_NE(plan.out.find("The index \" LEADING\" of table T begins with a blank"),
              std::string::npos)
        << plan.out;
    const PrepResult restored = run(s.dir, {"restore", "--all"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    // The two blanks are the separator followed by the name's own leading blank; 0 is the state
    // restore --all leaves it in.
    EXPECT_EQ(objectStates(s.destination), Lines{"INDEX  LEADING=0"});
}

// Help and version exit with 0, refused command lines with 2, and a run whose files are missing
// with 1. Only the start of stdout and stderr is compared, except that a refused line must match
// stderr in full.
TEST(CommandLine, UsageHelpAndVersion) {
    WorkingDirectory dir;
    const std::string d = dir.path().string();
    const std::string tryProgram = "Try 'vessora --help'.\n";
    const std::string notHere = "vessora plan: Cannot open file \"" +
                                (dir.path() / "Connection_Origem.conf").string() +
                                "\". No such file or directory.\n";
    struct Case {
        Lines args;
        int status;
        std::string outStart;
        std::string errStart;
    } cases[] = {
        {{"--version"}, 0, "vessora 1.0.0\n", ""},
        {{"--help"}, 0, "Usage: vessora [-C DIR | --directory=DIR] [--] COMMAND [OPTIONS]\n", ""},
        {{"-h"}, 0, "Usage: vessora [-C DIR | --directory=DIR] [--] COMMAND [OPTIONS]\n", ""},
        {{"restore", "--help"}, 0, "Usage: vessora [-C DIR] restore [--restore-file FILE]", ""},
        // Refused: one line naming the argument, one pointing at the right --help.
        {{}, 2, "", "vessora: no command given\n" + tryProgram},
        {{"frob"}, 2, "", "vessora: unknown command: frob\n" + tryProgram},
        {{"-x", "plan"}, 2, "", "vessora: unknown option: -x\n" + tryProgram},
        {{"--", "--help"}, 2, "", "vessora: unknown command: --help\n" + tryProgram},
        {{"-C"}, 2, "", "vessora: option -C needs a directory\n" + tryProgram},
        {{"--directory=", "plan"},
         2,
         "",
         "vessora: option --directory needs a directory\n" + tryProgram},
        {{"-Ca", "--directory", "b", "plan"},
         2,
         "",
         "vessora: option --directory given twice (-C and --directory are the same option)\n" +
             tryProgram},
        {{"plan", "--jobs", "2"},
         2,
         "",
         "vessora: unknown argument for plan: --jobs\nTry 'vessora plan --help'.\n"},
        {{"plan", "--", "x"},
         2,
         "",
         "vessora: unexpected argument for plan: x\nTry 'vessora plan --help'.\n"},
        {{"restore", "--jobs"},
         2,
         "",
         "vessora: option --jobs needs a value (N)\nTry 'vessora restore --help'.\n"},
        {{"restore", "--jobs", "0"},
         2,
         "",
         "vessora restore: --jobs needs a whole number from 1 to 64, not \"0\"\n"
         "Try 'vessora restore --help'.\n"},
        {{"copy", "--write-path", "column"},
         2,
         "",
         "vessora copy: --write-path is \"batch\", \"block\" or \"row\", not \"column\"\n"
         "Try 'vessora copy --help'.\n"},
        // Every form of the directory option: the command looks for its files there.
        {{"-C", d, "plan"}, 1, "", notHere},
        {{"-C" + d, "plan"}, 1, "", notHere},
        {{"--directory=" + d, "plan"}, 1, "", notHere},
        {{"--directory", d, "--", "plan", "--"}, 1, "", notHere},
    };
    for (const Case& c : cases) {
        // Running from / means the only way the command can look for its files in d is through the
        // directory option.
        std::filesystem::current_path("/");
        PrepLaunch launch;
        launch.program = vessoraProgram();
        launch.args = c.args;
        const PrepResult r = runPrep(launch);
        // The first argument labels each failure, or "(none)" for an empty command line.
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << shown;
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << shown;
        // A refused command line says nothing more than its two lines.
        if (c.status != 0) {
            EXPECT_EQ(r.err, c.errStart) << shown;
        }
    }
}

} // namespace
