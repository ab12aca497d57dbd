// Keys and foreign keys deferred for the load: migrate drops the PRIMARY KEY, UNIQUE and
// FOREIGN KEY constraints of the tables it fills, recording each first, and restore adds them
// back exactly (names, columns, the index's name and direction, the rules); a key the data
// breaks is named with the rows that break it and stays in the restore file; a kill between
// the drop and the re-add leaves every one to restore; a restore file that cannot be written
// stops the copy before any drop. Checked from the test's own attachments.

#include "db/Connection.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"
#include "support/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

/// The tables of both sides; with `keys`, their constraints: a named primary key on a
/// descending index of its own name, a system-named UNIQUE, a system-named primary key, a
/// named foreign key with rules and one system-named referring to the UNIQUE, a two-column
/// key referred to by a foreign key on a descending index, and a key that a table the copy
/// does not fill (the origin lacks it) refers to, which stays in force.
/// `quantity`: the type of SALES.QTY.
std::string keyDdl(bool keys, const std::string& quantity = "integer") {
    const std::string customer =
        "create table CUSTOMER (ID integer not null, CODE varchar(10) not null, NAME varchar(20)" +
        std::string(keys ? ", constraint PK_CUSTOMER primary key (ID) using desc index "
                           "IX_CUSTOMER_PK, unique (CODE)"
                         : "") +
        ")\n^\n";
    const std::string sales =
        "create table SALES (ID integer not null, CUST integer, CUST_CODE varchar(10), QTY " +
        quantity +
        std::string(keys ? ", primary key (ID), constraint FK_SALES_CUST foreign key (CUST) "
                           "references CUSTOMER (ID) on delete cascade on update set null, "
                           "foreign key (CUST_CODE) references CUSTOMER (CODE)"
                         : "") +
        ")\n^\n";
    const std::string note =
        "create table NOTE (SALE integer not null, LINE integer not null, TEXT varchar(20)" +
        std::string(keys ? ", constraint PK_NOTE primary key (SALE, LINE)" : "") + ")\n^\n";
    const std::string part =
        "create table PART (NOTE_SALE integer, NOTE_LINE integer, REGION integer" +
        std::string(keys ? ", constraint FK_PART_NOTE foreign key (NOTE_SALE, NOTE_LINE) "
                           "references NOTE (SALE, LINE) on delete set default using desc index "
                           "IX_PART_NOTE"
                         : "") +
        ")\n^\n";
    const std::string region = "create table REGION (ID integer not null" +
                               std::string(keys ? " primary key" : "") + ")\n";
    return customer + sales + note + part + region;
}

/// What only the destination has: a table the copy leaves, which refers to REGION.
const char* const branchDdl =
    "create table BRANCH (ID integer, REGION integer references REGION (ID))";

/// 20 customers, 60 sales, 30 notes, 30 parts, 3 regions; every reference met.
const char* const keyRows =
    "execute block as declare i integer = 1; begin "
    "while (i <= 20) do begin insert into CUSTOMER values (:i, 'C' || :i, 'n'); i = i + 1; end "
    "insert into REGION values (1); insert into REGION values (2); insert into REGION values (3); "
    "i = 1; while (i <= 60) do begin "
    "insert into SALES values (:i, mod(:i, 20) + 1, 'C' || (mod(:i, 20) + 1), :i); "
    "if (i <= 30) then insert into NOTE values (:i, 1, 't'); "
    "if (i <= 30) then insert into PART values (:i, 1, mod(:i, 3) + 1); "
    "i = i + 1; end end";

/// The catalogue's account of every constraint and user index, names included: the
/// constraints, the foreign keys' rules and referred keys, the indexes (unique, direction,
/// state, referred index) and their columns in order.
Lines constraintCatalogue(const TestDatabase& db) {
    Lines all = db.column(
        "select 'C ' || trim(rdb$constraint_name) || ' ' || trim(rdb$relation_name) || ' ' || "
        "trim(rdb$constraint_type) || ' ' || coalesce(trim(rdb$index_name), '-') || ' ' || "
        "trim(rdb$deferrable) || ' ' || trim(rdb$initially_deferred) "
        "from rdb$relation_constraints");
    for (const char* sql :
         {"select 'R ' || trim(rdb$constraint_name) || ' ' || trim(rdb$const_name_uq) || ' ' || "
          "trim(rdb$match_option) || ' ' || trim(rdb$update_rule) || ' ' || "
          "trim(rdb$delete_rule) from rdb$ref_constraints",
          "select 'I ' || trim(rdb$index_name) || ' ' || trim(rdb$relation_name) || ' ' || "
          "coalesce(rdb$unique_flag, 'null') || ' ' || coalesce(rdb$index_type, 'null') || ' ' || "
          "coalesce(rdb$index_inactive, 'null') || ' ' || rdb$segment_count || ' ' || "
          "coalesce(trim(rdb$foreign_key), '-') from rdb$indices "
          "where coalesce(rdb$system_flag, 0) = 0",
          "select 'S ' || trim(s.rdb$index_name) || ' ' || s.rdb$field_position || ' ' || "
          "trim(s.rdb$field_name) from rdb$index_segments s join rdb$indices i on "
          "i.rdb$index_name = s.rdb$index_name where coalesce(i.rdb$system_flag, 0) = 0"}) {
        const Lines part = db.column(sql);
        all.insert(all.end(), part.begin(), part.end());
    }
    std::sort(all.begin(), all.end());
    return all;
}

/// The names of the keys and foreign keys of `db`.
Lines keyNames(const TestDatabase& db) {
    return db.column("select trim(rc.rdb$constraint_name) from rdb$relation_constraints rc "
                     "join rdb$relations r on r.rdb$relation_name = rc.rdb$relation_name "
                     "where rc.rdb$constraint_type in ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY') "
                     "and coalesce(r.rdb$system_flag, 0) = 0 order by 1");
}

struct KeyMigration {
    /// `destinationDomain`: a domain the destination's SALES.QTY takes, created first.
    explicit KeyMigration(const std::string& originRows = keyRows, bool originKeys = true,
                          const std::string& destinationDomain = {})
        : origin(keyDdl(originKeys) + "^\n" + originRows),
          destination((destinationDomain.empty()
                           ? keyDdl(true)
                           : "create domain QUANTITY as " + destinationDomain + "\n^\n" +
                                 keyDdl(true, "QUANTITY")) +
                      "^\n" + branchDdl) {
        writeProfiles(dir, origin, destination);
        before = constraintCatalogue(destination);
    }
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination;
    /// The destination's catalogue before any run.
    Lines before;

    std::filesystem::path restoreFile() const { return dir.path() / "vessora-restore.sql"; }
    PrepResult run(Lines args, PrepLaunch launch = {}) const {
        launch.limit = 240s;
        return runVessora(dir.path().string(), args, launch);
    }
};

TEST(DeferredKeys, MigrateDropsThemForTheLoadAndRestoreAddsThemBackExactly) {
    KeyMigration m;
    ASSERT_EQ(keyNames(m.destination).size(), 9u);

    const PrepResult plan = m.run({"plan"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_TRUE(has(plan.out, "FK_SALES_CUST  FOREIGN KEY (\"CUST\") REFERENCES \"CUSTOMER\" "
                              "(\"ID\") ON DELETE CASCADE ON UPDATE SET NULL USING ASC INDEX "
                              "\"FK_SALES_CUST\""))
        << plan.out;
    EXPECT_TRUE(has(plan.out, "PRIMARY KEY (\"ID\") USING DESC INDEX \"IX_CUSTOMER_PK\""))
        << plan.out;
    EXPECT_TRUE(has(plan.out, "Kept in force during the load")) << plan.out;
    EXPECT_EQ(constraintCatalogue(m.destination), m.before) << "plan changes nothing";

    // One job, so that the order of the tables shows: with the foreign keys dropped, a child
    // no longer waits for its parent, and the largest table comes first.
    const PrepResult r = m.run({"migrate", "--rows", "--jobs", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_LT(r.out.find("SALES: 60 rows"), r.out.find("CUSTOMER: 20 rows")) << r.out;
    // Each dropped before the first row: the foreign keys before the keys they refer to.
    const std::size_t foreignDropped = r.out.find("DROP CONSTRAINT \"FK_SALES_CUST\"");
    const std::size_t keyDropped = r.out.find("DROP CONSTRAINT \"PK_CUSTOMER\"");
    const std::size_t firstRows = r.out.find("CUSTOMER: 20 rows");
    ASSERT_NE(foreignDropped, std::string::npos) << r.out;
    EXPECT_LT(foreignDropped, keyDropped) << r.out;
    EXPECT_LT(keyDropped, firstRows) << r.out;
    // The key a table the copy leaves refers to stayed.
    EXPECT_FALSE(has(r.out, "ALTER TABLE \"REGION\" DROP CONSTRAINT")) << r.out;
    // Added back: the keys before the foreign keys that need them.
    EXPECT_LT(r.out.find("ALTER TABLE \"CUSTOMER\" ADD CONSTRAINT \"PK_CUSTOMER\": "),
              r.out.find("ALTER TABLE \"SALES\" ADD CONSTRAINT \"FK_SALES_CUST\": "))
        << r.out;
    EXPECT_EQ(constraintCatalogue(m.destination), m.before);
    EXPECT_FALSE(std::filesystem::exists(m.restoreFile()));
    EXPECT_EQ(m.destination.column("select count(*) from SALES"), Lines{"60"});
    // In force: a duplicate and an orphan are refused.
    EXPECT_ANY_THROW(m.destination.execute("insert into CUSTOMER values (1, 'X', 'dup')"));
    EXPECT_ANY_THROW(m.destination.execute("insert into SALES values (100, 99, null, 1)"));
}

TEST(DeferredKeys, KeysTheDataBreaksAreNamedWithTheirRowsAndTheOthersAreAddedBack) {
    // The origin without constraints holds a duplicate code (customers 3 and 21) and a sale of
    // customer 99, whom no row is.
    KeyMigration m(std::string(keyRows) + "\n^\ninsert into CUSTOMER values (21, 'C3', 'twin')\n^\n"
                                          "insert into SALES values (61, 99, null, 1)",
                   false);
    const PrepResult failed = m.run({"migrate"});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    const Lines unique = m.destination.column(
        "select trim(rdb$constraint_name) from rdb$relation_constraints where rdb$constraint_type "
        "= 'UNIQUE' and rdb$relation_name = 'CUSTOMER'");
    EXPECT_TRUE(unique.empty());
    // Those stay in the restore file; the ones added back left it.
    const std::string file = fileText(m.restoreFile());
    for (const char* part :
         {"UNIQUE (\"CODE\")", "ADD CONSTRAINT \"FK_SALES_CUST\" FOREIGN KEY (\"CUST\")",
          "FOREIGN KEY (\"CUST_CODE\") REFERENCES \"CUSTOMER\" (\"CODE\")"})
        EXPECT_TRUE(has(file, part)) << file;
    EXPECT_FALSE(has(file, "PK_CUSTOMER")) << file;
    EXPECT_FALSE(has(file, "FK_PART_NOTE")) << file;
    EXPECT_TRUE(has(failed.err, "of table \"CUSTOMER\" is not added back: ")) << failed.err;
    EXPECT_TRUE(has(failed.err, "the key CODE = C3 is held by 2 rows")) << failed.err;
    EXPECT_TRUE(has(failed.err, "the constraint \"FK_SALES_CUST\" of table \"SALES\" is not "
                                "added back: "))
        << failed.err;
    EXPECT_TRUE(has(failed.err, "the row with CUST = 99 refers to no row of \"CUSTOMER\""))
        << failed.err;
    EXPECT_TRUE(has(failed.err, "which is not added back")) << failed.err;
    // The others are back.
    const Lines names = keyNames(m.destination);
    for (const char* name : {"PK_CUSTOMER", "PK_NOTE", "FK_PART_NOTE"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

    // Mended, a rerun adds the rest back: the catalogue as it was.
    m.destination.execute("delete from CUSTOMER where ID = 21\n^\ndelete from SALES where ID = 61");
    const PrepResult again = m.run({"restore"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(constraintCatalogue(m.destination), m.before);
    EXPECT_FALSE(std::filesystem::exists(m.restoreFile()));
}

TEST(DeferredKeys, ACopyStoppedInsideATableWhoseKeyIsDroppedResumesExactly) {
    // Sale 35's quantity breaks the destination's domain, whose CHECK stays in force: the copy
    // stops inside SALES, the rows before it committed, its key dropped.
    KeyMigration m(std::string(keyRows) + "\n^\nupdate SALES set QTY = -1 where ID = 35", true,
                   "integer check (value > 0)");
    ASSERT_EQ(m.run({"prepare"}).status, 0);
    const Lines copy{"copy", "--defer-constraints", "--commit-every", "10"};
    const PrepResult stopped = m.run(copy);
    EXPECT_EQ(stopped.status, 1) << stopped.out << stopped.err;
    EXPECT_TRUE(has(stopped.err, "The copy stopped at table \"SALES\", the row with key ID = 35"))
        << stopped.err;
    const Lines held = m.destination.column("select count(*) from SALES");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_GT(std::stoi(held.front()), 0);
    EXPECT_LT(std::stoi(held.front()), 35);
    EXPECT_EQ(m.destination.column("select count(*) from rdb$relation_constraints where "
                                   "rdb$relation_name = 'SALES' and rdb$constraint_type = "
                                   "'PRIMARY KEY'"),
              Lines{"0"});

    // Mended in the origin, the copy resumes after its last committed key: every row once.
    m.origin.execute("update SALES set QTY = 35 where ID = 35");
    const PrepResult resumed = m.run(copy);
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    const std::string rows = "select count(*) || ' ' || count(distinct ID) || ' ' || sum(ID * QTY) "
                             "|| ' ' || sum(CUST) from SALES";
    EXPECT_EQ(m.destination.column(rows), m.origin.column(rows));
    const PrepResult restored = m.run({"restore"});
    ASSERT_EQ(restored.status, 0) << restored.out << restored.err;
    EXPECT_EQ(constraintCatalogue(m.destination), m.before);
}

/// Runs migrate until a line of its standard output that begins with `line`, where it is
/// killed; false when it ended first.
bool migrateKilledAt(const KeyMigration& m, const std::string& line, const Lines& options = {}) {
    bool sent = false;
    PrepLaunch launch;
    killAtLine(launch, sent, [&](const std::string& l) { return l.rfind(line, 0) == 0; });
    Lines args{"migrate"};
    args.insert(args.end(), options.begin(), options.end());
    return m.run(args, launch).status == 128 + SIGKILL && sent;
}

TEST(DeferredKeys, KeepConstraintsCopiesWithEveryKeyInForce) {
    KeyMigration m;
    const Lines names = keyNames(m.destination);
    // Seen from outside during the load: every key in place.
    ASSERT_TRUE(migrateKilledAt(m, "NOTE: ", {"--keep-constraints"}));
    EXPECT_EQ(keyNames(m.destination), names);
    const PrepResult r = m.run({"migrate", "--keep-constraints", "--rows"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.out, "DROP CONSTRAINT")) << r.out;
    EXPECT_FALSE(has(r.out, "ADD CONSTRAINT")) << r.out;
    EXPECT_EQ(constraintCatalogue(m.destination), m.before);

    // On one job from the start, the foreign keys in force: each parent before its children.
    KeyMigration fresh;
    const PrepResult ordered = fresh.run({"migrate", "--keep-constraints", "--jobs", "1"});
    ASSERT_EQ(ordered.status, 0) << ordered.out << ordered.err;
    EXPECT_LT(ordered.out.find("CUSTOMER: 20 rows"), ordered.out.find("SALES: 60 rows"))
        << ordered.out;
    EXPECT_LT(ordered.out.find("NOTE: 30 rows"), ordered.out.find("PART: 30 rows")) << ordered.out;
}

TEST(MigrateKilled, BetweenTheKeysDropAndTheirReAddLeavesEveryOneToRestore) {
    const char* const killPoints[] = {
        // At the first drop, its transaction not yet committed.
        "ALTER TABLE \"PART\" DROP CONSTRAINT ",
        // The drops committed, during the load.
        "NOTE: ",
        // A key added back, the foreign keys not yet.
        "ALTER TABLE \"CUSTOMER\" ADD CONSTRAINT ",
        // A foreign key added back, not all.
        "ALTER TABLE \"SALES\" ADD CONSTRAINT \"FK_SALES_CUST\"",
    };
    for (const char* at : killPoints) {
        SCOPED_TRACE(at);
        KeyMigration m;
        const Lines names = keyNames(m.destination);
        ASSERT_TRUE(migrateKilledAt(m, at));
        // Each one the catalogue lacks is in the restore file.
        const Lines now = keyNames(m.destination);
        const std::string file = fileText(m.restoreFile());
        for (const std::string& name : names)
            if (std::find(now.begin(), now.end(), name) == now.end()) {
                EXPECT_TRUE(has(file, "ADD CONSTRAINT \"" + name + "\" ")) << name << "\n" << file;
            }
        const PrepResult again = m.run({"migrate", "--rows"});
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_EQ(constraintCatalogue(m.destination), m.before);
        EXPECT_EQ(m.destination.column("select count(*) from SALES"), Lines{"60"});
    }
}

} // namespace

namespace {

/// The names of the keys, foreign keys and CHECK constraints of `db`'s tables: every
/// constraint a copy with --defer-constraints may drop.
Lines deferrableNames(const TestDatabase& db) {
    return db.column("select trim(rc.rdb$constraint_name) from rdb$relation_constraints rc "
                     "join rdb$relations r on r.rdb$relation_name = rc.rdb$relation_name "
                     "where rc.rdb$constraint_type in ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY', "
                     "'CHECK') and coalesce(r.rdb$system_flag, 0) = 0 order by 1");
}

/// The lines of `before` that `now` lacks ("-") and those it gained ("+"): empty when the
/// two catalogues are the same.
std::string changes(const Lines& before, const Lines& now) {
    std::string text;
    for (const std::string& l : before)
        if (std::find(now.begin(), now.end(), l) == now.end())
            text += "- " + l + "\n";
    for (const std::string& l : now)
        if (std::find(before.begin(), before.end(), l) == before.end())
            text += "+ " + l + "\n";
    return text;
}

/// A key migration whose destination has a CHECK besides its keys, so that both of the copy's
/// drops (the CHECKs', then the keys') have something to drop, and an index and a trigger for
/// the preparation to record in the restore file.
struct DeferralMigration : KeyMigration {
    DeferralMigration() {
        destination.execute("alter table SALES add constraint CK_SALES_QTY check (QTY > 0)\n^\n"
                            "create index IX_SALES_QTY on SALES (QTY)\n^\n"
                            // A new index has no inactive flag; the restore leaves it 0.
                            "alter index IX_SALES_QTY inactive\n^\n"
                            "alter index IX_SALES_QTY active\n^\n"
                            "create trigger SALES_BI for SALES before insert as begin end");
        before = constraintCatalogue(destination);
        names = deferrableNames(destination);
    }
    Lines names;
    /// Every name of `names` that the destination's catalogue lacks now is in `file`.
    void expectEachDroppedIn(const std::filesystem::path& file) const {
        const Lines now = deferrableNames(destination);
        const std::string text = fileText(file);
        for (const std::string& name : names)
            if (std::find(now.begin(), now.end(), name) == now.end()) {
                EXPECT_TRUE(has(text, "ADD CONSTRAINT \"" + name + "\" ")) << name << "\n" << text;
            }
    }
};

/// Keeps every process from creating or replacing a file in `folder` while it lives, root
/// included: for root, whom permissions do not stop, the folder is made immutable; for any
/// other user it loses its write permission. Throws when neither can be had.
class UnwritableFolder {
public:
    explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (geteuid() == 0)
            setImmutable(true);
        else if (chmod(folder_.c_str(), 0555) != 0)
            throw std::runtime_error("cannot take the write permission of " + folder_.string());
        // Seen from outside: no file can be made there.
        const std::filesystem::path probe = folder_ / "probe";
        if (std::ofstream(probe)) {
            std::filesystem::remove(probe);
            lift();
            throw std::runtime_error(folder_.string() + " still takes new files");
        }
    }
    ~UnwritableFolder() { lift(); }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

private:
    void lift() const {
        if (geteuid() == 0)
            setImmutable(false);
        else
            chmod(folder_.c_str(), 0755);
    }
    void setImmutable(bool on) const {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        const bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                          (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                           ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!done && on)
            throw std::runtime_error("cannot make " + folder_.string() +
                                     " immutable: " + std::strerror(error));
    }

    std::filesystem::path folder_;
};

struct UnwritableRestoreFile {
    const char* name;
    /// The folder of the restore file, under the working folder ("" for the working folder).
    const char* folder;
    /// Runs what comes before the step that cannot write the file; true when it went as meant.
    bool (*before)(const DeferralMigration& m);
    /// The step, then its resume once the file can be written.
    Lines step;
    /// What the resume is followed by to have every constraint back.
    Lines restore;
};

bool preparedInto(const DeferralMigration& m) {
    return m.run({"prepare", "--restore-file", "held/vessora-restore.sql"}).status == 0;
}

bool migrationKilledBeforeItsCopy(const DeferralMigration& m) {
    return migrateKilledAt(m, "== copy");
}

} // namespace

TEST(DeferredConstraints, ARestoreFileThatCannotBeWrittenStopsTheCopyBeforeAnyDrop) {
    // Prepared, the restore file written; then its folder takes no new file, so the copy
    // cannot record what it would drop. It stops with every constraint in place and no row
    // moved; once the folder is writable again, the same command goes on to the end.
    const UnwritableRestoreFile cases[] = {
        {"copy --defer-constraints",
         "held",
         preparedInto,
         {"copy", "--defer-constraints", "--restore-file", "held/vessora-restore.sql"},
         {"restore", "--restore-file", "held/vessora-restore.sql"}},
        {"migrate", "", migrationKilledBeforeItsCopy, {"migrate", "--rows"}, {}},
    };
    for (const UnwritableRestoreFile& c : cases) {
        SCOPED_TRACE(c.name);
        DeferralMigration m;
        const std::filesystem::path folder = m.dir.path() / c.folder;
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(c.before(m));
        const std::string file = (std::filesystem::path(c.folder) / "vessora-restore.sql").string();
        ASSERT_TRUE(has(fileText(m.dir.path() / file), "ALTER TRIGGER \"SALES_BI\" ACTIVE;"));
        ASSERT_EQ(deferrableNames(m.destination), m.names);
        {
            const UnwritableFolder held(folder);
            const PrepResult r = m.run(c.step);
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_TRUE(has(r.err, "Cannot write the restore file \"" + file + "\": ")) << r.err;
            EXPECT_FALSE(has(r.out, "DROP CONSTRAINT")) << r.out;
            EXPECT_EQ(deferrableNames(m.destination), m.names);
            EXPECT_EQ(m.destination.column("select count(*) from SALES"), Lines{"0"});
        }
        const PrepResult resumed = m.run(c.step);
        ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
        if (!c.restore.empty()) {
            const PrepResult restored = m.run(c.restore);
            ASSERT_EQ(restored.status, 0) << restored.out << restored.err;
        }
        EXPECT_EQ(changes(m.before, constraintCatalogue(m.destination)), "");
        EXPECT_EQ(m.destination.column("select count(*) || ' ' || sum(ID * QTY) from SALES"),
                  m.origin.column("select count(*) || ' ' || sum(ID * QTY) from SALES"));
    }
}

namespace {

/// Runs `vessora args...` while an attachment of the test's own watches the destination's
/// catalogue, and kills the run (SIGKILL) the moment it sees no more than `left` of the
/// constraints deferrableNames() lists: just after a drop is committed. False when the run
/// ended first.
bool killedOnceDropped(const DeferralMigration& m, std::size_t left, const Lines& args) {
    vessora::db::Connection watch("Connection_Destino");
    watch.setErrorReporter([](const std::string&) {});
    watch.loadProfile(m.dir.path() / "Connection_Destino.conf");
    watch.open();
    vessora::db::Transaction reading(watch, vessora::db::Access::ReadOnly);
    vessora::db::Query count(watch, reading);
    count.setText("select count(*) as N from rdb$relation_constraints where rdb$constraint_type "
                  "in ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY', 'CHECK') and rdb$relation_name "
                  "in ('CUSTOMER', 'SALES', 'NOTE', 'PART', 'REGION', 'BRANCH')");
    reading.start();
    std::atomic<int> pid{0};
    std::atomic<bool> ended{false};
    PrepLaunch launch;
    launch.onStart = [&](int started) { pid = started; };
    PrepResult result;
    std::thread run([&] {
        result = m.run(args, launch);
        ended = true;
    });
    bool killed = false;
    try {
        while (!ended && !killed) {
            count.open();
            const std::size_t now = std::stoul(count.fieldText("N"));
            count.close();
            if (now <= left && pid > 0)
                killed = ::kill(pid, SIGKILL) == 0;
        }
    } catch (const std::exception& e) {
        // The run is not left behind whatever the watch meets.
        ADD_FAILURE() << "watching the catalogue: " << e.what();
        while (pid == 0 && !ended)
            std::this_thread::yield();
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }
    run.join();
    reading.commit();
    watch.close();
    return killed && result.status == 128 + SIGKILL;
}

} // namespace

TEST(DeferredConstraints, KilledAsSoonAsADropIsCommittedTheRestoreFileHoldsEveryOneDropped) {
    // Killed once the CHECK's drop is seen committed, then once the keys' drop is: whatever
    // the catalogue lacks then, the restore file has, and the copy resumed and the restore
    // bring every constraint back as it was.
    const Lines copy = {"copy", "--defer-constraints", "--commit-every", "10"};
    // Two stay in force: BRANCH's foreign key (the copy does not fill BRANCH) and REGION's key,
    // which it refers to.
    for (const std::size_t kept : {std::size_t{9}, std::size_t{2}}) {
        SCOPED_TRACE("killed at " + std::to_string(kept) + " constraints left");
        DeferralMigration m;
        ASSERT_EQ(m.names.size(), 10u);
        ASSERT_EQ(m.run({"prepare"}).status, 0);
        ASSERT_TRUE(killedOnceDropped(m, kept, copy));
        EXPECT_LE(deferrableNames(m.destination).size(), kept);
        m.expectEachDroppedIn(m.restoreFile());

        const PrepResult resumed = m.run(copy);
        ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
        const PrepResult restored = m.run({"restore"});
        ASSERT_EQ(restored.status, 0) << restored.out << restored.err;
        EXPECT_EQ(changes(m.before, constraintCatalogue(m.destination)), "");
        EXPECT_EQ(m.destination.column("select count(*) || ' ' || sum(ID * QTY) from SALES"),
                  m.origin.column("select count(*) || ' ' || sum(ID * QTY) from SALES"));
    }
}
