// The least 64-bit integer, -9223372036854775808, in keys: the server's index build takes it
// for 0 (a key over both is refused as a duplicate) and its index searches look for it where 0
// is. migrate keeps such keys and unique indexes in force during the load and reads such a
// table whole, so that it ends equal; restore, meeting such a refusal, says that no two rows
// are alike. Checked from the test's own attachments.

#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"
#include "support/Text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

const std::string least = "-9223372036854775808";

/// PARENT's key, a UNIQUE over a NUMERIC(18,2) and a unique index of no constraint each hold
/// the least value beside 0; CHILD refers to PARENT; PLAIN's BIGINT key holds no such value
/// and is dropped for the load as any key is.
const char* const ddl =
    "create table PARENT (ID bigint not null, CODE numeric(18,2) not null, ALT bigint, "
    "NAME varchar(10), constraint PK_PARENT primary key (ID), constraint UQ_PARENT_CODE "
    "unique (CODE))\n^\n"
    "create unique index UX_PARENT_ALT on PARENT (ALT)\n^\n"
    "create table CHILD (ID integer not null primary key, PARENT bigint, "
    "constraint FK_CHILD_PARENT foreign key (PARENT) references PARENT (ID))\n^\n"
    "create table PLAIN (ID bigint not null, constraint PK_PLAIN primary key (ID))";

/// `half` keys on each side of 0 with 0 itself, and the least value; children of the least,
/// of 0 and of a few others; 100 PLAIN rows.
std::string originRows(int half) {
    const std::string h = std::to_string(half);
    return "execute block as declare i integer = -" + h + "; begin while (i <= " + h +
           ") do begin insert into PARENT values (:i, :i, :i, 'p'); i = i + 1; end "
           "insert into PARENT values (" +
           least + ", -92233720368547758.08, " + least +
           ", 'least'); "
           "insert into CHILD values (1, " +
           least +
           "); insert into CHILD values (2, 0); insert into CHILD values (3, -5); "
           "insert into CHILD values (4, 5); insert into CHILD values (5, null); "
           "i = 1; while (i <= 100) do begin insert into PLAIN values (:i); i = i + 1; end end";
}

/// The constraints with their indexes, and every user index with its state.
Lines keyCatalogue(const TestDatabase& db) {
    Lines all = db.column("select 'C ' || trim(rdb$constraint_name) || ' ' || "
                          "trim(rdb$constraint_type) || ' ' || coalesce(trim(rdb$index_name), '-') "
                          "from rdb$relation_constraints where rdb$constraint_type in "
                          "('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY')");
    const Lines indexes = db.column("select 'I ' || trim(rdb$index_name) || ' ' || "
                                    "coalesce(rdb$unique_flag, 0) || ' ' || "
                                    "coalesce(rdb$index_inactive, 0) from rdb$indices "
                                    "where coalesce(rdb$system_flag, 0) = 0");
    all.insert(all.end(), indexes.begin(), indexes.end());
    std::sort(all.begin(), all.end());
    return all;
}

/// A summary of every table's rows that differs when a row is lost, doubled or changed; read
/// without an index (the key's would misplace the least value).
Lines rowSummary(const TestDatabase& db) {
    Lines all;
    for (const char* sql :
         {"select count(*) || ' ' || count(distinct ID) || ' ' || sum(mod(ID, 997)) || ' ' || "
          "count(case when ID + 0 = -9223372036854775808 then 1 end) || ' ' || "
          "count(case when CODE + 0 = -92233720368547758.08 then 1 end) || ' ' || "
          "count(case when ALT + 0 = -9223372036854775808 then 1 end) from PARENT",
          "select list(ID || ':' || coalesce(PARENT, '-'), ',') from (select ID, PARENT from "
          "CHILD order by ID)",
          "select count(*) from PLAIN"}) {
        const Lines part = db.column(sql);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Both databases on this server: the main one here; the Firebird 4 build of this file
// (tests/firebird4) defines it, as Firebird 4.0.5 keeps the least value where 0 is too.
#ifndef VESSORA_INT64_SERVER
#define VESSORA_INT64_SERVER VESSORA_TEST_MAIN_SERVER
#define VESSORA_INT64_SUITE Int64MinimumKeys
#else
#define VESSORA_INT64_SUITE Firebird4Int64MinimumKeys
#endif
constexpr ServerVersion server = ServerVersion::VESSORA_INT64_SERVER;

struct MinimumMigration {
    explicit MinimumMigration(int half = 100)
        : origin(std::string(ddl) + "\n^\n" + originRows(half), "UTF8", server),
          destination(ddl, "UTF8", server) {
        writeProfiles(dir, origin, destination);
        before = keyCatalogue(destination);
    }
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination;
    Lines before;

    std::filesystem::path restoreFile() const { return dir.path() / "vessora-restore.sql"; }
    PrepResult run(Lines args) const {
        PrepLaunch launch;
        launch.limit = 300s;
        return runVessora(dir.path().string(), args, launch);
    }
};

TEST(VESSORA_INT64_SUITE, PlanListsTheKeysAndUniqueIndexesOverTheLeastValueAndChangesNothing) {
    MinimumMigration m;
    const PrepResult plan = m.run({"plan"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    const std::size_t block = plan.out.find("Keys and unique indexes that migrate keeps in force");
    ASSERT_NE(block, std::string::npos) << plan.out;
    const std::string listed = plan.out.substr(block);
    // Each listed on a line of its own with its column and the value as the column holds it.
    struct Case {
        const char* name;
        std::string column;
        std::string value;
    };
    for (const Case& c : {Case{"PARENT  PK_PARENT ", "ID", least},
                          Case{"PARENT  UQ_PARENT_CODE ", "CODE", "-92233720368547758.08"},
                          Case{"PARENT  index UX_PARENT_ALT ", "ALT", least},
                          Case{"PK_PLAIN", "", ""}, Case{"FK_CHILD_PARENT", "", ""}}) {
        SCOPED_TRACE(c.name);
        const std::size_t at = listed.find(c.name);
        ASSERT_EQ(at != std::string::npos, !c.column.empty()) << listed;
        if (c.column.empty())
            continue;
        const std::string line = listed.substr(at, listed.find('\n', at) - at);
        EXPECT_TRUE(has(line, " " + c.column + " ")) << line;
        EXPECT_TRUE(line.size() >= c.value.size() &&
                    line.compare(line.size() - c.value.size(), c.value.size(), c.value) == 0)
            << line;
    }
    // The deferred keys' block still names the others, and not these.
    const std::string deferred = plan.out.substr(0, block);
    EXPECT_TRUE(has(deferred, "PK_PLAIN")) << deferred;
    EXPECT_TRUE(has(deferred, "FK_CHILD_PARENT")) << deferred;
    EXPECT_FALSE(has(deferred, "PRIMARY KEY (\"ID\") USING ASC INDEX \"PK_PARENT\"")) << deferred;
    EXPECT_EQ(keyCatalogue(m.destination), m.before) << "plan changes nothing";
}

TEST(VESSORA_INT64_SUITE, MigrateEndsEqualWithEveryKeyAndIndexBackOnOneJobAndOnThree) {
    // 200,001 keys around 0 and the least: on three jobs a table that would be split.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        MinimumMigration m(100000);
        const PrepResult r = m.run({"migrate", "--rows", "--jobs", jobs});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "ALTER INDEX \"UX_PARENT_ALT\" ACTIVE (kept active for the load"))
            << r.out;
        // Only the keys over the least value stayed in force; the others went for the load.
        EXPECT_FALSE(has(r.out, "DROP CONSTRAINT \"PK_PARENT\"")) << r.out;
        EXPECT_FALSE(has(r.out, "DROP CONSTRAINT \"UQ_PARENT_CODE\"")) << r.out;
        EXPECT_TRUE(has(r.out, "DROP CONSTRAINT \"PK_PLAIN\"")) << r.out;
        EXPECT_TRUE(has(r.out, "DROP CONSTRAINT \"FK_CHILD_PARENT\"")) << r.out;
        EXPECT_EQ(keyCatalogue(m.destination), m.before);
        EXPECT_EQ(rowSummary(m.destination), rowSummary(m.origin));
        EXPECT_FALSE(std::filesystem::exists(m.restoreFile()));
        // In force: the least value again, and a child of no parent, are refused.
        EXPECT_ANY_THROW(m.destination.execute("insert into PARENT values (" + least +
                                               ", 1.5, 7777777, 'twin')"));
        EXPECT_ANY_THROW(m.destination.execute("insert into CHILD values (99, 123456789)"));
    }
}

TEST(VESSORA_INT64_SUITE, RestoreRefusedByTheIndexBuildSaysNoTwoRowsAreAlike) {
    // The destination holds the rows without PARENT's key and CHILD's foreign key, which the
    // restore file records: as a copy of an earlier version left them.
    MinimumMigration m;
    m.destination.execute("alter table CHILD drop constraint FK_CHILD_PARENT\n^\n"
                          "alter table PARENT drop constraint PK_PARENT\n^\n" +
                          originRows(100));
    {
        std::ofstream file(m.restoreFile());
        file << "ALTER TABLE \"PARENT\" ADD CONSTRAINT \"PK_PARENT\" PRIMARY KEY (\"ID\") USING "
                "ASC INDEX \"PK_PARENT\";\nALTER TABLE \"CHILD\" ADD CONSTRAINT "
                "\"FK_CHILD_PARENT\" FOREIGN KEY (\"PARENT\") REFERENCES \"PARENT\" (\"ID\") "
                "USING ASC INDEX \"FK_CHILD_PARENT\";\nCOMMIT;\n";
    }
    const PrepResult r = m.run({"restore"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "no two rows of \"PARENT\" hold the same ID")) << r.err;
    EXPECT_TRUE(has(r.err, "the server's index build refused rows that hold no duplicate"))
        << r.err;
    EXPECT_TRUE(has(r.err, "vessora copy --truncate --tables PARENT")) << r.err;
    EXPECT_FALSE(has(r.err, "is held by")) << r.err;
    EXPECT_EQ(m.destination.column("select count(*) from rdb$relation_constraints where "
                                   "rdb$relation_name in ('PARENT', 'CHILD') and "
                                   "rdb$constraint_type in ('PRIMARY KEY', 'FOREIGN KEY')"),
              Lines{"1"})
        << "CHILD's own key only";
    const std::string file = fileText(m.restoreFile());
    EXPECT_TRUE(has(file, "PK_PARENT")) << file;
    EXPECT_TRUE(has(file, "FK_CHILD_PARENT")) << file;

    // A real duplicate is still named with its rows.
    m.destination.execute("delete from PARENT where ID = " + least +
                          "\n^\ninsert into PARENT values (7, 70000, null, 'twin')");
    const PrepResult twin = m.run({"restore"});
    EXPECT_EQ(twin.status, 1) << twin.out << twin.err;
    EXPECT_TRUE(has(twin.err, "the key ID = 7 is held by 2 rows")) << twin.err;
    EXPECT_FALSE(has(twin.err, "no two rows")) << twin.err;
}

} // namespace
