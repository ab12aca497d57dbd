// vessora capture remove as a process: what it dropped and what was already gone, then no
// VESSORA$ object in the origin's catalogue; no capture file; an origin it cannot attach.
// And vessora plan's block of the tables an online migration cannot follow.

#include "CaptureOrigin.h"
#include "support/DatabasePair.h"
#include "support/Fixtures.h"
#include "support/Text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora;
using namespace vessora::test;
using Lines = std::vector<std::string>;

namespace {

// CUSTOMER has a primary key, NOTES has no key at all, and TAGS has only a unique key over a
// nullable column. So the plan test below expects NOTES and TAGS, and only those two, among the
// tables a capture cannot follow. The statements are separated by lines holding a single "^".
const std::string ddl = R"(create table CUSTOMER (ID integer not null primary key,
  NAME varchar(30))
^
create table NOTES (TEXT varchar(100), BODY blob sub_type text, N integer)
^
create table TAGS (TAG varchar(10), unique (TAG))
)";

/// The capture of CUSTOMER on the pair's origin, made as the migration would.
void installOn(const DatabasePair& pair) {
    // The error reporter swallows the connection's lines so the fixture prints nothing.
    // planCapture runs before installCapture because the install writes the set the plan returns
    // into the capture file in the pair's folder.
    db::Connection origin("Connection_Origem");
    origin.setErrorReporter([](const std::string&) {});
    origin.loadProfile(pair.dir.path() / "Connection_Origem.conf");
    const capture::CaptureSet set = capture::planCapture(origin, {"CUSTOMER"});
    capture::installCapture(origin, set, pair.dir.path() / capture::captureFileName,
                            [](const std::string&) {});
}

/// The capture's objects in the origin's catalogue, sorted; with `privileges`, every privilege
/// granted on one of them or to one of them too.
Lines vessoraObjects(const TestDatabase& db, bool privileges = true) {
    // Each branch trims its name so that the lines compare equal to the literals in
    // captureOfCustomer, and "starting with" matches only the VESSORA$ prefix.
    std::string sql = "select trim(rdb$relation_name) from rdb$relations where rdb$relation_name "
                      "starting with 'VESSORA$' union all select trim(rdb$trigger_name) from "
                      "rdb$triggers where rdb$trigger_name starting with 'VESSORA$' union all "
                      "select trim(rdb$generator_name) from rdb$generators where "
                      "rdb$generator_name starting with 'VESSORA$' union all select "
                      "trim(rdb$index_name) from rdb$indices where rdb$index_name starting with "
                      "'VESSORA$'";
    // With privileges, each grant becomes one "user privilege relation" line, matched from either
    // side, so a check can see that the grants went too. Without privileges, the result holds
    // objects only, which is what captureOfCustomer lists.
    if (privileges)
        sql += " union all select trim(rdb$user) || ' ' || trim(rdb$privilege) || ' ' || "
               "trim(rdb$relation_name) from rdb$user_privileges where rdb$user starting with "
               "'VESSORA$' or rdb$relation_name starting with 'VESSORA$'";
    // "order by 1" sorts the whole union rather than each branch, which is why the result can
    // equal a sorted literal list.
    return db.column(sql + " order by 1");
}

// The four objects the capture of one table makes, in the order the query above sorts them.
const Lines captureOfCustomer = {"VESSORA$CAPTURE_1", "VESSORA$CHANGES_1", "VESSORA$CHANGES_1_ID",
                                 "VESSORA$CHANGE_ID"};

TEST(CaptureRemoveCommand, SaysWhatItDroppedAndWhatWasGoneThenNothingOfTheCaptureIsLeft) {
    DatabasePair pair(ddl);
    // The capture is installed the way the migration installs it, not through the command, so that
    // only removal is under test.
    installOn(pair);
    ASSERT_EQ(vessoraObjects(pair.origin, false), captureOfCustomer);
    // A DBA dropped the trigger by hand already.
    pair.origin.execute("drop trigger VESSORA$CAPTURE_1");

    // The trigger was dropped by hand, so it must appear under "Already gone" and the other three
    // under "Dropped". The command still exits 0 with nothing on stderr: an object already missing
    // is no failure.
    const PrepResult r = pair.command("capture", {"remove"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // The dropped objects are listed in the order index, table, sequence, which this expected text
    // fixes.
    EXPECT_EQ(section(r.out, "Dropped from the origin:"), "  KIND      NAME\n"
                                                          "  INDEX     VESSORA$CHANGES_1_ID\n"
                                                          "  TABLE     VESSORA$CHANGES_1\n"
                                                          "  SEQUENCE  VESSORA$CHANGE_ID\n")
        << r.out;
    EXPECT_EQ(section(r.out, "Already gone from the origin:"), "  KIND     NAME\n"
                                                               "  TRIGGER  VESSORA$CAPTURE_1\n")
        << r.out;
    EXPECT_TRUE(has(r.out, "Removed the capture file vessora-capture.txt")) << r.out;
    // This time the query includes privileges, so no grant on or to a VESSORA$ object may be left
    // either.
    EXPECT_EQ(vessoraObjects(pair.origin), Lines{});
    EXPECT_FALSE(std::filesystem::exists(pair.dir.path() / capture::captureFileName));

    // A second run finds no capture file, says so, and still exits 0.
    const PrepResult again = pair.command("capture", {"remove"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.out, "No capture file (vessora-capture.txt) in this folder: there is no "
                         "capture to remove.\n");
}

TEST(CaptureRemoveCommand, AnOriginItCannotAttachFailsWithTheServersWordsAndKeepsTheFile) {
    DatabasePair pair(ddl);
    installOn(pair);
    const std::string file = fileText(pair.dir.path() / capture::captureFileName);
    // The profile is rewritten with its Port set to closedPort(), so the attach fails before
    // anything is dropped.
    pair.dir.write("Connection_Origem.conf",
                   withValue(pair.origin.profileText(), "Port", std::to_string(closedPort())));
    const PrepResult r = pair.command("capture", {"remove"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "the origin database (Connection_Origem.conf) cannot be reached"))
        << r.err;
    // The capture file is unchanged byte for byte, and every object is still in the catalogue.
    EXPECT_EQ(fileText(pair.dir.path() / capture::captureFileName), file);
    EXPECT_EQ(vessoraObjects(pair.origin, false), captureOfCustomer);
}

TEST(CaptureRemoveCommand, TheCommandIsTwoWordsAndItsHelpSaysWhatItDoes) {
    DatabasePair pair(ddl);
    const PrepResult help = pair.command("capture", {"remove", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(has(help.out, "Usage: vessora [-C DIR] capture remove\n")) << help.out;
    // "capture" alone exits with status 2, and its message suggests the full two-word command.
    const PrepResult alone = pair.run({"capture"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_TRUE(has(alone.err, "incomplete command: capture (capture remove?)")) << alone.err;
    const PrepResult usage = pair.run({"--help"});
    EXPECT_TRUE(has(usage.out, "  capture remove  drop what the capture file names")) << usage.out;
}

TEST(PlanOfAnOnlineMigration, ListsTheTablesTheCaptureCannotFollowWithTheirRowsAndSize) {
    DatabasePair pair(ddl);
    // The second NOTES row is all nulls, so it adds a row to the count but no bytes to the size.
    pair.origin.execute("insert into NOTES values ('abc', 'twelve bytes', 7)\n^\n"
                        "insert into NOTES values (null, null, null)\n^\n"
                        "insert into TAGS values ('x')\n^\ninsert into CUSTOMER values (1, 'a')");
    // TAGS holds one row of 'x', one byte of text, and its size is printed in the singular as "1
    // byte".
    const PrepResult r = pair.command("plan");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // 3 octets of text, 12 of the blob, 4 of the integer; nothing for the nulls.
    EXPECT_EQ(section(r.out, "Tables the online migration cannot follow (no primary key or "
                             "unique key over NOT NULL columns):"),
              "  TABLE  ORIGIN ROWS  SIZE\n"
              "  NOTES  2            19 bytes\n"
              "  TAGS   1            1 byte\n"
              "The size is the bytes of their values in the origin now (texts and blobs as "
              "stored, other values by their type's size), which an online migration would copy "
              "whole during the cut-over.\n")
        << r.out;

    // Every table of this origin has a primary key, so the section is left out of the plan rather
    // than printed empty.
    DatabasePair keyed("create table T (ID integer not null primary key)");
    const PrepResult none = keyed.command("plan");
    ASSERT_EQ(none.status, 0) << none.out << none.err;
    EXPECT_FALSE(has(none.out, "Tables the online migration cannot follow")) << none.out;
}

} // namespace
