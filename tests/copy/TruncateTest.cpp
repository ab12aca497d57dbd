// --truncate of vessora copy and migrate over a destination whose other tables refer to those it
// would empty: refused before anything changes, whatever the foreign key's rule, naming each
// table and its constraint; rows that refer to nothing (a null key) do not stop it.

#include "support/DatabasePair.h"
#include "support/Fixtures.h"
#include "support/Text.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::test;
using Lines = std::vector<std::string>;

namespace {

const std::string shared = R"(create table PEDIDOS (ID integer not null primary key)
^
create table ITENS (ID integer not null primary key,
  PEDIDO_ID integer not null constraint FK_ITENS_PEDIDO references PEDIDOS)
^
create index IX_ITENS on ITENS (ID, PEDIDO_ID)
)";

/// A destination-only table NOTA_<suffix> whose foreign key FK_<suffix> to PEDIDOS has `rule`.
std::string referring(const std::string& suffix, const std::string& rule) {
    return "^\ncreate table NOTA_" + suffix +
           " (ID integer not null primary key, PEDIDO_ID integer default 1, constraint FK_" +
           suffix + " foreign key (PEDIDO_ID) references PEDIDOS " + rule + ")\n";
}

/// The destination: the shared tables, and one referring table for every rule, plus one that
/// refers but is empty and one whose rows' keys are null.
const std::string destinationDdl =
    shared + referring("CASCADE", "on delete cascade") + referring("NULO", "on delete set null") +
    referring("PADRAO", "on delete set default") + referring("NADA", "on delete no action") +
    referring("RESTRITO", "") + referring("VAZIA", "on delete cascade") +
    referring("SOLTA", "on delete cascade");

/// Every row of the tables of the destination that the test looks at, as one line each.
Lines rowsOf(const TestDatabase& db) {
    Lines all;
    for (const char* t : {"PEDIDOS", "ITENS", "NOTA_CASCADE", "NOTA_NULO", "NOTA_PADRAO",
                          "NOTA_NADA", "NOTA_RESTRITO", "NOTA_VAZIA", "NOTA_SOLTA"})
        for (const std::string& row :
             db.column(std::string("select ID || ':' || coalesce(cast(") +
                       (std::string(t) == "PEDIDOS" ? "ID" : "PEDIDO_ID") +
                       " as varchar(12)), 'null') from " + t + " order by ID"))
            all.push_back(std::string(t) + " " + row);
    return all;
}

struct Destination : DatabasePair {
    Destination() : DatabasePair(shared, destinationDdl) {
        origin.execute("insert into PEDIDOS values (1)\n^\ninsert into PEDIDOS values (2)\n^\n"
                       "insert into PEDIDOS values (3)\n^\ninsert into ITENS values (1, 3)");
        destination.execute("insert into PEDIDOS values (1)\n^\ninsert into PEDIDOS values (7)\n^\n"
                            "insert into ITENS values (5, 7)");
        for (const char* t : {"CASCADE", "NULO", "PADRAO", "NADA", "RESTRITO"})
            destination.execute(std::string("insert into NOTA_") + t + " values (10, 7)");
        destination.execute("insert into NOTA_SOLTA values (10, null)");
    }
};

const char* reachedTables =
    "--truncate would empty tables that rows of tables the copy does not fill refer to: "
    "NOTA_CASCADE (FK_CASCADE to PEDIDOS, ON DELETE CASCADE), NOTA_NADA (FK_NADA to PEDIDOS, ON "
    "DELETE NO ACTION), NOTA_NULO (FK_NULO to PEDIDOS, ON DELETE SET NULL), NOTA_PADRAO "
    "(FK_PADRAO to PEDIDOS, ON DELETE SET DEFAULT), NOTA_RESTRITO (FK_RESTRITO to PEDIDOS, ON "
    "DELETE RESTRICT). Those rows would be deleted or changed with them, or stop the deletion "
    "part way; empty those tables or drop those foreign keys first, or leave out --truncate.\n";

TEST(Truncate, RowsOfOtherTablesReferringByAnyRuleStopCopyAndMigrateBeforeAnythingChanges) {
    Destination p;
    const Lines before = rowsOf(p.destination);
    const Lines objects = objectStates(p.destination);
    struct Case {
        Lines args;
        const char* heading;
    } cases[] = {
        {{"copy", "--truncate"}, "vessora copy: The copy cannot start; nothing was changed:\n  "},
        {{"migrate", "--truncate"},
         "vessora migrate: The migration cannot start; nothing was changed:\n  "},
        {{"migrate", "--start-over", "--truncate"},
         "vessora migrate: The migration cannot start; nothing was changed:\n  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const PrepResult r = p.run(c.args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.err, c.heading + std::string(reachedTables)) << r.err;
        EXPECT_EQ(rowsOf(p.destination), before);
        EXPECT_EQ(objectStates(p.destination), objects);
        EXPECT_FALSE(std::filesystem::exists(p.dir.path() / "vessora-restore.sql"));
        EXPECT_FALSE(std::filesystem::exists(p.dir.path() / "vessora-migrate.state"));
    }
}

TEST(Truncate, GoesOnOnceNoRowRefersAndKeepsTheRowsWhoseKeyIsNull) {
    Destination p;
    for (const char* t : {"CASCADE", "NULO", "PADRAO", "NADA", "RESTRITO"})
        p.destination.execute(std::string("delete from NOTA_") + t);
    const PrepResult r = p.run({"migrate", "--truncate"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(rowsOf(p.destination), (Lines{"PEDIDOS 1:1", "PEDIDOS 2:2", "PEDIDOS 3:3",
                                            "ITENS 1:3", "NOTA_SOLTA 10:null"}));

    // A table left out of --tables is one the copy does not fill: its rows refer to the
    // PEDIDOS it would empty.
    const PrepResult part = p.run({"copy", "--truncate", "--tables", "PEDIDOS"});
    EXPECT_EQ(part.status, 1) << part.err;
    EXPECT_TRUE(has(part.err, "refer to: ITENS (FK_ITENS_PEDIDO to PEDIDOS, ON DELETE RESTRICT)."))
        << part.err;
    EXPECT_EQ(rowsOf(p.destination), (Lines{"PEDIDOS 1:1", "PEDIDOS 2:2", "PEDIDOS 3:3",
                                            "ITENS 1:3", "NOTA_SOLTA 10:null"}));
}

} // namespace
