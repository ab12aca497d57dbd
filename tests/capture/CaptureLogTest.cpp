// What the capture's triggers log: the key of every row written, by the table's primary key or
// its unique key over NOT NULL columns, the old key and the new one when an update changes it,
// nothing of a rolled-back transaction; and the change tables' columns, of the keys' types.

#include "CaptureOrigin.h"
#include "db/Failure.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "support/Fixtures.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using Lines = std::vector<std::string>;

namespace {

const std::string tables = R"(create table SINGLE (ID integer not null primary key, V varchar(20))
^
create table MULTI (A integer not null, B varchar(10) not null, V integer, primary key (A, B))
^
create table "Unique Codes" (ID integer, "code" varchar(10) not null, N varchar(5),
  constraint UQ_A_NULLABLE unique (N), constraint UQ_B_CODE unique ("code"))
)";

struct Write {
    const char* sql;
    unsigned number;
    Lines logged;
};

class CaptureLog : public testing::TestWithParam<ServerVersion> {};

TEST_P(CaptureLog, LogsTheKeyOfEveryRowWrittenAndBothKeysOfAnUpdateThatChangesIt) {
    CaptureOrigin o(tables, GetParam());
    const capture::CaptureSet set = o.install({"SINGLE", "MULTI", "Unique Codes"});
    ASSERT_EQ(set.tables.size(), 3u);
    EXPECT_EQ(set.tables[1].key, (Lines{"A", "B"}));
    EXPECT_EQ(set.tables[2].key, Lines{"code"});

    const Write writes[] = {
        {"insert into SINGLE values (1, 'a')", 1, {"1"}},
        {"insert into SINGLE values (2, 'b')", 1, {"2"}},
        {"update SINGLE set V = 'c' where ID = 1", 1, {"1"}},
        // New key first, then the old one.
        {"update SINGLE set ID = 3 where ID = 1", 1, {"3", "1"}},
        {"update SINGLE set V = 'd'", 1, {"2", "3"}},
        {"delete from SINGLE where ID = 2", 1, {"2"}},
        {"insert into MULTI values (1, 'x', 10)", 2, {"1|x"}},
        {"update MULTI set V = 11", 2, {"1|x"}},
        {"update MULTI set B = 'y' where A = 1", 2, {"1|y", "1|x"}},
        {"update MULTI set A = 2, B = 'z'", 2, {"2|z", "1|y"}},
        {"delete from MULTI", 2, {"2|z"}},
        {"insert into \"Unique Codes\" values (null, 'k1', null)", 3, {"k1"}},
        {"update \"Unique Codes\" set ID = 5", 3, {"k1"}},
        {"update \"Unique Codes\" set \"code\" = 'k2'", 3, {"k2", "k1"}},
        {"delete from \"Unique Codes\"", 3, {"k2"}},
    };
    Lines seen[4];
    for (const Write& w : writes) {
        SCOPED_TRACE(w.sql);
        o.db.execute(w.sql);
        Lines expected = seen[w.number];
        expected.insert(expected.end(), w.logged.begin(), w.logged.end());
        seen[w.number] = o.changes(w.number);
        // The rows of one statement in any order: the server's.
        Lines logged(seen[w.number].begin() +
                         std::min(seen[w.number].size(), expected.size() - w.logged.size()),
                     seen[w.number].end());
        Lines wanted = w.logged;
        if (std::string(w.sql).find(" where ") == std::string::npos) {
            std::sort(logged.begin(), logged.end());
            std::sort(wanted.begin(), wanted.end());
        }
        EXPECT_EQ(seen[w.number].size(), expected.size());
        EXPECT_EQ(logged, wanted);
    }
    // Every change row's id is the sequence's, each once.
    EXPECT_EQ(o.db.column("select count(distinct VESSORA$ID) || ' ' || count(*) from ("
                          "select VESSORA$ID from VESSORA$CHANGES_1 union all select VESSORA$ID "
                          "from VESSORA$CHANGES_2 union all select VESSORA$ID from "
                          "VESSORA$CHANGES_3)"),
              Lines{"20 20"});
    EXPECT_EQ(o.db.column("select gen_id(VESSORA$CHANGE_ID, 0) from rdb$database"), Lines{"20"});
}

TEST_P(CaptureLog, ARolledBackTransactionLogsNothing) {
    CaptureOrigin o(tables, GetParam());
    o.install({"SINGLE"});
    {
        HeldTransaction t(o.db);
        t.execute("insert into SINGLE values (7, 'gone')");
        t.execute("update SINGLE set ID = 8 where ID = 7");
    } // rolled back
    o.db.execute("insert into SINGLE values (9, 'kept')");
    EXPECT_EQ(o.changes(1), Lines{"9"});
}

/// The change table's columns are the key's types, not its domains: none of the domain's NOT
/// NULL or CHECK comes along.
TEST_P(CaptureLog, TheChangeTableHoldsTheKeyTypesWithoutTheirDomains) {
    CaptureOrigin o(R"(create domain D_CODE as varchar(12) character set UTF8 not null
  check (value <> '')
^
create table T (CODE D_CODE primary key, N numeric(9,2) not null, unique (N))
)",
                    GetParam());
    o.install({"T"});
    EXPECT_EQ(o.db.column("select trim(rf.rdb$field_name) || ' ' || f.rdb$field_type || ' ' || "
                          "coalesce(f.rdb$character_length, 0) || ' ' || "
                          "coalesce(rf.rdb$null_flag, 0) || coalesce(f.rdb$null_flag, 0) || ' ' "
                          "|| coalesce(f.rdb$validation_source, '-') from rdb$relation_fields rf "
                          "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source where "
                          "rf.rdb$relation_name = 'VESSORA$CHANGES_1' order by "
                          "rf.rdb$field_position"),
              (Lines{"VESSORA$ID 16 0 10 -", "CODE 37 12 00 -"}));
    EXPECT_EQ(o.db.column("select trim(rdb$index_name) || ' ' || coalesce(rdb$unique_flag, 0) || "
                          "' ' || coalesce(rdb$index_type, 0) from rdb$indices where "
                          "rdb$relation_name = 'VESSORA$CHANGES_1'"),
              Lines{"VESSORA$CHANGES_1_ID 0 0"});
    EXPECT_EQ(o.db.column("select count(*) from rdb$relation_constraints where "
                          "rdb$relation_name = 'VESSORA$CHANGES_1' and rdb$constraint_type <> "
                          "'NOT NULL'"),
              Lines{"0"});
}

// The same cases on a Firebird 4 origin in a binary of their own, which needs that server.
#ifdef VESSORA_CAPTURE_ON_FIREBIRD4
INSTANTIATE_TEST_SUITE_P(Firebird4, CaptureLog, testing::Values(ServerVersion::Firebird4));
#else
INSTANTIATE_TEST_SUITE_P(Firebird3, CaptureLog, testing::Values(ServerVersion::Firebird3));
#endif

} // namespace
