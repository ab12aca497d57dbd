// The resume point as the copy state writes it and reads it back, for keys of every type a
// client may hand over: Firebird 4's types in their own form among them (a client of version
// 4 or more gives them so), a zoned time without the padding after its zone. No server needed.

#include "copy/PointText.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora;
using namespace vessora::copy;

namespace {

copy::KeyField keyField(unsigned type, unsigned length, std::vector<unsigned char> value,
                        int scale = 0) {
    copy::KeyField k;
    k.type.type = type;
    k.type.length = length;
    k.type.scale = scale;
    k.value = std::move(value);
    return k;
}

std::vector<unsigned char> bytes(std::size_t n, unsigned char first) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>(first + i * 37);
    return v;
}

struct PointCase {
    const char* name;
    copy::KeyField key;
    /// What pointText() writes of the key, after "ROWS ".
    std::string text;
};

} // namespace

/// Every key type comes back exactly as it went, its bytes and its type, alone and after
/// another field; the text names the type by the client's code.
TEST(PointText, EveryKeyTypeComesBackFromTheStateAsItWent) {
    using namespace db::fieldType;
    const PointCase cases[] = {
        {"INTEGER", keyField(integer, 4, {1, 0, 0, 128}), "496.0.0.4.0:01000080"},
        {"VARCHAR", keyField(varying, 10, {'a', 'b'}), "448.0.0.10.0:6162"},
        {"INT128", keyField(int128, 16, bytes(16, 0xF0)),
         "32752.0.0.16.0:f0153a5f84a9cef3183d6287acd1f61b"},
        {"NUMERIC(38,4)", keyField(int128, 16, bytes(16, 1), -4),
         "32752.0.-4.16.0:01264b7095badf04294e7398bde2072c"},
        {"DECFLOAT(16)", keyField(decFloat16, 8, bytes(8, 0x22)), "32760.0.0.8.0:22476c91b6db0025"},
        {"DECFLOAT(34)", keyField(decFloat34, 16, bytes(16, 0xFE)),
         "32762.0.0.16.0:fe23486d92b7dc01264b7095badf0429"},
        {"TIME WITH TIME ZONE", keyField(timeWithZone, 8, bytes(6, 7)),
         "32756.0.0.8.0:072c51769bc0"},
        {"TIMESTAMP WITH TIME ZONE", keyField(timestampWithZone, 12, bytes(10, 9)),
         "32754.0.0.12.0:092e53789dc2e70c3156"},
        {"TIME WITH TIME ZONE (extended)", keyField(timeWithZoneEx, 8, bytes(8, 3)),
         "32750.0.0.8.0:03284d7297bce106"},
        {"TIMESTAMP WITH TIME ZONE (extended)", keyField(timestampWithZoneEx, 12, bytes(12, 5)),
         "32748.0.0.12.0:052a4f7499bee3082d52779c"},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResumePoint point{42, {c.key}};
        const std::string text = pointText(point);
        EXPECT_EQ(text, "42 " + c.text);
        ResumePoint back;
        ASSERT_TRUE(pointOfText(text, back)) << text;
        EXPECT_EQ(back.rows, 42);
        ASSERT_EQ(back.key.size(), 1u);
        EXPECT_EQ(back.key[0].type.type, c.key.type.type);
        EXPECT_EQ(back.key[0].type.length, c.key.type.length);
        EXPECT_EQ(back.key[0].type.scale, c.key.type.scale);
        EXPECT_EQ(back.key[0].value, c.key.value);

        // Second in a key of two, after a text.
        ResumePoint two{7, {keyField(varying, 3, {'x'}), c.key}};
        ResumePoint backTwo;
        ASSERT_TRUE(pointOfText(pointText(two), backTwo));
        ASSERT_EQ(backTwo.key.size(), 2u);
        EXPECT_EQ(backTwo.key[1].value, c.key.value);
    }
}

/// A key whose bytes do not fit its type is refused, so that a damaged state never sends the
/// origin a value it did not give: a zoned time with its padding, or short of its zone; a
/// Firebird 4 type of another length than its own.
TEST(PointText, AKeyOfFirebird4sTypesWhoseBytesDoNotFitItIsRefused) {
    const char* const refused[] = {
        "1 32754.0.0.12.0:092e53789dc2e70c31560000", // the padding too
        "1 32754.0.0.12.0:092e53789dc2e70c",         // without the zone
        "1 32756.0.0.8.0:072c51769bc00000",          // the padding too
        "1 32754.0.0.10.0:092e53789dc2e70c3156",     // a length of no such field
        "1 32752.0.0.8.0:0102030405060708",          // an INT128 of 8 bytes
        "1 32752.0.0.16.0:0102030405060708",         // 8 bytes of an INT128's 16
        "1 32760.0.0.16.0:0102030405060708",         // a DECFLOAT(16) of 16 bytes
        "1 32762.0.0.16.0:01",                       // 1 byte of a DECFLOAT(34)
        "1 32758.0.0.8.0:0102030405060708",          // no such type
    };
    for (const char* text : refused) {
        ResumePoint point;
        EXPECT_FALSE(pointOfText(text, point)) << text;
    }
}
