// vessora verify against the private server: equal after a copy while both databases are
// read-only, every planted difference found (the digest where the numbers of rows agree), and
// neither the rows' physical order nor the destination's own column types make a difference.

#include "db/InlineBlob.h"
#include "support/DatabasePair.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

using Pair = DatabasePair;

/// The cells of the report's line for `table` (cells are two blanks or more apart); empty when
/// the report has no such line.
Lines cellsOf(const std::string& out, const std::string& table) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  " + table + "  ", 0) != 0)
            continue;
        Lines cells;
        std::size_t at = line.find_first_not_of(' ');
        while (at != std::string::npos) {
            std::size_t end = line.find("  ", at);
            cells.push_back(line.substr(at, end == std::string::npos ? end : end - at));
            at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
        }
        return cells;
    }
    return {};
}

/// Sets a database read-only with gfix for its lifetime: the server then refuses every change.
class ReadOnly {
public:
    explicit ReadOnly(const TestDatabase& db) : db_(db) { ok_ = mode("read_only"); }
    ~ReadOnly() { EXPECT_TRUE(mode("read_write")); }
    bool ok() const { return ok_; }

private:
    bool mode(const char* m) const {
        PrepLaunch launch;
        launch.wrapper = {"env", "ISC_USER=SYSDBA", "ISC_PASSWORD=" + server().password};
        launch.program = "gfix";
        launch.args = {"-mode", m, db_.connectionString()};
        const PrepResult r = runPrep(launch);
        EXPECT_EQ(r.status, 0) << "gfix -mode " << m << ": " << r.err;
        return r.status == 0;
    }
    const TestDatabase& db_;
    bool ok_ = false;
};

const std::string tablesDdl =
    R"(create table CLIENTES (ID integer not null primary key, NOME varchar(30) character set utf8,
  CODIGO char(5) character set win1252, SIGLA varchar(3) character set octets,
  SALDO numeric(15,2), TAXA double precision, ATIVO boolean, DESDE timestamp,
  NOTAS blob sub_type text character set utf8, FOTO blob sub_type binary)
^
create table PEDIDOS (ID integer not null primary key,
  CLIENTE integer not null references CLIENTES, VALOR numeric(18,4), QUANDO date)
^
create table SOLTA (A integer, B varchar(10))
)";

/// The destination also has a table of its own, which the origin lacks.
const std::string destinationDdl = tablesDdl + "^\ncreate table REGISTROS (X integer)\n";

/// Text in three character sets, full-length values, numerics, NULLs in every column but the
/// key, small blobs, one of 1 MB, and a table without a key that holds a row twice.
const char* originRows = R"(execute block as
declare i integer = 1;
declare piece varchar(32000) character set octets = '';
begin
  while (i <= 300) do begin
    insert into CLIENTES values (:i, iif(mod(:i, 6) = 0, null, 'cliente ção € ' || :i),
      iif(mod(:i, 5) = 0, null, 'C' || mod(:i, 97)), iif(mod(:i, 7) = 0, null, 'ab' || mod(:i, 10)),
      iif(mod(:i, 8) = 0, null, :i * 10.25), iif(mod(:i, 9) = 0, null, :i / 7.0e0),
      iif(mod(:i, 10) = 0, null, iif(mod(:i, 2) = 0, true, false)),
      iif(mod(:i, 11) = 0, null, dateadd(:i minute to timestamp '2026-01-01 00:00')),
      iif(mod(:i, 3) = 0, null, 'nota ação ' || :i), iif(mod(:i, 4) = 0, null, x'00FF' || :i));
    insert into PEDIDOS values (:i, :i, :i * 1.0001, dateadd(:i day to date '2020-01-01'));
    insert into PEDIDOS values (:i + 300, :i, null, null);
    i = i + 1;
  end
  i = 0;
  while (i < 3200) do begin piece = piece || '0123456789'; i = i + 1; end
  update CLIENTES set FOTO = (select list(:piece, '') from (select first 32 1 as ONE
    from rdb$types)) where ID = 1;
  insert into SOLTA values (1, 'um');
  insert into SOLTA values (1, 'um');
  insert into SOLTA values (2, 'dois');
  insert into SOLTA values (3, null);
  insert into SOLTA values (null, null);
end)";

TEST(Verify, EqualAfterACopyWhileBothDatabasesAreReadOnly) {
    Pair p(tablesDdl, destinationDdl);
    p.origin.execute(originRows);
    ASSERT_EQ(p.origin.column("select octet_length(FOTO) from CLIENTES where ID = 1"),
              Lines{"1024000"});
    const PrepResult copied = p.command("copy");
    ASSERT_EQ(copied.status, 0) << copied.err;

    const ReadOnly originReadOnly(p.origin);
    const ReadOnly destinationReadOnly(p.destination);
    ASSERT_TRUE(originReadOnly.ok() && destinationReadOnly.ok());
    EXPECT_ANY_THROW(p.destination.execute("delete from SOLTA"));
    for (const Lines& args : {Lines{}, Lines{"--rows"}, Lines{"--rows", "--jobs", "1"}}) {
        const PrepResult r = p.command("verify", args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const bool rows = args.size() > 0;
        const Lines expected = rows ? Lines{"CLIENTES", "300", "300", "same digest", "equal"}
                                    : Lines{"CLIENTES", "300", "300", "equal"};
        EXPECT_EQ(cellsOf(r.out, "CLIENTES"), expected) << r.out;
        EXPECT_EQ(cellsOf(r.out, "PEDIDOS").at(2), "600") << r.out;
        EXPECT_EQ(cellsOf(r.out, "SOLTA").at(1), "5") << r.out;
        EXPECT_NE(r.out.find("the origin lacks (copy leaves them alone):\n  REGISTROS\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Everything is equal: 3 tables compared."), std::string::npos)
            << r.out;
    }
}

/// A difference planted in the destination after a copy, and whether the numbers of rows alone
/// still agree.
struct Planted {
    const char* what;
    std::string sql;
    const char* table;
    bool sameCount;
};

TEST(Verify, EveryPlantedDifferenceIsFoundTheDigestWhereTheCountsAgree) {
    const std::string limit = std::to_string(vessora::db::inlineBlobBytes);
    const Planted cases[] = {
        {"a changed value", "update CLIENTES set NOME = 'cliente ção € 70' where ID = 7",
         "CLIENTES", true},
        {"two rows' values swapped",
         "update CLIENTES set SALDO = iif(ID = 3, 41.00, 30.75) where ID in (3, 4)", "CLIENTES",
         true},
        // Small blobs are read within the rows, larger ones by segments.
        {"one letter of a small text blob",
         "update CLIENTES set NOTAS = 'nota ação 8' where ID = 7", "CLIENTES", true},
        {"a small binary blob made empty", "update CLIENTES set FOTO = x'' where ID = 2",
         "CLIENTES", true},
        {"the last byte of a blob as large as those read within a row",
         "update CLIENTES set NOTAS = overlay(NOTAS placing 'x' from " + limit +
             " for 1) where ID = 2",
         "CLIENTES", true},
        {"one byte in the middle of the 1 MB blob",
         "update CLIENTES set FOTO = overlay(FOTO placing 'x' from 512001 for 1) where ID = 1",
         "CLIENTES", true},
        // Summed by exclusive or, three equal rows and one would cancel out alike.
        {"rows present more often than in the origin",
         "delete from SOLTA where A = 1\n^\ninsert into SOLTA values (2, 'dois')\n^\n"
         "insert into SOLTA values (2, 'dois')",
         "SOLTA", true},
        // NULL is no value: an empty one differs from it, in every kind of column that can
        // hold an empty value.
        {"a NULL text made empty", "update CLIENTES set NOME = '' where ID = 6", "CLIENTES", true},
        {"a NULL fixed-length text made blank", "update CLIENTES set CODIGO = '' where ID = 5",
         "CLIENTES", true},
        {"an empty text made NULL",
         "update SOLTA set B = '' where A is null\n^\nupdate SOLTA set B = null where A = 2",
         "SOLTA", true},
        {"a NULL text blob made empty", "update CLIENTES set NOTAS = '' where ID = 3", "CLIENTES",
         true},
        {"a NULL binary blob made empty", "update CLIENTES set FOTO = x'' where ID = 4", "CLIENTES",
         true},
        {"a missing row", "delete from PEDIDOS where ID = 5", "PEDIDOS", false},
    };
    Pair p(tablesDdl, destinationDdl);
    p.origin.execute(originRows);
    p.origin.execute("update CLIENTES set NOTAS = rpad('', " + limit + ", 'n') where ID = 2");
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        const PrepResult copied = p.command("copy", {"--truncate"});
        ASSERT_EQ(copied.status, 0) << copied.err;
        const Lines before = p.destination.column("select count(*) from " + std::string(c.table));
        p.destination.execute(c.sql);
        EXPECT_EQ(p.destination.column("select count(*) from " + std::string(c.table)) == before,
                  c.sameCount);

        const PrepResult counts = p.command("verify");
        EXPECT_EQ(counts.status, c.sameCount ? 0 : 3) << counts.out << counts.err;
        EXPECT_EQ(cellsOf(counts.out, c.table).back(), c.sameCount ? "equal" : "DIFFERENT")
            << counts.out;

        const PrepResult rows = p.command("verify", {"--rows"});
        EXPECT_EQ(rows.status, 3) << rows.out << rows.err;
        const Lines cells = cellsOf(rows.out, c.table);
        ASSERT_EQ(cells.size(), 5u) << rows.out;
        EXPECT_EQ(cells[3], "different digest") << rows.out;
        EXPECT_EQ(cells[4], "DIFFERENT") << rows.out;
        EXPECT_NE(rows.out.find("DIFFERENT: 1 of 3 tables (" + std::string(c.table) + ")."),
                  std::string::npos)
            << rows.out;
    }
    // The blob kept its length: only its content tells.
    EXPECT_EQ(p.destination.column("select octet_length(FOTO) from CLIENTES where ID = 1"),
              Lines{"1024000"});
}

TEST(Verify, NeitherThePhysicalOrderNorTheDestinationsTypesMakeADifference) {
    const char* originDdl =
        R"(create table R (ID integer not null primary key, NOME varchar(20) character set utf8,
  CODIGO char(4), VALOR numeric(9,2), NOTA blob sub_type text character set utf8,
  DADOS blob sub_type binary))";
    // Wider types, another character set, longer padding: read as the origin's types.
    const char* otherDdl =
        R"(create table R (ID bigint not null primary key, NOME varchar(60) character set win1252,
  CODIGO char(10), VALOR numeric(18,4), NOTA blob sub_type text character set utf8,
  DADOS blob sub_type binary))";
    Pair p(originDdl, otherDdl);
    const std::string row =
        "insert into R values (:i, iif(mod(:i, 7) = 0, null, 'ação € ' || :i), 'C' || mod(:i, 10), "
        ":i * 1.25, iif(mod(:i, 5) = 0, null, 'nota ' || :i), x'0001' || :i); ";
    p.origin.execute("execute block as declare i integer = 1; begin while (i <= 200) do begin " +
                     row + "i = i + 1; end end");
    p.destination.execute("execute block as declare i integer = 200; begin while (i >= 1) do "
                          "begin " +
                          row + "i = i - 1; end end");
    // The rows lie in opposite orders on the two sides.
    EXPECT_EQ(p.origin.column("select first 1 ID from R"), Lines{"1"});
    EXPECT_EQ(p.destination.column("select first 1 ID from R"), Lines{"200"});

    const PrepResult equal = p.command("verify", {"--rows", "--jobs", "2"});
    EXPECT_EQ(equal.status, 0) << equal.out << equal.err;
    EXPECT_EQ(cellsOf(equal.out, "R"), (Lines{"R", "200", "200", "same digest", "equal"}))
        << equal.out;

    // A destination value that the origin's type cannot hold: the rows differ.
    p.destination.execute("update R set NOME = 'a name longer than twenty' where ID = 9");
    const PrepResult longer = p.command("verify", {"--rows"});
    EXPECT_EQ(longer.status, 3) << longer.out << longer.err;
    EXPECT_EQ(cellsOf(longer.out, "R").back(), "DIFFERENT") << longer.out;
    EXPECT_NE(longer.out.find("R: a destination value does not convert to the origin's type"),
              std::string::npos)
        << longer.out;

    const PrepResult unknown = p.command("verify", {"--tables", "R,NOPE"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("The copy fills no table named NOPE"), std::string::npos)
        << unknown.err;
}

} // namespace
