// CHECK constraints that history breaks: rows the origin holds and a destination CHECK refuses
// (one that reads another table since changed, one the new metadata made stricter). migrate
// drops them for the load and restore adds them back by the same names and sources, counting
// the rows that break each; a plain copy stops and says how to go on; a kill between the drop
// and the re-add leaves every one to restore. Checked from the test's own attachments.

#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"
#include "support/Text.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

/// Both sides' tables: a CHECK that reads another table, one whose source holds ';', quotes, a
/// comment and line breaks, and (`strictness`) one system-named CHECK on QTY.
std::string checkDdl(const std::string& strictness) {
    return "create table CUSTOMER (ID integer not null primary key, ON_HOLD char(1))\n^\n"
           "create table SALES (ID integer not null primary key, CUST integer not null "
           "references CUSTOMER (ID), STATUS varchar(20), QTY integer, "
           "constraint SHIPPED_NOT_ON_HOLD check (not (STATUS = 'shipped' and exists (select 1 "
           "from CUSTOMER C where C.ID = CUST and C.ON_HOLD = '*'))))\n^\n"
           "alter table SALES add check (QTY > " +
           strictness +
           ")\n^\n"
           "alter table SALES add constraint \"odd; name\" check (STATUS <> 'it''s; -- no "
           "comment'\n   /* a ; in a comment */ or STATUS is null)\n";
}

/// 3 customers and 33 sales: sale 5 shipped to customer 3, put on hold afterwards; sale 20 of
/// quantity 1, which the destination's stricter QTY check refuses; sale 30 without a quantity
/// (its condition unknown, which a CHECK lets pass).
const char* checkRows =
    "execute block as declare i integer = 1; begin "
    "insert into CUSTOMER values (1, null); insert into CUSTOMER values (2, null); "
    "insert into CUSTOMER values (3, null); "
    "while (i <= 33) do begin "
    "insert into SALES values (:i, mod(:i, 3) + 1, iif(:i = 5, 'shipped', 'open'), "
    "iif(:i = 20, 1, iif(:i = 30, null, 10 + :i))); i = i + 1; end "
    "update CUSTOMER set ON_HOLD = '*' where ID = 3; end";

/// Every CHECK constraint of `db` with the source of each of its two triggers, sorted:
/// "SALES SHIPPED_NOT_ON_HOLD 1 check (...)".
Lines checks(const TestDatabase& db) {
    return db.column(
        "select trim(rc.rdb$relation_name) || ' ' || trim(rc.rdb$constraint_name) || ' ' || "
        "t.rdb$trigger_type || ' ' || cast(t.rdb$trigger_source as varchar(2000)) "
        "from rdb$relation_constraints rc "
        "join rdb$check_constraints cc on cc.rdb$constraint_name = rc.rdb$constraint_name "
        "join rdb$triggers t on t.rdb$trigger_name = cc.rdb$trigger_name "
        "where rc.rdb$constraint_type = 'CHECK' order by 1");
}

/// The name of the system-named CHECK on QTY.
std::string qtyCheck(const TestDatabase& db) {
    const Lines names = db.column(
        "select trim(rc.rdb$constraint_name) from rdb$relation_constraints rc "
        "join rdb$check_constraints cc on cc.rdb$constraint_name = rc.rdb$constraint_name "
        "join rdb$triggers t on t.rdb$trigger_name = cc.rdb$trigger_name "
        "where rc.rdb$constraint_type = 'CHECK' and t.rdb$trigger_type = 1 "
        "and cast(t.rdb$trigger_source as varchar(2000)) starting with 'check (QTY'");
    return names.empty() ? "" : names.front();
}

struct CheckMigration {
    WorkingDirectory dir;
    TestDatabase origin{checkDdl("0") + "^\n" + checkRows};
    TestDatabase destination{checkDdl("1")};
    /// The destination's CHECK constraints before any run.
    Lines before;
    CheckMigration() {
        writeProfiles(dir, origin, destination);
        before = checks(destination);
    }
    std::filesystem::path restoreFile() const { return dir.path() / "vessora-restore.sql"; }
    PrepResult run(Lines args, PrepLaunch launch = {}) const {
        launch.limit = 240s;
        return runVessora(dir.path().string(), args, launch);
    }
    /// Whether the destination refuses a row that breaks the CHECK on QTY: it is in force.
    bool refusesQuantityOne() const {
        try {
            destination.execute("insert into SALES values (100, 1, 'open', 1)");
        } catch (const std::exception&) {
            return true;
        }
        destination.execute("delete from SALES where ID = 100");
        return false;
    }
};

const char* const shippedReport =
    "CHECK SHIPPED_NOT_ON_HOLD on SALES: 1 of 33 rows does not satisfy it; kept as the origin "
    "holds it\n";

TEST(DeferredChecks, MigrateCopiesWhatTheyRefuseAndRestoreAddsThemBackAndCountsTheRows) {
    CheckMigration m;
    ASSERT_EQ(m.before.size(), 6u) << "three checks of two triggers each";
    const std::string qty = qtyCheck(m.destination);
    ASSERT_NE(qty, "");

    const PrepResult plan = m.run({"plan"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_TRUE(has(plan.out, "CHECK constraints that migrate (and copy --defer-checks) drops "
                              "for the load, and restore adds back:"))
        << plan.out;
    for (const std::string& name :
         {std::string("SHIPPED_NOT_ON_HOLD"), qty, std::string("\"odd; name\"")})
        EXPECT_TRUE(has(plan.out, name)) << plan.out;
    EXPECT_EQ(checks(m.destination), m.before) << "plan changes nothing";

    const PrepResult r = m.run({"migrate", "--rows"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Back by the same names, tables and sources, both triggers of each.
    EXPECT_EQ(checks(m.destination), m.before);
    EXPECT_TRUE(m.refusesQuantityOne());
    // Each count once, from the restore; none for the check every row satisfies. Sale 30's
    // quantity is null, its condition unknown: it satisfies the check, as for the server.
    EXPECT_TRUE(has(r.out, shippedReport)) << r.out;
    EXPECT_TRUE(has(r.out, "CHECK " + qty +
                               " on SALES: 1 of 33 rows does not satisfy it; kept as the origin "
                               "holds it\n"))
        << r.out;
    EXPECT_FALSE(has(r.out, "CHECK odd; name on SALES")) << r.out;
    // The rows as the origin holds them, the two that break a check among them.
    EXPECT_EQ(m.destination.column("select count(*) from SALES"), Lines{"33"});
    EXPECT_EQ(m.destination.column("select STATUS || ' ' || CUST from SALES where ID = 5"),
              Lines{"shipped 3"});
    EXPECT_EQ(m.destination.column("select QTY from SALES where ID = 20"), Lines{"1"});
    EXPECT_FALSE(std::filesystem::exists(m.restoreFile()));
}

TEST(DeferredChecks, APlainCopyStopsAtTheRowAndNamesTheConstraintAndTheWayOn) {
    struct Case {
        const char* name;
        Lines first;
        Lines failing;
        const char* advice;
        Lines after;
    } cases[] = {
        {"copy",
         {"prepare"},
         {"copy"},
         "copy with --defer-checks, or run vessora migrate",
         {"copy", "--defer-checks"}},
        {"migrate keeping them",
         {},
         {"migrate", "--keep-constraints"},
         "run vessora migrate without --keep-constraints",
         {"migrate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckMigration m;
        if (!c.first.empty()) {
            ASSERT_EQ(m.run(c.first).status, 0);
        }
        const PrepResult failed = m.run(c.failing);
        EXPECT_EQ(failed.status, 1);
        EXPECT_TRUE(
            has(failed.err, "The copy stopped at table \"SALES\", the row with key ID = 5: "))
            << failed.err;
        EXPECT_TRUE(has(failed.err, "Operation violates CHECK constraint SHIPPED_NOT_ON_HOLD on "
                                    "view or table SALES"))
            << failed.err;
        EXPECT_TRUE(has(failed.err, std::string("The CHECK constraint SHIPPED_NOT_ON_HOLD refuses "
                                                "a row that the origin holds: ") +
                                        c.advice))
            << failed.err;
        EXPECT_EQ(checks(m.destination), m.before);

        // The way it names goes on from there and ends with every row and every check.
        const PrepResult after = m.run(c.after);
        ASSERT_EQ(after.status, 0) << after.out << after.err;
        if (c.after.front() == "copy") {
            EXPECT_TRUE(has(m.run({"restore"}).out, shippedReport));
        } else {
            EXPECT_TRUE(has(after.out, shippedReport)) << after.out;
        }
        EXPECT_EQ(m.destination.column("select count(*) from SALES"), Lines{"33"});
        EXPECT_EQ(checks(m.destination), m.before);
    }
}

/// Runs migrate until a line of its standard output that begins with `line`, where it is
/// killed; false when it ended first.
bool migrateKilledAt(const CheckMigration& m, const std::string& line) {
    bool sent = false;
    PrepLaunch launch;
    killAtLine(launch, sent, [&](const std::string& l) { return l.rfind(line, 0) == 0; });
    return m.run({"migrate"}, launch).status == 128 + SIGKILL && sent;
}

/// The names of the CHECK constraints of `db`.
Lines checkNames(const TestDatabase& db) {
    return db.column("select trim(rdb$constraint_name) from rdb$relation_constraints "
                     "where rdb$constraint_type = 'CHECK' order by 1");
}

TEST(DeferredChecks, AKillBetweenTheDropAndTheReAddLeavesEveryOneToRestore) {
    const struct {
        /// The line of migrate's output it is killed at.
        const char* at;
        /// How many checks the catalogue may hold then, at least and at most; -1: either all or
        /// none (the drops' transaction may or may not have been committed).
        int least, most;
    } killPoints[] = {
        // At the first drop, its transaction not yet committed.
        {"ALTER TABLE \"SALES\" DROP CONSTRAINT ", -1, -1},
        // The drops committed, before the first row.
        {"CUSTOMER: ", 0, 0},
        // The copy done, the restore not begun.
        {"== restore", 0, 0},
        // One check added back, not all (the keys come back before the checks).
        {"ALTER TABLE \"SALES\" ADD CONSTRAINT \"SHIPPED_NOT_ON_HOLD\"", 1, 2},
    };
    for (const auto& [at, least, most] : killPoints) {
        SCOPED_TRACE(at);
        CheckMigration m;
        const Lines names = checkNames(m.destination);
        ASSERT_TRUE(migrateKilledAt(m, at));
        const Lines now = checkNames(m.destination);
        if (least >= 0) {
            EXPECT_GE(now.size(), static_cast<std::size_t>(least));
            EXPECT_LE(now.size(), static_cast<std::size_t>(most));
        } else {
            EXPECT_TRUE(now.empty() || now == names);
        }
        // Each one the catalogue lacks is in the restore file.
        const std::string file = fileText(m.restoreFile());
        for (const std::string& name : names)
            if (std::find(now.begin(), now.end(), name) == now.end()) {
                EXPECT_TRUE(has(file, "ADD CONSTRAINT \"" + name + "\" check (")) << file;
            }

        const PrepResult again = m.run({"migrate"});
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_EQ(checks(m.destination), m.before);
        EXPECT_TRUE(m.refusesQuantityOne());
        EXPECT_EQ(m.destination.column("select count(*) from SALES"), Lines{"33"});
    }
}

TEST(DeferredChecks, OneThatCannotBeAddedBackStaysInTheFileAndTheOthersGoOn) {
    CheckMigration m;
    const std::string qty = qtyCheck(m.destination);
    ASSERT_EQ(m.run({"prepare"}).status, 0);
    ASSERT_EQ(m.run({"copy", "--defer-checks"}).status, 0);
    // The column its check reads is gone from the destination since.
    m.destination.execute("alter table SALES drop QTY");

    const PrepResult failed = m.run({"restore"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(
        has(failed.err, "the constraint \"" + qty + "\" of table \"SALES\" is not added back: "))
        << failed.err;
    EXPECT_TRUE(has(failed.err, "They stay in \"")) << failed.err;
    EXPECT_TRUE(has(failed.out, shippedReport)) << failed.out;
    EXPECT_EQ(checkNames(m.destination), (Lines{"SHIPPED_NOT_ON_HOLD", "odd; name"}));
    // Only that one stays in the file, as the catalogue held it.
    const std::string file = fileText(m.restoreFile());
    EXPECT_TRUE(
        has(file, "ALTER TABLE \"SALES\" ADD CONSTRAINT \"" + qty + "\" check (QTY > 1);\n"))
        << file;
    EXPECT_FALSE(has(file, "SHIPPED_NOT_ON_HOLD")) << file;
}

} // namespace
