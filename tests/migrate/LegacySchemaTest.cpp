// vessora migrate over an old application's database into a destination made the way DBAs make
// one, by running `isql -x` of the origin's metadata into a new database (every system-named
// constraint and index gets another name there). Afterwards every row is in the destination,
// every column of it (computed ones, arrays and blobs by content), every index and trigger is as
// active as before, every CHECK is back as it was, the generators follow the origin, and the sale
// that a later update of its customer made break a CHECK is reported, not a stop: all read by
// the test's own attachments.

#include "LegacySchema.h"

#include "MigrationFixture.h"
#include "catalogue/Schema.h"
#include "db/ArraySlice.h"
#include "db/Bulk.h"
#include "db/Connection.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace vessora;
using namespace vessora::test;
using Bytes = std::vector<unsigned char>;

namespace {

/// Runs isql of the system with the SYSDBA login of `db`'s server in its environment.
PrepResult isql(const TestDatabase& db, Lines args) {
    PrepLaunch launch;
    launch.program = "/usr/bin/isql-fb";
    launch.args = std::move(args);
    launch.args.push_back(db.connectionString());
    launch.setEnv = {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + db.serverInfo().password};
    return runPrep(launch);
}

/// Makes `destination` (an empty database) from the origin's metadata as isql extracts it.
void makeFromExtract(const TestDatabase& origin, const TestDatabase& destination,
                     const WorkingDirectory& dir) {
    const std::string script = (dir.path() / "metadata.sql").string();
    const PrepResult extracted = isql(origin, {"-x", "-ch", "UTF8", "-o", script});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const PrepResult run = isql(destination, {"-q", "-b", "-ch", "UTF8", "-i", script});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
}

template <typename T> void append(Bytes& out, T value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

/// A VARCHAR element as the server holds it in a slice: NUL-terminated in its length plus two.
void appendText(Bytes& out, const std::string& text, const db::ArrayDescription& d) {
    std::string element = text;
    element.resize(d.elementBytes(), '\0');
    out.insert(out.end(), element.begin(), element.end());
}

/// Writes the origin's arrays as the application did, through the slice interface (SQL cannot
/// write an array): languages in WIN1252 (some empty), two-dimensional salary bands, quarterly
/// head counts, dates and weights; some rows keep NULL arrays.
void fillArrays(const WorkingDirectory& dir, const TestDatabase& origin) {
    dir.write("arrays.conf", origin.profileText());
    auto c = db::openBulkConnection("arrays", (dir.path() / "arrays.conf").string(),
                                    db::DatabaseTriggers::Fire);
    const catalogue::Schema schema = catalogue::readSchema(*c);
    const auto description = [&](const std::string& table, const std::string& column) {
        return *schema.tables.at(table).column(column)->array;
    };
    db::BulkTransaction tx(*c, db::TransactionOptions::load());
    /// Sets the arrays of the rows `where` selects to `slices`, in the order of `columns`.
    const auto set = [&](const std::string& table, const Lines& columns, const std::string& where,
                         const std::vector<Bytes>& slices) {
        std::string assignments;
        for (const std::string& column : columns)
            assignments += (assignments.empty() ? "" : ", ") + column + " = ?";
        db::Statement update(*c, tx, "UPDATE " + table + " SET " + assignments + " WHERE " + where);
        db::Message in = update.inputMessage();
        for (unsigned i = 0; i < columns.size(); ++i) {
            db::ArraySlice writer(description(table, columns[i]), table, columns[i]);
            in.setBlobId(i, writer.write(*c, tx, slices[i]));
        }
        update.execute(tx, in);
    };
    const db::ArrayDescription languages = description("CARGO", "IDIOMAS");
    const char* names[] = {"Portugu\xEAs", "Ingl\xEAs", "", "Alem\xE3o", "Fran\xE7\xEAs"};
    int seed = 0;
    for (const char* key : {"CARGO_ID = 'ENG' and GRAU = 1", "CARGO_ID = 'ENG' and GRAU = 2",
                            "CARGO_ID = 'VND' and GRAU = 1", "CARGO_ID = 'DIR' and GRAU = 3"}) {
        Bytes spoken;
        Bytes bands;
        for (int k = 0; k < 5; ++k)
            appendText(spoken, names[(k + seed) % 5], languages);
        for (int k = 0; k < 6; ++k)
            append<std::int32_t>(bands, 150000 * (seed + 1) + k * 12345 - (k == 5 ? 999999 : 0));
        set("CARGO", {"IDIOMAS", "FAIXAS"}, key, {spoken, bands});
        ++seed;
    }
    for (int p = 1; p <= 20; ++p) {
        Bytes team;
        Bytes dates;
        Bytes weights;
        for (int k = 0; k < 4; ++k)
            append<std::int32_t>(team, k == 3 && p % 4 == 0 ? 0 : p * 3 + k - 40);
        for (int k = 0; k < 3; ++k)
            append<std::int32_t>(dates, 58849 + p * 30 + k * 91); // days since 1858-11-17
        append<double>(weights, p / 7.0);
        append<double>(weights, -1e-5 * p);
        set("ORCAMENTO_PROJETO", {"EQUIPE_TRIMESTRE", "DATAS", "PESOS"},
            "PROJ_ID = 'P" + std::string(4 - std::to_string(p).size(), '0') + std::to_string(p) +
                "' and SETOR_ID = '" + (p % 3 == 0 ? "020" : "010") + "'",
            {team, dates, weights});
    }
    tx.commit();
}

std::string quoted(const std::string& text) {
    std::string q = "'";
    for (const char c : text)
        q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

/// One value of a row as text, "N" for null, text in brackets so that '' and NULL differ; blobs
/// by length and hash.
std::string valueText(const std::string& expression) {
    return "coalesce('[' || cast(" + expression +
           " as varchar(400) character set utf8) || ']', 'N')";
}
std::string blobText(const std::string& column) {
    return "coalesce(octet_length(" + column + ") || ':' || hash(" + column + "), 'N')";
}

/// Every subscript of an array whose dimensions have the bounds `bounds` ("lower:upper" each),
/// as "i, j" lists.
Lines subscripts(const Lines& bounds) {
    Lines out{""};
    for (const std::string& b : bounds) {
        const int lower = std::stoi(b.substr(0, b.find(':')));
        const int upper = std::stoi(b.substr(b.find(':') + 1));
        Lines next;
        for (const std::string& prefix : out)
            for (int i = lower; i <= upper; ++i)
                next.push_back(prefix + (prefix.empty() ? "" : ", ") + std::to_string(i));
        out = next;
    }
    return out;
}

/// Each row of `table` as one text (every column, arrays element by element), sorted.
Lines tableRows(const TestDatabase& db, const std::string& table) {
    const Lines columns =
        db.column("select trim(rf.rdb$field_name) || '|' || f.rdb$field_type || '|' || "
                  "coalesce(f.rdb$dimensions, 0) || '|' || trim(f.rdb$field_name) from "
                  "rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = "
                  "rf.rdb$field_source where rf.rdb$relation_name = " +
                  quoted(table) + " order by rf.rdb$field_position");
    std::string sql;
    for (const std::string& c : columns) {
        const std::size_t a = c.find('|');
        const std::size_t b = c.find('|', a + 1);
        const std::size_t d = c.find('|', b + 1);
        const std::string name = "\"" + c.substr(0, a) + "\"";
        const std::string type = c.substr(a + 1, b - a - 1);
        const bool array = c.substr(b + 1, d - b - 1) != "0";
        std::string value;
        if (array) {
            const Lines bounds = db.column("select rdb$lower_bound || ':' || rdb$upper_bound from "
                                           "rdb$field_dimensions where rdb$field_name = " +
                                           quoted(c.substr(d + 1)) + " order by rdb$dimension");
            for (const std::string& s : subscripts(bounds))
                value += (value.empty() ? "" : " || ',' || ") + valueText(name + "[" + s + "]");
            value = "iif(" + name + " is null, 'N', " + value + ")";
        } else {
            value = type == "261" ? blobText(name) : valueText(name);
        }
        sql += (sql.empty() ? "select " : " || '|' || ") + value;
    }
    return db.column(sql + " from \"" + table + "\" order by 1");
}

Lines userTables(const TestDatabase& db) {
    return db.column("select trim(rdb$relation_name) from rdb$relations where "
                     "coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null order by 1");
}

/// Every table CHECK constraint as "TABLE NAME source", sorted.
Lines checks(const TestDatabase& db) {
    return db.column(
        "select distinct trim(rc.rdb$relation_name) || ' ' || trim(rc.rdb$constraint_name) || "
        "' ' || cast(t.rdb$trigger_source as varchar(2000)) from rdb$relation_constraints rc "
        "join rdb$check_constraints cc on cc.rdb$constraint_name = rc.rdb$constraint_name "
        "join rdb$triggers t on t.rdb$trigger_name = cc.rdb$trigger_name "
        "where rc.rdb$constraint_type = 'CHECK' order by 1");
}

/// The destination on each server that this build of the test names: the Firebird 3 one, or
/// (the tests of a Firebird 4 destination, the upgrade) the Firebird 4 one.
class LegacySchema : public testing::TestWithParam<ServerVersion> {};

#ifndef VESSORA_LEGACY_DESTINATION
#define VESSORA_LEGACY_DESTINATION VESSORA_TEST_MAIN_SERVER
#endif

TEST_P(LegacySchema, MigratesIntoMetadataMadeByIsqlWithEveryRowAndObjectAsTheOriginHolds) {
    TestDatabase origin(legacyDdl());
    origin.execute(legacyRows());
    WorkingDirectory dir;
    fillArrays(dir, origin);
    // Arrays with elements in them, and others left NULL.
    ASSERT_EQ(origin.column("select count(*) || '/' || count(IDIOMAS) || ' ' || "
                            "max(IDIOMAS[1]) from CARGO"),
              Lines{"5/4 Portugu\xC3\xAAs"});
    ASSERT_EQ(origin.column("select count(*) || '/' || count(PESOS) from ORCAMENTO_PROJETO"),
              Lines{"40/20"});
    TestDatabase destination("", "UTF8", GetParam());
    makeFromExtract(origin, destination, dir);
    writeProfiles(dir, origin, destination);
    const Lines objectsBefore = objectStates(destination);
    const Lines checksBefore = checks(destination);
    ASSERT_EQ(checksBefore.size(), 6u);
    ASSERT_EQ(userTables(destination), userTables(origin));
    // The sale of customer 101 that shipped before the customer was put on hold.
    const std::string onHold = "not (SITUACAO = 'enviado' and exists (select 1 from CLIENTE c "
                               "where c.CLIENTE_ID = VENDA.CLIENTE_ID and c.BLOQUEADO = '*'))";
    ASSERT_EQ(origin.column("select count(*) from VENDA where not (" + onHold + ")"), Lines{"1"});

    PrepLaunch launch;
    launch.limit = std::chrono::seconds(240);
    const PrepResult r = runVessora(dir.path().string(), {"migrate", "--rows"}, launch);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    for (const std::string& table : userTables(origin)) {
        SCOPED_TRACE(table);
        const Lines want = tableRows(origin, table);
        const Lines got = tableRows(destination, table);
        EXPECT_EQ(got.size(), want.size());
        const auto [w, g] = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
        if (w != want.end())
            ADD_FAILURE() << "first differing row: " << (g == got.end() ? "(none)" : *g)
                          << "\nexpected: " << *w;
    }
    EXPECT_EQ(objectStates(destination), objectsBefore);
    EXPECT_EQ(checks(destination), checksBefore);
    EXPECT_EQ(generatorValues(destination), generatorValues(origin));
    // The broken CHECK is back under its own name, and the run said which and how many.
    EXPECT_EQ(destination.column("select count(*) from VENDA where not (" + onHold + ")"),
              Lines{"1"});
    const auto broken =
        std::find_if(checksBefore.begin(), checksBefore.end(),
                     [](const std::string& c) { return c.find("exists") != c.npos; });
    ASSERT_NE(broken, checksBefore.end());
    const std::string name = broken->substr(6, broken->find(' ', 6) - 6);
    EXPECT_NE(r.out.find("CHECK " + name +
                         " on VENDA: 1 of 2001 rows does not satisfy it; kept "
                         "as the origin holds it"),
              std::string::npos)
        << r.out;
}

// Through a macro of its own, so that the server's name is expanded before it names the tests
// ("Firebird3/LegacySchema.…/0").
#define VESSORA_LEGACY_INSTANTIATION(on)                                                           \
    INSTANTIATE_TEST_SUITE_P(on, LegacySchema, testing::Values(ServerVersion::on))
VESSORA_LEGACY_INSTANTIATION(VESSORA_LEGACY_DESTINATION);

} // namespace
