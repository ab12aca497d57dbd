// The fields of a message, read and written by type on layouts built by the client library:
// no server is needed.

#include "db/Message.h"

#include "db/Failure.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::db;

namespace {

Field fieldOf(unsigned type, unsigned length, unsigned charSet = 0, int scale = 0) {
    Field f;
    f.type = type;
    f.length = length;
    f.charSet = charSet;
    f.scale = scale;
    return f;
}

std::vector<unsigned char> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

struct IntegerCase {
    const char* name;
    unsigned type;
    unsigned length;
    std::int64_t low;
    std::int64_t high;
};

class IntegerField : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerField, HoldsItsRangeAndRefusesWhatDoesNotFit) {
    const IntegerCase c = GetParam();
    Message m({fieldOf(c.type, c.length, 0, -2), fieldOf(c.type, c.length)});
    EXPECT_TRUE(m.isNull(0));
    m.setInteger(0, c.low);
    m.setInteger(1, c.high);
    EXPECT_FALSE(m.isNull(0));
    EXPECT_EQ(m.integer(0), c.low);
    EXPECT_EQ(m.integer(1), c.high);
    EXPECT_EQ(m.scaled(0).value, c.low);
    EXPECT_EQ(m.scaled(0).scale, -2);
    // The value is the field's own bytes, as a resume point keeps them.
    EXPECT_EQ(m.octets(1).size(), c.length);
    if (c.type != fieldType::bigint) {
        EXPECT_THROW(m.setInteger(0, c.low - 1), Failure);
        EXPECT_THROW(m.setInteger(0, c.high + 1), Failure);
        // A refused value leaves the field as it was.
        EXPECT_EQ(m.integer(0), c.low);
    }
    m.setNull(1);
    EXPECT_TRUE(m.isNull(1));
    EXPECT_FALSE(m.isNull(0));
}

INSTANTIATE_TEST_SUITE_P(
    Types, IntegerField,
    testing::Values(IntegerCase{"Smallint", fieldType::smallint, 2, -32768, 32767},
                    IntegerCase{"Integer", fieldType::integer, 4, -2147483648LL, 2147483647},
                    IntegerCase{"Bigint", fieldType::bigint, 8, INT64_MIN, INT64_MAX}),
    [](const testing::TestParamInfo<IntegerCase>& info) { return std::string(info.param.name); });

TEST(MessageField, TextIsOfItsLengthPaddedOrCounted) {
    Message m({fieldOf(fieldType::varying, 5), fieldOf(fieldType::text, 5),
               fieldOf(fieldType::integer, 4)});
    m.setText(0, "abcdefgh");
    m.setText(1, "ab");
    EXPECT_EQ(m.text(0), "abcde");
    EXPECT_EQ(m.text(1), "ab   ");
    m.setText(0, "");
    EXPECT_FALSE(m.isNull(0));
    EXPECT_EQ(m.text(0), "");
    m.setOctets(0, bytesOf("xy"));
    EXPECT_EQ(m.octets(0).size(), 2u);
    // A number from its bytes, as a key read back from a resume point.
    const std::vector<unsigned char> seven = {7, 0, 0, 0};
    m.setOctets(2, seven);
    EXPECT_EQ(m.integer(2), 7);
    EXPECT_THROW((void)m.integer(0), Failure);
    EXPECT_THROW(m.setInteger(1, 1), Failure);
}

TEST(MessageField, CopiesFieldsAcrossLayoutsAndKeepsCopiesApart) {
    Message row({fieldOf(fieldType::integer, 4), fieldOf(fieldType::varying, 10),
                 fieldOf(fieldType::blob, 8), fieldOf(fieldType::bigint, 8)});
    row.setInteger(0, 42);
    row.setText(1, "key");
    row.setBlobId(2, BlobId{0x01020304, 0xA0B0C0D0});
    // Field 3 stays null.

    // A subset in another order, one field twice: a message of its own layout.
    Message sub = row.subset({3, 1, 0, 1});
    ASSERT_EQ(sub.size(), 4u);
    EXPECT_EQ(sub.field(1).type, fieldType::varying);
    EXPECT_EQ(sub.field(1).length, 10u);
    EXPECT_TRUE(sub.isNull(0));
    EXPECT_EQ(sub.text(1), "key");
    EXPECT_EQ(sub.integer(2), 42);
    EXPECT_EQ(sub.text(3), "key");
    EXPECT_FALSE(sub.sameLayout(row));

    // copyField carries the null flag with the value.
    Message other({fieldOf(fieldType::bigint, 8), fieldOf(fieldType::blob, 8)});
    other.setInteger(0, 5);
    other.copyField(0, row, 3);
    other.copyField(1, row, 2);
    EXPECT_TRUE(other.isNull(0));
    EXPECT_EQ(other.blobId(1).high, 0x01020304u);
    EXPECT_EQ(other.blobId(1).low, 0xA0B0C0D0u);

    // A copy has its own buffer: changing one leaves the other.
    Message copy = row;
    EXPECT_TRUE(copy.sameLayout(row));
    row.setText(1, "changed");
    EXPECT_EQ(copy.text(1), "key");
    copy.assign(row);
    EXPECT_EQ(copy.text(1), "changed");
    EXPECT_THROW(copy.assign(other), Failure);
}

TEST(MessageField, PackedRowsComeBackWholeInAMessageBuiltApart) {
    const std::vector<Field> types = {
        fieldOf(fieldType::integer, 4), fieldOf(fieldType::varying, 4000),
        fieldOf(fieldType::text, 3), fieldOf(fieldType::blob, 8), fieldOf(fieldType::bigint, 8)};
    Message first(types);
    first.setInteger(0, -7);
    first.setText(1, "short");
    first.setText(2, "ab");
    first.setBlobId(3, BlobId{1, 2});
    // Field 4 null; the second row has other nulls and an empty text.
    Message second(types);
    second.setText(1, "");
    second.setInteger(4, 1LL << 40);
    std::vector<unsigned char> packed;
    first.pack(packed);
    const std::size_t firstBytes = packed.size();
    second.pack(packed);
    // A VARCHAR goes as its text, not its whole length.
    EXPECT_LT(packed.size(), 100u);

    Message row(types);
    row.setText(2, "zzz");
    std::size_t at = row.unpack(packed, 0);
    EXPECT_EQ(row.integer(0), -7);
    EXPECT_EQ(row.text(1), "short");
    EXPECT_EQ(row.text(2), "ab ");
    EXPECT_EQ(row.blobId(3).low, 2u);
    EXPECT_TRUE(row.isNull(4));
    at = row.unpack(packed, at);
    EXPECT_EQ(at, packed.size());
    for (unsigned i : {0u, 2u, 3u})
        EXPECT_TRUE(row.isNull(i)) << i;
    EXPECT_FALSE(row.isNull(1));
    EXPECT_EQ(row.text(1), "");
    EXPECT_EQ(row.integer(4), 1LL << 40);

    // Cut anywhere, the bytes are refused rather than read past.
    for (std::size_t cut = 0; cut < firstBytes; ++cut) {
        const std::vector<unsigned char> part(packed.begin(), packed.begin() + cut);
        EXPECT_THROW(row.unpack(part, 0), Failure) << cut;
    }
}

TEST(MessageField, DefaultMessageHasNoFields) {
    const Message none;
    EXPECT_EQ(none.size(), 0u);
    EXPECT_TRUE(none.subset({}).sameLayout(Message()));
}

} // namespace
