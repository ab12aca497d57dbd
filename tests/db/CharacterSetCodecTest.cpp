/*
 * Tests codesetOf, which maps a Firebird character set name to a converter codeset, and
 * CharacterSetCodec, which converts between UTF-8 text and the bytes of a connection using that
 * set.
 */
#include "db/CharacterSetCodec.h"

#include <gtest/gtest.h>
#include <string>

using namespace vessora::db;
using namespace std::string_literals;

namespace {

TEST(CharacterSetNames, EveryFirebirdNameOfASetFindsItsConverter) {
    // Names match regardless of case and of "_" or "-". NONE, an empty name, SQL_TEXT and
    // UNICODE_FSS all give UTF-8, while sets with no converter here, such as OCTETS, SJIS_0208 and
    // WIN1259, fall back to ISO-8859-1.
    const std::pair<const char*, const char*> names[] = {
        {"UTF8", "UTF-8"},           {"utf-8", "UTF-8"},
        {"UNICODE_FSS", "UTF-8"},    {"SQL_TEXT", "UTF-8"},
        {"NONE", "UTF-8"},           {"", "UTF-8"},
        {"WIN1252", "CP1252"},       {"win_1250", "CP1250"},
        {"ISO8859_2", "ISO-8859-2"}, {"ISO-8859-13", "ISO-8859-13"},
        {"LATIN5", "ISO-8859-9"},    {"ANSI", "ISO-8859-1"},
        {"DOS_437", "CP437"},        {"DOS866", "CP866"},
        {"KOI8U", "KOI8-U"},         {"TIS620", "TIS-620"},
        {"OCTETS", "ISO-8859-1"},    {"SJIS_0208", "ISO-8859-1"},
        {"WIN1259", "ISO-8859-1"},
    };
    for (const auto& [firebird, codeset] : names)
        EXPECT_EQ(codesetOf(firebird), codeset) << firebird;
}

/// Text and bytes that convert into each other on a connection of the given set.
struct Conversion {
    const char* name;
    const char* characterSet;
    std::string text;
    std::string bytes;
};
void PrintTo(const Conversion& c, std::ostream* os) {
    *os << c.name;
}

class BothWays : public testing::TestWithParam<Conversion> {};

// Each case must hold in both directions: encoding the text gives the bytes, and decoding the
// bytes gives the text back.
TEST_P(BothWays, EncodesAndDecodes) {
    const CharacterSetCodec codec(GetParam().characterSet);
    EXPECT_EQ(codec.encode(GetParam().text), GetParam().bytes);
    EXPECT_EQ(codec.decode(GetParam().bytes), GetParam().text);
}

// OCTETS goes through ISO-8859-1, so each byte becomes one two-byte UTF-8 character and back. NONE
// leaves UTF-8 as it is. In long_text the one non-ASCII character comes after 10000 ASCII bytes,
// so it converts only if the whole input is converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, BothWays,
    testing::Values(Conversion{"win1252", "WIN1252", "€Šœ Ç", "\x80\x8A\x9C \xC7"},
                    Conversion{"iso8859_2", "ISO8859_2", "ŁÓDŹ", "\xA3\xD3\x44\xAC"},
                    Conversion{"koi8r", "KOI8R", "ЁЖ", "\xB3\xF6"},
                    Conversion{"dos850", "DOS850", "ÇÜ", "\x80\x9A"},
                    Conversion{"octets_byte_for_byte", "OCTETS", "\xC2\x80\xC3\xBF", "\x80\xFF"},
                    Conversion{"none_as_stored", "NONE", "ÍNDICE_日本", "ÍNDICE_日本"},
                    Conversion{"long_text", "WIN1252", std::string(10000, 'a') + "€",
                               std::string(10000, 'a') + "\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterSetCodec, WhatASetCannotHoldBecomesAMark) {
    const CharacterSetCodec win1252("WIN1252");
    // 0x81 is no character of WIN1252; 日 has no byte in it; 0xFF alone is no UTF-8.
    EXPECT_EQ(win1252.decode("a\x81z"), "a\xEF\xBF\xBDz");
    // On encoding, a character the set cannot hold and a byte that is no UTF-8 each become one
    // "?".
    EXPECT_EQ(win1252.encode("a日z\xFF"), "a?z?");
    // Bytes that are no UTF-8 on a connection without a character set, as on a UTF-8 one.
    EXPECT_EQ(CharacterSetCodec("NONE").decode("A\xCD"
                                               "B"),
              "A\xEF\xBF\xBD"
              "B");
}

} // namespace
