// vessora verify --rows against the private server on text blobs whose character set differs
// between the sides: after a copy the same text is equal on both, small blobs and large ones,
// and one changed character is a difference.

#include "support/DatabasePair.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

using Pair = DatabasePair;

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

/// Fills, copies and verifies one pair of character sets; a failure names its step.
void copyAndVerify(const CharacterSets& c) {
    std::string step = "the origin's rows";
    try {
        Pair p(tableIn(c.origin), tableIn(c.destination));
        const std::string text = std::string("'") + c.text + "'";
        // Small blobs (inline), longer ones by segments, an empty and a null one.
        for (const std::string& values :
             {"1, " + text + ", x'00FF'", "2, rpad(" + text + ", 3000, " + text + "), null",
              "3, rpad(" + text + ", 6000, " + text + "), x'01'", std::string("4, '', x''"),
              std::string("5, null, null")}) {
            step = "the origin's row " + values.substr(0, 1);
            p.origin.execute("insert into T values (" + values + ")");
        }
        step = "the copy";
        const PrepResult copy = p.run({"copy"});
        ASSERT_EQ(copy.status, 0) << copy.err;
        // Each text by its length and the hash of its UTF-8 form.
        const std::string rows = "select ID || ':' || coalesce(char_length(B) || ':' || "
                                 "hash(cast(B as varchar(8000) character set utf8)), 'N') "
                                 "from T order by ID";
        step = "reading both sides";
        ASSERT_EQ(p.destination.column(rows), p.origin.column(rows));

        step = "the verification";
        const PrepResult equal = p.run({"verify", "--rows"});
        EXPECT_EQ(equal.status, 0) << equal.out << equal.err;
        EXPECT_NE(equal.out.find("same digest"), std::string::npos) << equal.out;

        // One character of a small blob changed: a difference.
        step = "the change";
        p.destination.execute("update T set B = 'x' || substring(B from 2) where ID = 1");
        step = "the second verification";
        const PrepResult different = p.run({"verify", "--rows"});
        EXPECT_EQ(different.status, 3) << different.out << different.err;
    } catch (const std::exception& e) {
        ADD_FAILURE() << step << ": " << e.what();
    }
}

TEST(Verify, TextBlobsOfDifferentCharacterSetsAreEqualWhenTheirTextIs) {
    for (const CharacterSets& c : pairs) {
        SCOPED_TRACE(std::string(c.origin) + " to " + c.destination);
        copyAndVerify(c);
    }
}

} // namespace
