// vessora verify --rows against the private server on text blobs whose character set differs
// between the sides: after a copy the same text is equal on both, small blobs and large ones,
// and one changed character is a difference.

#include "reliability/PrepProcess.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

struct Pair {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination;
    Pair(const std::string& originDdl, const std::string& destinationDdl)
        : origin(originDdl), destination(destinationDdl) {
        writeProfiles(dir, origin, destination);
    }
    PrepResult run(Lines args) const {
        PrepLaunch launch;
        launch.limit = 240s;
        return runVessora(dir.path().string(), args, launch);
    }
};

/// Both sides' character sets of the text blob, and a text both can hold.
struct CharacterSets {
    const char* origin;
    const char* destination;
    const char* text;
};

const CharacterSets pairs[] = {
    {"WIN1252", "UTF8", "Ação €Šœ"},    {"ISO8859_1", "UTF8", "Ação ü ñ"},
    {"UTF8", "WIN1252", "Ação €Š"},     {"UTF8", "ISO8859_1", "ação ü"},
    {"WIN1252", "ISO8859_1", "Ação ü"},
};

std::string tableIn(const char* characterSet) {
    return std::string("create table T (ID integer not null primary key, B blob sub_type text "
                       "character set ") +
           characterSet + ", BIN blob sub_type binary)";
}

TEST(Verify, TextBlobsOfDifferentCharacterSetsAreEqualWhenTheirTextIs) {
    for (const CharacterSets& c : pairs) {
        SCOPED_TRACE(std::string(c.origin) + " to " + c.destination);
        Pair p(tableIn(c.origin), tableIn(c.destination));
        const std::string text = std::string("'") + c.text + "'";
        // Small blobs (inline), one past the inline bound by segments, an empty and a null one.
        p.origin.execute("insert into T values (1, " + text + ", x'00FF')\n^\n" +
                         "insert into T values (2, rpad(" + text + ", 3000, " + text +
                         "), null)\n^\n" + "insert into T values (3, rpad(" + text + ", 6000, " +
                         text + "), x'01')\n^\n" + "insert into T values (4, '', x'')\n^\n" +
                         "insert into T values (5, null, null)");
        const PrepResult copy = p.run({"copy"});
        ASSERT_EQ(copy.status, 0) << copy.err;
        const std::string rows = "select ID || ':' || coalesce(B, 'N') from T order by ID";
        ASSERT_EQ(p.destination.column(rows), p.origin.column(rows));

        const PrepResult equal = p.run({"verify", "--rows"});
        EXPECT_EQ(equal.status, 0) << equal.out << equal.err;
        EXPECT_NE(equal.out.find("same digest"), std::string::npos) << equal.out;

        // One character of a small blob changed: a difference.
        p.destination.execute("update T set B = 'x' || substring(B from 2) where ID = 1");
        const PrepResult different = p.run({"verify", "--rows"});
        EXPECT_EQ(different.status, 3) << different.out << different.err;
    }
}

} // namespace
