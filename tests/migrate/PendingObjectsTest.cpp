// Objects a migration has yet to bring back: a destination prepared before by vessora-prep (as
// the window prepares it) has its indexes and triggers inactive already, and migrate brings
// back those the origin holds active; restore --all adds back the constraints the restore file
// records; verify reports what is pending instead of calling the destination equal. Checked
// from the test's own attachments.

#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"
#include "support/Text.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

/// Both sides: two tables with every kind of constraint, plain indexes and table triggers, an
/// index and a trigger inactive on purpose (IX_BOTH_OFF, TR_BOTH_OFF).
const char* const sharedDdl = R"(create table CUSTOMER (ID integer not null, CODE varchar(10),
  NAME varchar(20), constraint PK_CUSTOMER primary key (ID), constraint UQ_CUSTOMER_CODE unique
  (CODE), constraint CK_CUSTOMER_ID check (ID > 0))
^
create table SALES (ID integer not null, CUST integer, QTY integer, constraint PK_SALES primary
  key (ID), constraint FK_SALES_CUST foreign key (CUST) references CUSTOMER (ID))
^
create index IX_CUSTOMER_NAME on CUSTOMER (NAME)
^
create descending index IX_SALES_QTY on SALES (QTY)
^
create index IX_BOTH_OFF on SALES (CUST, QTY)
^
alter index IX_BOTH_OFF inactive
^
create trigger TR_CUSTOMER_BI for CUSTOMER before insert as begin end
^
create trigger TR_BOTH_OFF for SALES before update as begin end
^
alter trigger TR_BOTH_OFF inactive
)";

/// What only the destination has, inactive: objects the origin lacks.
const char* const destinationOnlyDdl = R"(
^
create index IX_DEST_ONLY on CUSTOMER (CODE, NAME)
^
alter index IX_DEST_ONLY inactive
^
create trigger TR_DEST_ONLY for SALES after insert as begin end
^
alter trigger TR_DEST_ONLY inactive
)";

const char* const originRows =
    "execute block as declare i integer = 1; begin "
    "while (i <= 20) do begin insert into CUSTOMER values (:i, 'C' || :i, 'n' || :i); "
    "insert into SALES values (:i, :i, :i * 2); insert into SALES values (:i + 100, :i, 1); "
    "i = i + 1; end end";

/// The objects as the destination must end: those the origin holds active, active again;
/// those inactive in both, or only in the destination, still inactive; the keys' indexes back.
const Lines migratedStates{
    "INDEX FK_SALES_CUST=0",    "INDEX IX_BOTH_OFF=1",      "INDEX IX_CUSTOMER_NAME=0",
    "INDEX IX_DEST_ONLY=1",     "INDEX IX_SALES_QTY=0",     "INDEX PK_CUSTOMER=0",
    "INDEX PK_SALES=0",         "INDEX UQ_CUSTOMER_CODE=0", "TRIGGER TR_BOTH_OFF=1",
    "TRIGGER TR_CUSTOMER_BI=0", "TRIGGER TR_DEST_ONLY=1",
};

/// The user tables' constraints of every kind but NOT NULL, with their tables, sorted.
Lines constraints(const TestDatabase& db) {
    return db.column("select trim(rdb$constraint_type) || ' ' || trim(rdb$constraint_name) || "
                     "' ' || trim(rdb$relation_name) from rdb$relation_constraints where "
                     "rdb$constraint_type <> 'NOT NULL' and rdb$relation_name in ('CUSTOMER', "
                     "'SALES') order by 1");
}

struct Pair {
    Pair()
        : origin(std::string(sharedDdl) + "^\n" + originRows),
          destination(std::string(sharedDdl) + destinationOnlyDdl) {
        writeProfiles(dir, origin, destination);
        keys = constraints(destination);
    }
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination;
    /// The destination's constraints before any run.
    Lines keys;

    std::filesystem::path file(const std::string& name = "vessora-restore.sql") const {
        return dir.path() / name;
    }
    PrepResult run(const Lines& args, PrepLaunch launch = {}) const {
        launch.limit = 240s;
        return runVessora(dir.path().string(), args, launch);
    }
    /// vessora-prep over the destination, as the window's Iniciar runs it.
    void prepareWithoutVessora() const {
        PrepLaunch launch;
        launch.args = {"-C", dir.path().string()};
        const PrepResult r = runPrep(launch);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    std::string rows(const TestDatabase& db) const {
        return db
            .column("select count(*) || ' ' || sum(ID * QTY) || ' ' || sum(CUST) from "
                    "SALES")
            .at(0);
    }
};

TEST(PreparedBefore, MigrateBringsBackWhatTheOriginHoldsActiveAndLeavesTheRest) {
    Pair p;
    ASSERT_NO_FATAL_FAILURE(p.prepareWithoutVessora());
    ASSERT_EQ(inactiveIndexes(p.destination),
              (Lines{"IX_BOTH_OFF", "IX_CUSTOMER_NAME", "IX_DEST_ONLY", "IX_SALES_QTY"}));

    const PrepResult plan = p.run({"plan"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(section(plan.out, "Indexes and triggers inactive in the destination, against the "
                                "origin's of the same name:"),
              "  TABLE     KIND     NAME              ORIGIN    MIGRATE\n"
              "  CUSTOMER  index    IX_CUSTOMER_NAME  active    re-activates it at the end\n"
              "  CUSTOMER  index    IX_DEST_ONLY      none      leaves it inactive\n"
              "  CUSTOMER  trigger  TR_CUSTOMER_BI    active    re-activates it at the end\n"
              "  SALES     index    IX_BOTH_OFF       inactive  leaves it inactive\n"
              "  SALES     index    IX_SALES_QTY      active    re-activates it at the end\n"
              "  SALES     trigger  TR_BOTH_OFF       inactive  leaves it inactive\n"
              "  SALES     trigger  TR_DEST_ONLY      none      leaves it inactive\n")
        << plan.out;

    const PrepResult r = p.run({"migrate", "--rows"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(objectStates(p.destination), migratedStates);
    EXPECT_EQ(constraints(p.destination), p.keys);
    EXPECT_EQ(p.rows(p.destination), p.rows(p.origin));
    EXPECT_FALSE(std::filesystem::exists(p.file()));
    // Said as it happens: recorded by the preparation, re-activated by the restore.
    EXPECT_TRUE(has(r.err, "recorded to re-activate: index \"IX_CUSTOMER_NAME\", index "
                           "\"IX_SALES_QTY\", trigger \"TR_CUSTOMER_BI\"."))
        << r.err;
    EXPECT_TRUE(has(r.err, "left so (the origin lacks them, or holds them inactive too): index "
                           "\"IX_BOTH_OFF\", index \"IX_DEST_ONLY\", trigger \"TR_BOTH_OFF\", "
                           "trigger \"TR_DEST_ONLY\"."))
        << r.err;
    EXPECT_TRUE(has(r.out, "ALTER TRIGGER \"TR_CUSTOMER_BI\" ACTIVE: ")) << r.out;
    // In force: the trigger fires again, so that a rule of the application would.
    p.destination.execute("create exception E_FIRED 'fired'\n^\n"
                          "alter trigger TR_CUSTOMER_BI as begin exception E_FIRED; end");
    EXPECT_ANY_THROW(p.destination.execute("insert into CUSTOMER values (99, 'X', 'x')"));
}

/// The restore file `copy --defer-constraints` writes (the default, or one it is told).
struct FileCase {
    const char* name;
    Lines fileOption;
};

TEST(RestoreAll, AddsBackTheConstraintsTheRestoreFileRecords) {
    for (const FileCase& c :
         {FileCase{"default", {}}, FileCase{"named", {"--restore-file", "elsewhere.sql"}}}) {
        SCOPED_TRACE(c.name);
        Pair p;
        ASSERT_NO_FATAL_FAILURE(p.prepareWithoutVessora());
        Lines copy{"copy", "--defer-constraints"};
        copy.insert(copy.end(), c.fileOption.begin(), c.fileOption.end());
        const PrepResult copied = p.run(copy);
        ASSERT_EQ(copied.status, 0) << copied.out << copied.err;
        ASSERT_EQ(constraints(p.destination), Lines{}) << "the copy dropped them all";

        Lines all{"restore", "--all"};
        all.insert(all.end(), c.fileOption.begin(), c.fileOption.end());
        const PrepResult restored = p.run(all);
        ASSERT_EQ(restored.status, 0) << restored.out << restored.err;
        EXPECT_EQ(constraints(p.destination), p.keys);
        // --all: every object the preparation selects, whatever the origin holds.
        EXPECT_EQ(inactiveIndexes(p.destination), Lines{});
        EXPECT_EQ(inactiveTriggers(p.destination), Lines{});
        EXPECT_FALSE(std::filesystem::exists(
            p.file(c.fileOption.empty() ? "vessora-restore.sql" : "elsewhere.sql")));
        EXPECT_EQ(p.rows(p.destination), p.rows(p.origin));
    }
}

TEST(RestoreAll, AKeyTheRowsBreakStaysInTheFileAndTheStatusSaysSo) {
    Pair p;
    ASSERT_NO_FATAL_FAILURE(p.prepareWithoutVessora());
    ASSERT_EQ(p.run({"copy", "--defer-constraints"}).status, 0);
    // A row put in since, which the UNIQUE refuses.
    p.destination.execute("insert into CUSTOMER values (50, 'C1', 'twin')");
    const PrepResult restored = p.run({"restore", "--all"});
    EXPECT_EQ(restored.status, 1) << restored.out << restored.err;
    const Lines now = constraints(p.destination);
    EXPECT_EQ(std::count(now.begin(), now.end(), "UNIQUE UQ_CUSTOMER_CODE CUSTOMER"), 0);
    EXPECT_EQ(std::count(now.begin(), now.end(), "PRIMARY KEY PK_CUSTOMER CUSTOMER"), 1);
    const std::string file = fileText(p.file());
    EXPECT_TRUE(has(file, "ADD CONSTRAINT \"UQ_CUSTOMER_CODE\" UNIQUE (\"CODE\")")) << file;
    EXPECT_FALSE(has(file, "PK_CUSTOMER")) << file;
    EXPECT_TRUE(has(restored.err, "the key CODE = C1 is held by 2 rows")) << restored.err;
}

TEST(VerifyPending, ARestoreStillToRunIsNoEquality) {
    Pair p;
    // Where a migration killed in its restore step stands: the keys dropped, the indexes and
    // triggers inactive, every row copied.
    ASSERT_EQ(p.run({"prepare"}).status, 0);
    const PrepResult copied = p.run({"copy", "--defer-constraints"});
    ASSERT_EQ(copied.status, 0) << copied.out << copied.err;
    ASSERT_EQ(constraints(p.destination), Lines{});
    ASSERT_EQ(p.rows(p.destination), p.rows(p.origin));

    const PrepResult pending = p.run({"verify", "--rows"});
    EXPECT_EQ(pending.status, 3) << pending.out << pending.err;
    EXPECT_FALSE(has(pending.out, "Everything is equal")) << pending.out;
    const std::string listed =
        section(pending.out, "Objects not back yet (the restore is pending):");
    for (const char* object :
         {"index \"IX_CUSTOMER_NAME\"", "trigger \"TR_CUSTOMER_BI\"", "constraint \"PK_CUSTOMER\"",
          "constraint \"FK_SALES_CUST\"", "constraint \"CK_CUSTOMER_ID\""})
        EXPECT_TRUE(has(listed, object)) << object << "\n" << pending.out;
    // What the origin holds inactive too, or lacks, is not pending.
    for (const char* object : {"IX_BOTH_OFF", "TR_BOTH_OFF", "IX_DEST_ONLY", "TR_DEST_ONLY"})
        EXPECT_FALSE(has(listed, object)) << object << "\n" << pending.out;
    EXPECT_TRUE(has(pending.out, "\nThe rows are equal: 2 tables compared.\nPENDING: 8 objects are "
                                 "not back yet. Run vessora restore.\n"))
        << pending.out;

    const PrepResult restored = p.run({"restore"});
    ASSERT_EQ(restored.status, 0) << restored.out << restored.err;
    const PrepResult equal = p.run({"verify", "--rows"});
    EXPECT_EQ(equal.status, 0) << equal.out << equal.err;
    EXPECT_TRUE(has(equal.out, "Everything is equal: 2 tables compared.")) << equal.out;
    EXPECT_EQ(objectStates(p.destination), migratedStates);
    EXPECT_EQ(constraints(p.destination), p.keys);
}

TEST(VerifyPending, ObjectsLeftInactiveWithoutARestoreFileAreNamedWithTheirStatements) {
    Pair p;
    ASSERT_EQ(p.run({"copy", "--with-triggers"}).status, 0);
    ASSERT_EQ(p.run({"verify"}).status, 0) << "everything is in place after a plain copy";
    ASSERT_NO_FATAL_FAILURE(p.prepareWithoutVessora());

    const PrepResult r = p.run({"verify", "--tables", "SALES"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(section(r.out, "Objects not back yet (the restore is pending):"),
              "  TABLE  OBJECT                NOW       BROUGHT BACK BY\n"
              "  SALES  index \"IX_SALES_QTY\"  inactive  ALTER INDEX \"IX_SALES_QTY\" ACTIVE "
              "(active in the origin; in no restore file)\n")
        << r.out;
    EXPECT_TRUE(has(r.out, "PENDING: 1 object is not back yet. Run the ALTER ... ACTIVE "
                           "statements above.\n"))
        << r.out;
    // Verify changes nothing.
    EXPECT_EQ(inactiveIndexes(p.destination),
              (Lines{"IX_BOTH_OFF", "IX_CUSTOMER_NAME", "IX_DEST_ONLY", "IX_SALES_QTY"}));
}

} // namespace
