// The row hash and the table digest on messages built by hand: which rows hash alike and
// which never do. No server is needed; blobs and arrays come from readers the test gives.

#include "verify/RowDigest.h"

#include "db/Message.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace vessora;
using db::fieldType::blob;
using db::fieldType::integer;
using db::fieldType::text;
using db::fieldType::varying;

namespace {

db::Field fieldOf(unsigned type, unsigned length, unsigned charSet = 0) {
    db::Field f;
    f.type = type;
    f.length = length;
    f.charSet = charSet;
    return f;
}

/// Blobs by their ids' low half: the content the reader streams.
struct Blobs {
    std::map<std::uint32_t, std::string> contents;
    int reads = 0;
    verify::BlobReader reader() {
        return [this](const db::BlobId& id, const db::SegmentSink& sink) {
            ++reads;
            const std::string& c = contents.at(id.low);
            // In two segments, as a large blob arrives.
            const auto half = static_cast<unsigned>(c.size() / 2);
            sink(reinterpret_cast<const unsigned char*>(c.data()), half);
            sink(reinterpret_cast<const unsigned char*>(c.data()) + half,
                 static_cast<unsigned>(c.size()) - half);
        };
    }
};

verify::BlobReader noBlobs() {
    return [](const db::BlobId&, const db::SegmentSink&) { FAIL() << "no blob is read"; };
}

/// Rows of two text columns: (VARCHAR(10), CHAR(6) of `charSet`).
struct TwoTexts {
    db::Message row;
    verify::RowHasher hasher{noBlobs()};

    explicit TwoTexts(unsigned charSet = 0)
        : row(std::vector<db::Field>{fieldOf(varying, 10), fieldOf(text, 6, charSet)}) {}

    verify::Hash128 hash(const char* a, const char* b) {
        if (a)
            row.setText(0, a);
        else
            row.setNull(0);
        if (b)
            row.setText(1, b);
        else
            row.setNull(1);
        return hasher.hash(row);
    }
};

TEST(RowHash, EqualValuesHashAlikeWhateverTheBytesAround) {
    TwoTexts rows;
    const verify::Hash128 ab = rows.hash("ab", "x");
    // The bytes of a VARCHAR past its length are no part of its value.
    rows.row.setText(0, "abcdefghij");
    EXPECT_EQ(rows.hash("ab", "x"), ab);
    // Nor are the blanks that pad a CHAR: "x" and "x  " are one value.
    EXPECT_EQ(rows.hash("ab", "x  "), ab);
}

TEST(RowHash, DifferentRowsNeverShareTheirBytes) {
    TwoTexts rows;
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"ab", "c"}, {"a", "bc"},   {"abc", ""},   {"", "abc"},        {nullptr, "abc"},
        {"", ""},    {nullptr, ""}, {"", nullptr}, {nullptr, nullptr}, {"abc", nullptr}};
    std::vector<verify::Hash128> hashes;
    for (const auto& [a, b] : cases)
        hashes.push_back(rows.hash(a, b));
    for (std::size_t i = 0; i < hashes.size(); ++i)
        for (std::size_t j = i + 1; j < hashes.size(); ++j)
            EXPECT_NE(hashes[i], hashes[j]) << "rows " << i << " and " << j;
}

TEST(RowHash, TrailingBlanksOfOctetsAreData) {
    constexpr unsigned octets = 1;
    TwoTexts rows(octets);
    EXPECT_NE(rows.hash("a", "x"), rows.hash("a", "x  "));
}

TEST(RowHash, BlobsHashByContentStreamedOrInline) {
    Blobs blobs;
    blobs.contents = {{1, "the same text"}, {2, "the same text"}, {3, "other text"}};
    // (ID, blob) as the origin reads it, with the blob's inline content after the columns.
    const std::vector<db::Field> fields = {fieldOf(integer, 4), fieldOf(blob, 8),
                                           fieldOf(varying, 4000)};
    verify::RowHasher streamed(blobs.reader(), {db::InlineBlob{1, 2, {}, {}}});
    db::Message row(fields);
    row.setInteger(0, 7);
    row.setBlobId(1, {0, 1});
    // Too large to be inline: a null content, so the blob is streamed.
    const verify::Hash128 first = streamed.hash(row);
    EXPECT_EQ(blobs.reads, 1);
    // Another id of the same content hashes alike: the id is no part of the value.
    row.setBlobId(1, {0, 2});
    EXPECT_EQ(streamed.hash(row), first);
    row.setBlobId(1, {0, 3});
    EXPECT_NE(streamed.hash(row), first);
    // Inline, the same bytes give the same hash, and no blob is read.
    const int reads = blobs.reads;
    row.setText(2, "the same text");
    EXPECT_EQ(streamed.hash(row), first);
    EXPECT_EQ(blobs.reads, reads);
    // A null blob differs from an empty one.
    blobs.contents[4] = "";
    row.setNull(2);
    row.setBlobId(1, {0, 4});
    const verify::Hash128 empty = streamed.hash(row);
    row.setNull(1);
    EXPECT_NE(streamed.hash(row), empty);
}

TEST(RowHash, ArraysHashByDescriptionAndSlice) {
    const std::vector<unsigned char> zeros(8, 0);
    std::vector<unsigned char> slice = zeros;
    const auto readArray = [&](unsigned, const db::BlobId&) -> const std::vector<unsigned char>& {
        return slice;
    };
    verify::RowHasher hasher(noBlobs(), {}, {verify::HashedArray{0, "INTEGER[1:2]"}}, readArray);
    verify::RowHasher otherShape(noBlobs(), {}, {verify::HashedArray{0, "INTEGER[0:1]"}},
                                 readArray);
    db::Message row(std::vector<db::Field>{fieldOf(db::fieldType::array, 8)});
    row.setBlobId(0, {9, 9});
    const verify::Hash128 ofZeros = hasher.hash(row);
    row.setBlobId(0, {1, 1});
    EXPECT_EQ(hasher.hash(row), ofZeros) << "the id is no part of the value";
    EXPECT_NE(otherShape.hash(row), ofZeros);
    slice[3] = 1;
    EXPECT_NE(hasher.hash(row), ofZeros);
    row.setNull(0);
    EXPECT_NE(hasher.hash(row), ofZeros) << "a null array differs from one of zeros";
}

TEST(RowDigest, IsTheSumOfItsRowsInAnyOrderCountingEachOne) {
    const verify::Hash128 a{0xFFFFFFFFFFFFFFFFull, 1};
    const verify::Hash128 b{2, 0x8000000000000000ull};
    verify::RowDigest ab;
    ab.add(a);
    ab.add(b);
    verify::RowDigest ba;
    ba.add(b);
    ba.add(a);
    EXPECT_EQ(ab.hex(), ba.hex());
    EXPECT_EQ(ab.rows(), 2);
    // The low halves carry into the high one.
    EXPECT_EQ(ab.hex(), "80000000000000020000000000000001");
    // A row twice is no row at all (as with an exclusive or), nor the row once.
    verify::RowDigest twice;
    twice.add(a);
    twice.add(a);
    EXPECT_NE(twice.hex(), verify::RowDigest().hex());
    verify::RowDigest once;
    once.add(a);
    EXPECT_NE(twice.hex(), once.hex());
    EXPECT_EQ(verify::RowDigest().hex(), std::string(32, '0'));
}

} // namespace
