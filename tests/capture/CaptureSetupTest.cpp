// The capture's objects made and dropped: the key each table is followed by, and the tables
// with none; the capture file written before anything is made; the wait for the transactions
// that began before the triggers; capture removal, also while an application is attached;
// another capture's file or objects refused; and the origin's metadata changed under it,
// named.

#include "CaptureOrigin.h"
#include "capture/CaptureFile.h"
#include "db/Failure.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "support/Fixtures.h"
#include "support/Text.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

// Each table tests one rule. UNIQUE_NULLABLE's only unique key is over a nullable column.
// UNIQUE_NOT_NULL's key keeps its constraint's column order, C then B. UNIQUE_BY_DOMAIN gets its
// NOT NULL from a domain. PRIMARY_KEY's primary key wins over its unique key. In FIRST_BY_NAME,
// UQ_1 is over a nullable column, and the key expected is UQ_2's B, chosen by name even though
// UQ_3 is declared first.
TEST(CaptureKeys, EachTableIsFollowedByItsPrimaryKeyElseItsFirstUniqueKeyOverNotNullColumns) {
    CaptureOrigin o(R"(create domain D_REQUIRED as integer not null
^
create table NO_KEY (A integer not null, B integer)
^
create table UNIQUE_NULLABLE (A integer, B integer not null, unique (A))
^
create table UNIQUE_NOT_NULL (A integer, B integer not null, C integer not null,
  constraint UQ_BC unique (C, B))
^
create table UNIQUE_BY_DOMAIN (A D_REQUIRED, constraint UQ_A unique (A))
^
create table PRIMARY_KEY (A integer not null, B integer not null, constraint UQ_PA unique (B),
  constraint PK_PA primary key (A))
^
create table FIRST_BY_NAME (A integer, B integer not null, C integer not null,
  constraint UQ_1 unique (A), constraint UQ_3 unique (C), constraint UQ_2 unique (B))
^
create table INDEX_ONLY (A integer not null)
^
create unique index IX_INDEX_ONLY on INDEX_ONLY (A)
)");
    const struct {
        const char* table;
        Lines key;
    } cases[] = {
        {"NO_KEY", {}},
        {"UNIQUE_NULLABLE", {}},
        {"UNIQUE_NOT_NULL", {"C", "B"}},
        {"UNIQUE_BY_DOMAIN", {"A"}},
        {"PRIMARY_KEY", {"A"}},
        {"FIRST_BY_NAME", {"B"}},
        // A unique index is no constraint: a DBA may drop it any time.
        {"INDEX_ONLY", {}},
    };
    Lines all;
    Lines keyless;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(capture::captureKey(*o.connection, c.table), c.key);
        all.push_back(c.table);
        if (c.key.empty())
            keyless.push_back(c.table);
    }
    // keylessTables returns the tables without a key in the order they were given.
    EXPECT_EQ(capture::keylessTables(*o.connection, all), keyless);
    // planCapture refuses the whole list and names every table without a key, in input order. It
    // refuses before making or writing anything, as the two checks below confirm.
    EXPECT_EQ(failureOf([&] { capture::planCapture(*o.connection, all); }),
              "The capture cannot follow NO_KEY, UNIQUE_NULLABLE, INDEX_ONLY: no primary key or "
              "unique key over NOT NULL columns");
    EXPECT_EQ(failureOf([&] { capture::captureKey(*o.connection, "ABSENT"); }),
              "The origin has no table ABSENT");
    // Nothing was made or written.
    EXPECT_EQ(o.captureObjects(), Lines{});
    EXPECT_FALSE(std::filesystem::exists(o.file()));
}

// "Order Lines" is a quoted name with a blank in it, with a mixed-case column and a primary key of
// two columns, so its quoting is exercised in the capture file and in the trigger.
const std::string orders = R"(create table CUSTOMER (ID integer not null primary key,
  NAME varchar(30))
^
create table "Order Lines" ("Order" integer not null, LINE smallint not null, QTY integer,
  primary key ("Order", LINE))
)";

/// Every VESSORA$ object and privilege the capture of CUSTOMER and "Order Lines" makes.
const Lines fullCapture = {
    "RDB$GENERATORS VESSORA$CHANGE_ID", "RDB$INDICES VESSORA$CHANGES_1_ID",
    "RDB$INDICES VESSORA$CHANGES_2_ID", "RDB$RELATIONS VESSORA$CHANGES_1",
    "RDB$RELATIONS VESSORA$CHANGES_2",  "RDB$TRIGGERS VESSORA$CAPTURE_1",
    "RDB$TRIGGERS VESSORA$CAPTURE_2",
};

/// captureObjects() without the privileges, which the catalogue keeps as the server decides.
Lines objectsOnly(const Lines& all) {
    Lines objects;
    for (const std::string& o : all)
        if (o.rfind("RDB$USER_PRIVILEGES", 0) != 0)
            objects.push_back(o);
    return objects;
}

TEST(CaptureInstall, RecordsEveryObjectInTheFileThenMakesThemAndRemovalDropsThemAll) {
    CaptureOrigin o(orders);
    const capture::CaptureSet set = o.install({"CUSTOMER", "Order Lines"});
    // Seven objects result: one sequence shared by both tables, and a change table, index and
    // trigger for each table.
    EXPECT_EQ(objectsOnly(o.captureObjects()), fullCapture);
    // The triggers' grants, and nothing granted to anyone else.
    EXPECT_EQ(
        o.db.column("select trim(rdb$user) || ' ' || trim(rdb$privilege) || ' ' || "
                    "trim(rdb$relation_name) from rdb$user_privileges where "
                    "rdb$relation_name starting with 'VESSORA$' and rdb$user <> 'SYSDBA' "
                    "order by 1"),
        (Lines{"VESSORA$CAPTURE_1 G VESSORA$CHANGE_ID", "VESSORA$CAPTURE_1 I VESSORA$CHANGES_1",
               "VESSORA$CAPTURE_2 G VESSORA$CHANGE_ID", "VESSORA$CAPTURE_2 I VESSORA$CHANGES_2"}));
    // Each trigger sits on its own table, and the last field is 0 for both. The type and sequence
    // values are compared just as the catalogue stores them.
    EXPECT_EQ(o.db.column("select trim(rdb$trigger_name) || ' ' || trim(rdb$relation_name) || ' ' "
                          "|| rdb$trigger_type || ' ' || rdb$trigger_sequence || ' ' || "
                          "coalesce(rdb$trigger_inactive, 0) from rdb$triggers where "
                          "rdb$trigger_name starting with 'VESSORA$' order by 1"),
              (Lines{"VESSORA$CAPTURE_1 CUSTOMER 114 32767 0",
                     "VESSORA$CAPTURE_2 Order Lines 114 32767 0"}));

    // The capture file reads back equal to the set the plan returned, and it records the
    // two-column key in its quoted form.
    const std::optional<capture::CaptureSet> recorded = capture::readCaptureFile(o.file());
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, set);
    EXPECT_TRUE(has(fileText(o.file()), "table 2 \"Order Lines\" key \"Order\",\"LINE\" columns "))
        << fileText(o.file());

    // A write after the install logs its key in change table 2.
    o.db.execute("insert into \"Order Lines\" values (1, 2, 3)");
    EXPECT_EQ(o.changes(2), Lines{"1|2"});
    // Installing again finds everything made and changes nothing.
    const Lines versions = objectVersions(o.db);
    // A second install of the same tables leaves every object's version as it was, so nothing was
    // dropped and made again.
    o.install({"CUSTOMER", "Order Lines"});
    EXPECT_EQ(objectVersions(o.db), versions);

    // The removal drops all seven objects, and the first one dropped is the trigger of the second
    // table.
    const capture::CaptureRemoval removal = capture::removeCapture(*o.connection, o.file());
    EXPECT_TRUE(removal.hadFile);
    EXPECT_EQ(removal.dropped.size(), 7u);
    EXPECT_EQ(removal.dropped.front(),
              std::make_pair(std::string("TRIGGER"), std::string("VESSORA$CAPTURE_2")));
    EXPECT_EQ(removal.alreadyGone.size(), 0u);
    EXPECT_EQ(o.captureObjects(), Lines{});
    EXPECT_FALSE(std::filesystem::exists(o.file()));
    // The application writes as before; a second removal finds no file and does nothing.
    o.db.execute("insert into \"Order Lines\" values (1, 3, 3)");
    // With the file gone, the second removal reports hadFile false.
    const capture::CaptureRemoval again = capture::removeCapture(*o.connection, o.file());
    EXPECT_FALSE(again.hadFile);
    // Both inserts are kept: removal touches no table of the application's.
    EXPECT_EQ(o.db.column("select count(*) from \"Order Lines\""), Lines{"2"});
}

/// An attachment of the application's, which writes CUSTOMER through the capture's trigger.
struct Application {
    // The profile is loaded here, but no transaction exists until run(), which starts and commits
    // one for each statement. A statement beginning with "select" is opened; any other statement
    // is executed.
    explicit Application(const CaptureOrigin& o) : connection("Connection_Application") {
        connection.setErrorReporter([](const std::string&) {});
        connection.loadProfile(profileFor(o.dir, o.db));
    }
    void run(const std::string& sql) {
        db::Transaction t(connection);
        t.start();
        db::Query q(connection, t);
        q.setText(sql);
        if (sql.rfind("select", 0) == 0)
            q.open();
        else
            q.execute();
        t.commit();
    }
    db::Connection connection;
};

TEST(CaptureInstall, RemovalWaitsForAnApplicationThatRanTheTriggersToDetach) {
    CaptureOrigin o(orders);
    o.install({"CUSTOMER", "Order Lines"});
    auto application = std::make_unique<Application>(o);
    application->run("insert into CUSTOMER values (1, 'ana')");
    EXPECT_EQ(o.changes(1), Lines{"1"});

    // The application writes the table again after the triggers are gone, which logs nowhere
    // and does not let go of the change table; then it detaches.
    std::future<capture::CaptureRemoval> removal = std::async(
        std::launch::async, [&] { return capture::removeCapture(*o.connection, o.file()); });
    std::this_thread::sleep_for(2s);
    application->run("insert into CUSTOMER values (2, 'bento')");
    // Two seconds after the application's last commit, the removal is still running: it waits
    // while the application stays attached.
    EXPECT_EQ(removal.wait_for(2s), std::future_status::timeout);
    // Destroying the Application ends its attachment, and the removal must then finish within ten
    // seconds.
    application.reset();
    ASSERT_EQ(removal.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(removal.get().dropped.size(), 7u);
    EXPECT_EQ(o.captureObjects(), Lines{});
    // Both customers are there, though the second insert ran with no trigger to log it.
    EXPECT_EQ(o.db.column("select count(*) from CUSTOMER"), Lines{"2"});
}

TEST(CaptureInstall, AnApplicationStillAttachedAfterTheWaitIsNamedAndASecondRemovalEnds) {
    CaptureOrigin o(orders);
    o.install({"CUSTOMER"});
    auto application = std::make_unique<Application>(o);
    application->run("insert into CUSTOMER values (1, 'ana')");
    // With the application still attached, the removal throws and names the change table that the
    // other attachment holds.
    const std::string failure = failureOf([&] { capture::removeCapture(*o.connection, o.file()); });
    EXPECT_TRUE(has(failure, "Cannot drop the TABLE VESSORA$CHANGES_1, which another "
                             "attachment still holds"))
        << failure;
    // The trigger and the index are gone, the rest is named in the file still.
    EXPECT_EQ(objectsOnly(o.captureObjects()),
              (Lines{"RDB$GENERATORS VESSORA$CHANGE_ID", "RDB$RELATIONS VESSORA$CHANGES_1"}));
    EXPECT_TRUE(std::filesystem::exists(o.file()));
    application.reset();
    const capture::CaptureRemoval again = capture::removeCapture(*o.connection, o.file());
    // The second removal reports the trigger and the index as already gone, in that order, then
    // drops the rest and leaves nothing.
    EXPECT_EQ(again.alreadyGone,
              (std::vector<std::pair<std::string, std::string>>{
                  {"TRIGGER", "VESSORA$CAPTURE_1"}, {"INDEX", "VESSORA$CHANGES_1_ID"}}));
    EXPECT_EQ(o.captureObjects(), Lines{});
}

TEST(CaptureInstall, AnotherCapturesFileOrObjectsAreRefusedBeforeAnythingIsMade) {
    CaptureOrigin o(orders);
    const capture::CaptureSet customers = capture::planCapture(*o.connection, {"CUSTOMER"});
    // A capture of CUSTOMER alone is installed first; `made` and `file` record its state, so the
    // refusals below can be shown to change neither.
    capture::installCapture(*o.connection, customers, o.file(), [](const std::string&) {});
    const Lines made = o.captureObjects();
    const std::string file = fileText(o.file());

    // The planned set differs from the one the file on disk records, so the install refuses before
    // it makes anything.
    const capture::CaptureSet both =
        capture::planCapture(*o.connection, {"CUSTOMER", "Order Lines"});
    EXPECT_EQ(failureOf([&] {
                  capture::installCapture(*o.connection, both, o.file(), [](const std::string&) {});
              }),
              "The capture file \"" + o.file().string() +
                  "\" records another capture than this one (other tables, or their columns "
                  "changed since): run vessora capture remove first");
    // Objects of the capture's names that no file records.
    const std::filesystem::path elsewhere = o.dir.path() / "elsewhere.txt";
    // At a path with no file, the sequence's name is already taken in the origin, so the install
    // refuses and names the sequence. It does not create elsewhere.txt.
    EXPECT_EQ(failureOf([&] {
                  capture::installCapture(*o.connection, both, elsewhere,
                                          [](const std::string&) {});
              }),
              "The origin holds the SEQUENCE VESSORA$CHANGE_ID already, which no capture file "
              "here records: it is not this capture's. Remove it with the capture file that "
              "names it, or drop it");
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    EXPECT_EQ(o.captureObjects(), made);
    EXPECT_EQ(fileText(o.file()), file);

    // A file of another origin: removal drops nothing.
    CaptureOrigin other(orders);
    // `other` is a second origin made from the same DDL. Removing with o's file through other's
    // connection fails on the origin check, so o's objects and file stay as they were. The failure
    // is computed a second time only to print it if the check fails.
    EXPECT_TRUE(has(failureOf([&] { capture::removeCapture(*other.connection, o.file()); }),
                    "\" records the capture of another origin (created "))
        << failureOf([&] { capture::removeCapture(*other.connection, o.file()); });
    EXPECT_EQ(o.captureObjects(), made);
    EXPECT_EQ(fileText(o.file()), file);
}

/// A transaction of an attachment of the test's own, started now.
struct Open {
    // The transaction starts in the constructor and stays open until it is committed or destroyed,
    // so it is older than any trigger an install makes afterwards.
    Open(const CaptureOrigin& o, db::Access access)
        : connection("Connection_Open"), transaction(connection, access) {
        connection.setErrorReporter([](const std::string&) {});
        connection.loadProfile(profileFor(o.dir, o.db));
        transaction.start();
    }
    void execute(const std::string& sql) {
        db::Query q(connection, transaction);
        q.setText(sql);
        if (sql.rfind("select", 0) == 0)
            q.open();
        else
            q.execute();
    }
    db::Connection connection;
    db::Transaction transaction;
};

TEST(CaptureInstall, WaitsForTheWritingTransactionsThatBeganBeforeTheTriggersButNotTheReaders) {
    CaptureOrigin o(orders);
    o.db.execute("insert into CUSTOMER values (1, 'ana')");
    // There are three transactions: `reader` is read-only and runs a select; `idle` is read-write
    // but writes nothing; `writer` updates one customer and inserts another.
    Open reader(o, db::Access::ReadOnly);
    reader.execute("select count(*) from CUSTOMER");
    Open idle(o, db::Access::ReadWrite);
    Open writer(o, db::Access::ReadWrite);
    writer.execute("update CUSTOMER set NAME = 'held' where ID = 1");
    writer.execute("insert into CUSTOMER values (2, 'held')");

    std::future<void> install = std::async(std::launch::async, [&] { o.install({"CUSTOMER"}); });
    // After three seconds the install has not returned, yet its objects are already in the
    // catalogue.
    EXPECT_EQ(install.wait_for(3s), std::future_status::timeout);
    // The triggers are in place while it waits; what the writer did before them is its own.
    EXPECT_EQ(objectsOnly(o.captureObjects()),
              (Lines{"RDB$GENERATORS VESSORA$CHANGE_ID", "RDB$INDICES VESSORA$CHANGES_1_ID",
                     "RDB$RELATIONS VESSORA$CHANGES_1", "RDB$TRIGGERS VESSORA$CAPTURE_1"}));
    // Committing `idle` does not release the install, which is still waiting a second later,
    // because `writer` is still open.
    idle.transaction.commit();
    EXPECT_EQ(install.wait_for(1s), std::future_status::timeout);
    // `writer` writes again after the trigger exists, then commits; the install then returns
    // within ten seconds.
    writer.execute("insert into CUSTOMER values (3, 'after')");
    writer.transaction.commit();
    EXPECT_EQ(install.wait_for(10s), std::future_status::ready);
    install.get();
    ASSERT_FALSE(o.said.empty());
    // The first line the install reported names one transaction, counts one other, and names the
    // user that started it.
    EXPECT_TRUE(has(o.said.front(), "Waiting for transaction ")) << o.said.front();
    EXPECT_TRUE(has(o.said.front(), " and 1 other to end: it began before the capture's triggers"))
        << o.said.front();
    EXPECT_TRUE(has(o.said.front(), "(user SYSDBA, ")) << o.said.front();
    // Each write of the writer is in every snapshot begun from now on: a migration's snapshot
    // begins after the install returns.
    EXPECT_EQ(o.db.column("select ID || ' ' || NAME from CUSTOMER order by ID"),
              (Lines{"1 held", "2 held", "3 after"}));
    // The reader is still open: it was not waited for.
    EXPECT_TRUE(reader.transaction.active());
}

/// A statement that changes the origin's metadata under a capture of CUSTOMER and "Order
/// Lines", and what refuseChangedMetadata() says of it.
struct MetadataChange {
    const char* ddl;
    const char* says;
};

// Each case runs on a fresh origin. refuseChangedMetadata must first pass on the untouched origin,
// so a failure afterwards comes only from the case's DDL.
TEST(CaptureMetadata, ATableWhoseColumnsChangedOrThatIsGoneIsNamed) {
    const MetadataChange cases[] = {
        {"alter table CUSTOMER add EMAIL varchar(40)",
         "The origin's metadata changed during the capture: the columns of CUSTOMER differ from "
         "those the capture began with"},
        {"alter table CUSTOMER alter NAME type varchar(60)",
         "The origin's metadata changed during the capture: the columns of CUSTOMER differ from "
         "those the capture began with"},
        {"alter table \"Order Lines\" alter QTY type bigint",
         "The origin's metadata changed during the capture: the columns of \"Order Lines\" "
         "differ from those the capture began with"},
        {"alter table CUSTOMER alter NAME to FULL_NAME",
         "The origin's metadata changed during the capture: the columns of CUSTOMER differ from "
         "those the capture began with"},
        {"alter table \"Order Lines\" alter QTY position 1",
         "The origin's metadata changed during the capture: the columns of \"Order Lines\" "
         "differ from those the capture began with"},
        {"alter table CUSTOMER alter NAME set not null",
         "The origin's metadata changed during the capture: the columns of CUSTOMER differ from "
         "those the capture began with"},
        {"drop table \"Order Lines\"",
         "The origin's metadata changed during the capture: \"Order Lines\" no longer exists"},
        {"alter table CUSTOMER drop NAME\n^\ndrop table \"Order Lines\"",
         "The origin's metadata changed during the capture: the columns of CUSTOMER differ from "
         "those the capture began with; \"Order Lines\" no longer exists"},
    };
    for (const MetadataChange& c : cases) {
        SCOPED_TRACE(c.ddl);
        CaptureOrigin o(orders);
        const capture::CaptureSet set = o.install({"CUSTOMER", "Order Lines"});
        EXPECT_EQ(failureOf([&] { capture::refuseChangedMetadata(*o.connection, set); }),
                  "(no failure)");
        o.db.execute(c.ddl);
        // Several changes are reported in one message, separated by "; ", with the changed columns
        // named before the dropped table.
        EXPECT_EQ(failureOf([&] { capture::refuseChangedMetadata(*o.connection, set); }), c.says);
        // Removal drops what is left; a dropped table took its trigger with it.
        const capture::CaptureRemoval removal = capture::removeCapture(*o.connection, o.file());
        // The count is seven between dropped and already gone: when a table is dropped, its
        // trigger is counted under already gone.
        EXPECT_EQ(removal.dropped.size() + removal.alreadyGone.size(), 7u);
        EXPECT_EQ(o.captureObjects(), Lines{});
    }
}

TEST(CaptureMetadata, ChangesThatLeaveTheColumnsAsTheyWereAreNoChange) {
    // The domain is appended with the same "^" separator line the DDL uses.
    CaptureOrigin o(orders + "\n^\ncreate domain D_NAME as varchar(30)");
    const capture::CaptureSet set = o.install({"CUSTOMER", "Order Lines"});
    // None of these statements alter the columns as the capture compares them: an index, a change
    // to a domain of the same varchar(30), and a new trigger.
    o.db.execute("create index IX_CUSTOMER_NAME on CUSTOMER (NAME)\n^\n"
                 "alter table CUSTOMER alter NAME type D_NAME\n^\n"
                 "create trigger CUSTOMER_BI for CUSTOMER before insert as begin end");
    EXPECT_EQ(failureOf([&] { capture::refuseChangedMetadata(*o.connection, set); }),
              "(no failure)");
}

} // namespace
