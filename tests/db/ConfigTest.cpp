/*
 * Tests how connection profile files are read. decodeConfigText finds the encoding from a
 * byte-order mark, falling back to UTF-8, and splits the text into lines. Profile::value looks up
 * a key among those lines, and isYes and toNumber interpret the values. readConfigFile reads a
 * file relative to the working directory and reports failures with its absolute path and the
 * system's reason.
 */
#include "db/ConfigFile.h"
#include "db/Profile.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

using namespace vessora::db;

namespace {

// One table row: raw file bytes and the lines expected from them.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, SplitsIntoLines) {
    // decodeConfigText takes the whole file contents; it does no trimming and no key parsing.
    EXPECT_EQ(decodeConfigText(GetParam().bytes), GetParam().lines);
}

using namespace std::string_literals;

// CR, LF and CRLF each end one line, but LF then CR counts as two breaks; in "\r\n\nA=1\r\r\n" the
// CR after A=1 ends that line and the final CRLF ends an empty one. Literals with an embedded NUL
// need the s suffix, or the string would stop at the NUL. In UTF-16 a surrogate pair becomes one
// four-byte UTF-8 character, and a trailing odd byte becomes the replacement mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decoding,
    testing::Values(DecodeCase{"empty", "", {}},
                    DecodeCase{"crlf", "A=1\r\nB=2\r\n", {"A=1", "B=2"}},
                    DecodeCase{"lone_lf_and_cr", "A=1\nB=2\rC=3", {"A=1", "B=2", "C=3"}},
                    DecodeCase{"final_break_adds_no_line", "A=1\n", {"A=1"}},
                    DecodeCase{"empty_lines_are_entries", "\r\n\nA=1\r\r\n", {"", "", "A=1", ""}},
                    DecodeCase{"lf_cr_is_two_breaks", "A\n\rB", {"A", "", "B"}},
                    DecodeCase{"nul_ends_text", "A=1\nB=2\0\nC=3"s, {"A=1", "B=2"}},
                    DecodeCase{"utf8_mark_skipped",
                               "\xEF\xBB\xBF"
                               "Database=ação.fdb",
                               {"Database=ação.fdb"}},
                    DecodeCase{"utf8_without_mark", "Database=ação.fdb", {"Database=ação.fdb"}},
                    DecodeCase{"utf16le",
                               "\xFF\xFE"
                               "A\0=\0\xE7\0\r\0\n\0B\0"s,
                               {"A=ç", "B"}},
                    DecodeCase{"utf16be",
                               "\xFE\xFF"
                               "\0A\0=\0\xE7\0\n\0B"s,
                               {"A=ç", "B"}},
                    DecodeCase{"utf16le_surrogates",
                               "\xFF\xFE"
                               "\x3D\xD8\x00\xDE"s,
                               {"\xF0\x9F\x98\x80"}},
                    DecodeCase{"utf16_nul_ends_text",
                               "\xFF\xFE"
                               "A\0\0\0B\0"s,
                               {"A"}},
                    DecodeCase{"utf16_odd_byte",
                               "\xFF\xFE"
                               "A\0B"s,
                               {"A\xEF\xBF\xBD"}},
                    DecodeCase{"only_mark", "\xEF\xBB\xBF", {}},
                    DecodeCase{
                        "invalid_utf8_replaced", "A=\xFF\xC3", {"A=\xEF\xBF\xBD\xEF\xBF\xBD"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One table row: profile lines, the key asked for, and the value expected.
struct LookupCase {
    const char* name;
    std::vector<std::string> lines;
    const char* wanted;
    const char* value;
};
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class Lookup : public testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsTheFirstMatchingLine) {
    // Profile::value returns an empty string when nothing matches, the same as for a key present
    // with no value.
    EXPECT_EQ(Profile(GetParam().lines).value(GetParam().wanted), GetParam().value);
}

// The key must be followed directly by "=", and only the first "=" splits the line. Blanks and
// control characters are trimmed from both ends of the value, but blanks inside it are kept.
// "Port=" counts as found, so it hides a later "Port=9", while a line with no "=" is skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    testing::Values(
        LookupCase{"plain", {"Port=3050"}, "Port", "3050"},
        LookupCase{"ignores_case", {"pORT=1"}, "Port", "1"},
        LookupCase{"first_of_two", {"Port=1", "Port=2"}, "Port", "1"},
        LookupCase{"blanks_around_value", {"Port= 3050 \t"}, "Port", "3050"},
        LookupCase{"blank_before_equals_does_not_match", {"Port =1"}, "Port", ""},
        LookupCase{"value_holding_equals", {"Password=a=b="}, "Password", "a=b="},
        LookupCase{"line_without_equals_never_matches", {"Port", "Port=7"}, "Port", "7"},
        LookupCase{"absent", {"Server=x"}, "Port", ""},
        LookupCase{"empty_value", {"Port=", "Port=9"}, "Port", ""},
        LookupCase{"control_chars_trimmed", {"Server=\x01host\x1F"}, "Server", "host"},
        LookupCase{"inner_blanks_kept", {"Database=/a b/c.fdb"}, "Database", "/a b/c.fdb"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueForms, YesNoAndNumbers) {
    // isYes ignores case and accepts single letters, but "1" is not yes and a leading blank makes
    // it fail, since nothing is trimmed.
    for (const char* yes : {"Yes", "yes", "True", "t", "Y"})
        EXPECT_TRUE(isYes(yes)) << yes;
    for (const char* no : {"No", "", "false", "1", " Yes"})
        EXPECT_FALSE(isYes(no)) << no;

    // A sign may come before any prefix: "-$10" is -16, and "$", "x", "X" and "0x" all mark hex.
    // Any text that is not entirely a number gives 0, and so does a value beyond int64; the
    // minimum int64 is still accepted.
    const std::pair<const char*, std::int64_t> numbers[] = {{"3050", 3050},
                                                            {"-12", -12},
                                                            {"+7", 7},
                                                            {"$1F", 31},
                                                            {"x1f", 31},
                                                            {"X10", 16},
                                                            {"0x0C", 12},
                                                            {"0XfF", 255},
                                                            {"abc", 0},
                                                            {"", 0},
                                                            {"12a", 0},
                                                            {"0x", 0},
                                                            {"3 050", 0},
                                                            {"-$10", -16},
                                                            {"99999999999999999999", 0},
                                                            {"-9223372036854775808", INT64_MIN}};
    for (const auto& [text, expected] : numbers)
        EXPECT_EQ(toNumber(text), expected) << text;
}

TEST(ReadingFiles, MissingFileNamesTheAbsolutePathAndTheReason) {
    vessora::test::WorkingDirectory dir;
    // The expected path is built from the test's working directory, so the message must hold the
    // absolute path, not the relative name that was passed.
    const std::string expected = "Cannot open file \"" +
                                 (dir.path() / "Connection_Origem.conf").string() +
                                 "\". No such file or directory";
    try {
        readConfigFile("Connection_Origem.conf");
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), expected);
    }
}

TEST(ReadingFiles, FolderInThePlaceOfTheFile) {
    vessora::test::WorkingDirectory dir;
    std::filesystem::create_directory(dir.path() / "x.conf");
    // The inner catch checks the message and rethrows, so EXPECT_THROW also checks that the
    // exception type is std::runtime_error.
    EXPECT_THROW(
        {
            try {
                readConfigFile("x.conf");
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), ("Cannot open file \"" + (dir.path() / "x.conf").string() +
                                        "\". Is a directory")
                                           .c_str());
                throw;
            }
        },
        std::runtime_error);
}

TEST(ReadingFiles, ReadsAFileWithMarkAndBreaks) {
    vessora::test::WorkingDirectory dir;
    // The mark is dropped and the empty line between the two CRLF breaks is kept as an entry.
    dir.write("p.conf", "\xEF\xBB\xBF"
                        "DriverID=FB\r\n\r\nPort=1\r\n");
    EXPECT_EQ(readConfigFile("p.conf"), (std::vector<std::string>{"DriverID=FB", "", "Port=1"}));
}

} // namespace
