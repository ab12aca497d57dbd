// Hostile object names: every statement of the run reaches exactly the object it names, and
// no other. A DDL trigger on the destination records the object each ALTER INDEX and ALTER
// TRIGGER really reached, as the server saw it.

#include "db/DataModule.h"
#include "prep/PhaseTable.h"
#include "prep/Preparation.h"
#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using Names = std::vector<std::string>;

namespace {

/// The longest name the server takes: 31 bytes on Firebird 3 (the metadata character set is
/// UTF-8), 63 characters on Firebird 4, whatever their bytes.
constexpr bool charactersNotBytes = mainServer() == ServerVersion::Firebird4;
const std::string longestAscii = [] {
    std::string s = "L";
    for (std::size_t i = 2; s.size() < (charactersNotBytes ? 63u : 31u); ++i)
        s += std::to_string(i % 10);
    return s;
}();
const std::string longestMultibyte = [] {
    std::string s;
    for (int i = 0; i < (charactersNotBytes ? 62 : 15); ++i)
        s += "\xC3\xA7"; // ç
    return s + "x";
}();

/// Index names, each on table T1; they are all selected by the index phase.
const Names hostileIndexes = {
    "IX\"Q",
    "\"",
    "\"\"",
    "IX A B",
    "IX -- not a comment",
    "IX; DROP TABLE T1",
    "IX /* not a comment */",
    "*/ IX",
    "IX' OR '1'='1",
    "\xC3\x8DNDICE_\xC3\xA7\xC3\xA3o_\xE6\x97\xA5\xE6\x9C\xAC", // ÍNDICE_ção_日本
    "ix_case",
    "IX_CASE",
    "Ix_Case",
    "IX_QUOTED",
    "\"IX_QUOTED\"",
    "IX_P",
    "IX_P2",
    "IX_P\" INACTIVE --",
    "UQ_P\" INACTIVE --",
    "IX :p ? {fn now()} &x !",
    "IX\\",
    "IX%_",
    longestAscii,
    longestMultibyte,
};

/// Trigger names, each on the table `tab "x" -- ;`; all selected by the trigger phase.
const Names hostileTriggers = {
    "TR\"Q", "tr_case", "TR_CASE", "TR_P\" INACTIVE --", "TR; DROP TABLE T1", longestAscii, "TR /*",
};

/// A delimited identifier for the DDL of the fixture.
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (const char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string fixtureDdl() {
    std::string ddl =
        "create table ALTER_LOG (KIND varchar(10), OBJ varchar(100) character set UTF8)\n^\n"
        "create trigger LOG_INDEX before alter index as begin insert into ALTER_LOG values "
        "('INDEX', rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME')); end\n^\n"
        "create trigger LOG_TRIGGER before alter trigger as begin insert into ALTER_LOG values "
        "('TRIGGER', rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME')); end\n^\n"
        // Objects the run must never reach, named like the targets of the hostile names.
        "create table T1 (ID integer not null, A integer, "
        "constraint PK_T1 primary key (ID) using index \"IX_P\"\" INACTIVE\", "
        "constraint UQ_T1 unique (A) using index UQ_P)\n^\n"
        "create table VW_HIDDEN (A integer)\n^\n"
        "create trigger TR_P for VW_HIDDEN before insert as begin end\n^\n"
        "create table " +
        quoted("tab \"x\" -- ;") + " (A integer)\n^\n";
    for (const std::string& name : hostileIndexes)
        ddl += "create index " + quoted(name) + " on T1 (A)\n^\n";
    for (const std::string& name : hostileTriggers)
        ddl += "create trigger " + quoted(name) + " for " + quoted("tab \"x\" -- ;") +
               " before insert as begin end\n^\n";
    return ddl;
}

Names sorted(Names v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(HostileNames, EveryStatementReachesExactlyItsOwnObject) {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination(fixtureDdl());
    writeProfiles(dir, origin, destination);
    // The fixture holds what it should: every name arrived unchanged.
    const Names selectedIndexes =
        destination.column(std::string(prep::phaseTable()[0].catalogueQuery));
    const Names selectedTriggers =
        destination.column(std::string(prep::phaseTable()[1].catalogueQuery));
    ASSERT_EQ(sorted(selectedIndexes), sorted(hostileIndexes));
    ASSERT_EQ(sorted(selectedTriggers), sorted(hostileTriggers));
    // And the longest names are the longest: one byte (Firebird 4: one character) more is
    // refused.
    EXPECT_ANY_THROW(
        destination.execute("create index " + quoted(longestAscii + "2") + " on T1 (A)"));
    EXPECT_ANY_THROW(
        destination.execute("create index " + quoted(longestMultibyte + "y") + " on T1 (A)"));

    db::DataModule module;
    std::vector<std::string> lines;
    prep::runPreparation(
        module, [&](const std::string& line) { lines.push_back(line); }, [] {});

    // What the server reached, each object once.
    Names reached = destination.column("select KIND || ' ' || OBJ from ALTER_LOG");
    Names expected;
    for (const std::string& name : hostileIndexes)
        expected.push_back("INDEX " + name);
    for (const std::string& name : hostileTriggers)
        expected.push_back("TRIGGER " + name);
    EXPECT_EQ(sorted(reached), sorted(expected));

    EXPECT_EQ(inactiveIndexes(destination), sorted(hostileIndexes));
    Names triggers = destination.column("select trim(rdb$trigger_name) from rdb$triggers where "
                                        "rdb$trigger_inactive = 1 and rdb$system_flag = 0");
    EXPECT_EQ(sorted(triggers), sorted(hostileTriggers));
    // The statement line of each name is the one that reached it, in catalogue order.
    ASSERT_EQ(lines.size(), selectedIndexes.size() + selectedTriggers.size() + 6 + 4);
    for (std::size_t n = 0; n < selectedIndexes.size(); ++n)
        EXPECT_EQ(lines[1 + n],
                  std::to_string(n) + " - ALTER INDEX " + quoted(selectedIndexes[n]) + " INACTIVE");
    const std::size_t triggerLines = selectedIndexes.size() + 3;
    for (std::size_t n = 0; n < selectedTriggers.size(); ++n)
        EXPECT_EQ(lines[triggerLines + n], std::to_string(n) + " - ALTER TRIGGER " +
                                               quoted(selectedTriggers[n]) + " INACTIVE");
    // The table phase lists the hostile table name as it is.
    const auto table = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with(" - tab \"x\" -- ;");
    });
    EXPECT_NE(table, lines.end());
}

} // namespace

// The same through vessora's commands: tables, columns, indexes, triggers and sequences of
// hostile names through plan, prepare, copy, restore and verify. The data of each table, read
// by the test's own queries, and the catalogue show that each statement reached exactly its
// own object.
namespace {

/// Tables; each has the same hostile columns, an index, a trigger and a sequence of its own.
const Names hostileTables = {
    "tab le",     "T\"Q",
    "lower",      "T; DROP TABLE ALTER_LOG",
    "T -- c",     "TABELA_\xC3\xA7\xC3\xA3o_\xE6\x97\xA5",
    longestAscii, longestMultibyte,
};

/// A name of the same shape for another kind of object: its own prefix, cut to 31 bytes (at
/// a character's start).
std::string objectName(const std::string& prefix, const std::string& table) {
    std::string name = prefix + table;
    while (name.size() > 31) {
        name.pop_back();
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.pop_back();
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0)
            name.pop_back();
    }
    return name;
}

const std::string keyColumn = "id key";
const Names valueColumns = {"Val\"ue", "lower", "c;--", "col \xC3\xA7", "blob -- b"};

std::string tableDdl(const std::string& t, std::size_t i) {
    const std::string n = std::to_string(i);
    return "create table " + quoted(t) + " (" + quoted(keyColumn) +
           " integer generated by default as identity primary key, " + quoted("Val\"ue") +
           " varchar(40) character set utf8, " + quoted("lower") + " integer, " + quoted("c;--") +
           " varchar(10), " + quoted("col \xC3\xA7") + " numeric(9,2), " + quoted("blob -- b") +
           " blob sub_type text character set utf8)\n^\n" + "create index " +
           quoted(objectName("ix ", t)) + " on " + quoted(t) + " (" + quoted("lower") + ", " +
           quoted("Val\"ue") + ")\n^\n" + "create descending index " +
           quoted(objectName("IX\"", t)) + " on " + quoted(t) + " (" + quoted("c;--") + ")\n^\n" +
           "create trigger " + quoted(objectName("tr ", t)) + " for " + quoted(t) +
           " before insert as begin new." + quoted("lower") + " = new." + quoted("lower") +
           " + 1; end\n^\n" + "create sequence " + quoted(objectName("seq ", t)) + "\n^\n" +
           // Decoys, inactive before: a statement that lost its quoting would reach them.
           "create index " + quoted(objectName("IX", n)) + " on " + quoted(t) + " (" +
           quoted("lower") + ")\n^\nalter index " + quoted(objectName("IX", n)) + " inactive\n^\n";
}

std::string vessoraFixtureDdl() {
    std::string ddl;
    for (std::size_t i = 0; i < hostileTables.size(); ++i)
        ddl += tableDdl(hostileTables[i], i);
    return ddl;
}

std::string rowsOf(const std::string& t, std::size_t i) {
    const std::string n = std::to_string(i);
    return "execute block as declare k integer = 1; begin while (k <= 40) do begin insert into " +
           quoted(t) + " (" + quoted("Val\"ue") + ", " + quoted("lower") + ", " + quoted("c;--") +
           ", " + quoted("col \xC3\xA7") + ", " + quoted("blob -- b") + ") values ('v" + n +
           " ' || :k || ' ção \"''', :k * 10 + " + n + ", 'c' || :k, :k / 4.0, 'blob " + n +
           " ' || :k); k = k + 1; end end\n^\nalter sequence " + quoted(objectName("seq ", t)) +
           " restart with " + std::to_string(100 + i) + "\n^\n";
}

std::string rowQueryOf(const std::string& t) {
    std::string sql = "select " + quoted(keyColumn);
    for (const std::string& c : valueColumns)
        sql += " || '|' || coalesce(cast(" + quoted(c) + " as varchar(100)), 'N')";
    return sql + " from " + quoted(t) + " order by " + quoted(keyColumn);
}

/// The user indexes and triggers with their states, sorted.
Names objectsOf(const TestDatabase& db) {
    Names states = db.column("select 'INDEX ' || trim(rdb$index_name) || '=' || "
                             "coalesce(rdb$index_inactive, 0) from rdb$indices where "
                             "coalesce(rdb$system_flag, 0) = 0");
    for (const std::string& t :
         db.column("select 'TRIGGER ' || trim(rdb$trigger_name) || '=' || "
                   "coalesce(rdb$trigger_inactive, 0) from rdb$triggers where "
                   "coalesce(rdb$system_flag, 0) = 0"))
        states.push_back(t);
    return sorted(states);
}

Names generatorsOf(const TestDatabase& db) {
    Names values;
    for (const std::string& t : hostileTables)
        values.push_back(
            db.column("select gen_id(" + quoted(objectName("seq ", t)) + ", 0) from rdb$database")
                .at(0));
    for (const std::string& g :
         db.column("select trim(rdb$relation_name) || ' ' || trim(rdb$generator_name) from "
                   "rdb$relation_fields where rdb$generator_name is not null order by 1")) {
        const std::size_t at = g.rfind(' ');
        values.push_back(
            g.substr(0, at) + "=" +
            db.column("select gen_id(" + quoted(g.substr(at + 1)) + ", 0) from rdb$database")
                .at(0));
    }
    return values;
}

TEST(HostileNames, VessorasCommandsReachExactlyTheirOwnObjects) {
    WorkingDirectory dir;
    TestDatabase origin(vessoraFixtureDdl());
    TestDatabase destination(vessoraFixtureDdl());
    writeProfiles(dir, origin, destination);
    for (std::size_t i = 0; i < hostileTables.size(); ++i)
        origin.execute(rowsOf(hostileTables[i], i));
    const Names before = objectsOf(destination);
    const Names versionsBefore = objectVersions(destination);
    const auto run = [&](Names args) {
        const PrepResult r = runVessora(dir.path().string(), args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.out << r.err;
        return r;
    };

    const PrepResult plan = run({"plan"});
    for (const std::string& t : hostileTables)
        EXPECT_TRUE(plan.out.find("  " + quoted(t) + "  ") != std::string::npos ||
                    plan.out.find("  " + t + "  ") != std::string::npos)
            << t << "\n"
            << plan.out;
    run({"prepare"});
    run({"copy"});
    run({"restore"});
    run({"verify", "--rows"});

    // The data: every table's rows, each column its own values; the sequences and identities.
    for (const std::string& t : hostileTables) {
        const Names rows = origin.column(rowQueryOf(t));
        ASSERT_EQ(rows.size(), 40u) << t;
        EXPECT_EQ(destination.column(rowQueryOf(t)), rows) << t;
    }
    EXPECT_EQ(generatorsOf(destination), generatorsOf(origin));
    // The catalogue: every object as it was, decoys still inactive.
    EXPECT_EQ(objectsOf(destination), before);
    // The ALTERs reached their own objects (set inactive, then active, for the hostile ones,
    // inactive again for the decoys), and nothing else, as the catalogue rows' versions show.
    Names expected;
    for (std::size_t i = 0; i < hostileTables.size(); ++i) {
        const std::string& t = hostileTables[i];
        for (const std::string& index : {objectName("ix ", t), objectName("IX\"", t)})
            expected.push_back("INDEX " + index);
        expected.push_back("INDEX " + objectName("IX", std::to_string(i)));
        expected.push_back("TRIGGER " + objectName("tr ", t));
    }
    // (The primary keys, whose statistics the restore sets, are left out.)
    Names reached;
    for (const std::string& o : objectsReached(versionsBefore, objectVersions(destination)))
        if (o.rfind("INDEX RDB$PRIMARY", 0) != 0)
            reached.push_back(o);
    EXPECT_EQ(reached, sorted(expected));
}

} // namespace
