// Hostile object names: every statement of the run reaches exactly the object it names, and
// no other. A DDL trigger on the destination records the object each ALTER INDEX and ALTER
// TRIGGER really reached, as the server saw it.

#include "db/DataModule.h"
#include "prep/PhaseTable.h"
#include "prep/Preparation.h"
#include "support/Fixtures.h"
#include "support/TestServer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using Names = std::vector<std::string>;

namespace {

/// The longest name the server takes is 31 bytes (the metadata character set is UTF-8).
const std::string longestAscii = "L234567890123456789012345678901";
const std::string longestMultibyte = [] {
    std::string s;
    for (int i = 0; i < 15; ++i)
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
    // And the longest names are the longest: one byte more is refused.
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
