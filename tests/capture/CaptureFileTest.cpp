// The capture file's text: every name read back as it was written (quotes, blanks, lower
// case, keys of several columns), and a damaged file refused with its line named.

#include "capture/CaptureFile.h"

#include "db/Failure.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <string>

using namespace vessora;
using namespace vessora::test;

namespace {

// The second table's name holds doubled quotes, a comma and blanks, and its key has a mixed-case
// column and a column named "a,b". These are the cases the writer has to quote so that the reader
// splits them back the same way.
capture::CaptureSet sample() {
    capture::CaptureSet set;
    // The origin string is written after "origin " exactly as it stands.
    set.origin = "created 2026-12-18 04:00:01.2340";
    set.tables = {
        {1, "CUSTOMER", {"ID"}, "0123456789abcdef", "VESSORA$CHANGES_1", "VESSORA$CAPTURE_1"},
        {2,
         "Order \"Lines\", 2",
         {"Order", "LINE", "a,b"},
         "fedcba9876543210",
         "VESSORA$CHANGES_2",
         "VESSORA$CAPTURE_2"}};
    set.objects = {{"SEQUENCE", "VESSORA$CHANGE_ID"},
                   {"TABLE", "VESSORA$CHANGES_1"},
                   {"INDEX", "VESSORA$CHANGES_1_ID"},
                   {"TRIGGER", "VESSORA$CAPTURE_1"}};
    return set;
}

// Each name is written in double quotes with its inner quotes doubled. Key columns are separated
// by commas outside the quotes, so "a,b" stays one column. Each line ends in a newline.
const std::string sampleText = "# vessora capture file, version 1\n"
                               "origin created 2026-12-18 04:00:01.2340\n"
                               "table 1 \"CUSTOMER\" key \"ID\" columns 0123456789abcdef\n"
                               "table 2 \"Order \"\"Lines\"\", 2\" key "
                               "\"Order\",\"LINE\",\"a,b\" columns fedcba9876543210\n"
                               "object SEQUENCE \"VESSORA$CHANGE_ID\"\n"
                               "object TABLE \"VESSORA$CHANGES_1\"\n"
                               "object INDEX \"VESSORA$CHANGES_1_ID\"\n"
                               "object TRIGGER \"VESSORA$CAPTURE_1\"\n";

TEST(CaptureFile, WritesEveryNameSoThatItReadsBackTheSame) {
    // The round trip is checked in both directions: the written text must be exactly sampleText,
    // and parsing that text must give a set equal to sample().
    EXPECT_EQ(capture::captureFileText(sample()), sampleText);
    EXPECT_EQ(capture::parseCaptureFile(sampleText, "f"), sample());
}

TEST(CaptureFile, ADamagedFileIsRefusedNamingTheLine) {
    const std::string head = "# vessora capture file, version 1\norigin created x\n";
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {"", "line 1: the file ends before its origin line"},
        {"# vessora capture file, version 2\norigin x\n",
         "line 1: \"# vessora capture file, version 1\" expected"},
        {"# vessora capture file, version 1\ntable 1 \"T\" key \"ID\" columns 0123456789abcdef\n",
         "line 2: \"origin\" expected"},
        {head + "table 1 \"T\" key \"ID\" columns 0123456789abcdef", "line 3: the line does not "
                                                                     "end (a cut file)"},
        {head + "table 2 \"T\" key \"ID\" columns 0123456789abcdef\n", "line 3: table 1 expected"},
        {head + "table 1 T key \"ID\" columns 0123456789abcdef\n",
         "line 3: a name in double quotes expected"},
        {head + "table 1 \"T\" key \"ID\" columns 0123\n",
         "line 3: a fingerprint of 16 hex digits expected"},
        {head + "table 1 \"T\" key \"ID\"\n", "line 3: a blank expected"},
        {head + "table 1 \"T\" key \"ID\" columns 0123456789abcdef x\n",
         "line 3: nothing expected after \"table 1 \"T\" key \"ID\" columns "
         "0123456789abcdef\""},
        {head + "object VIEW \"V\"\n", "line 3: SEQUENCE, TABLE, INDEX or TRIGGER expected"},
        {head + "object TABLE \"V\" more\n",
         "line 3: nothing expected after \"object TABLE \"V\"\""},
        {head + "object TABLE \"V\"\ntable 1 \"T\" key \"ID\" columns 0123456789abcdef\n",
         "line 4: \"object\" expected"},
        {head + "tables\n", "line 3: \"table\" or \"object\" expected"},
    };
    // The cases show the reader's rules. Tables are numbered from 1 in order. Object lines come
    // after all table lines. A last line without a newline is taken for a cut file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // failureOf returns the thrown message. Each message begins with the path passed as the
        // second argument, then the line number and what was expected there.
        EXPECT_EQ(failureOf([&] { capture::parseCaptureFile(c.text, "dir/vessora-capture.txt"); }),
                  std::string("The capture file \"dir/vessora-capture.txt\" is damaged at ") +
                      c.says);
    }
}

} // namespace
