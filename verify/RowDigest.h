#pragma once

#include "db/Bulk.h"
#include "db/InlineBlob.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct XXH3_state_s;

namespace vessora::verify {

/// 128 bits of a hash, as two halves.
struct Hash128 {
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    bool operator==(const Hash128&) const = default;
};

/// Hands the content of a blob of the fetched row to `sink`, segment by segment.
using BlobReader = std::function<void(const db::BlobId& id, const db::SegmentSink& sink)>;

/// An array field of the row: its place, and its description as text (what both sides must
/// share for their arrays to be alike).
struct HashedArray {
    unsigned field = 0;
    std::string layout;
};

/// The whole slice of the array `id` of field `field` of the fetched row.
using ArrayReader =
    std::function<const std::vector<unsigned char>&(unsigned field, const db::BlobId& id)>;

/// The XXH3 128-bit hash of one row (a message). Every field in order
/// gives its value's bytes, then the length of a value of varying length, then its null flag
/// (a null field gives its flag alone). Read from the end, given the fields' types, these bytes
/// give back every field, so two different rows never hash the same bytes: no text can end
/// where the next begins. What equal values may hold differently is left out: the bytes of a
/// VARCHAR past its length, the blanks that pad a CHAR (but of character set OCTETS, where a
/// trailing blank is data) and a blob's id, whose content is hashed instead, streamed, so that
/// memory does not depend on a blob's size.
///
/// The fields of `inlined` contents follow the row's own and are no fields of the hash: a blob
/// whose content is there is hashed from it, the same bytes as streamed (whatever its id field
/// holds), and read by `blobs` otherwise. An array of `arrays` gives its description, then its
/// slice (read by `readArray`), each with its length: the content, never the id; a null array
/// gives its flag alone, so it differs from an array of zeros.
class RowHasher {
public:
    explicit RowHasher(BlobReader blobs, std::vector<db::InlineBlob> inlined = {},
                       std::vector<HashedArray> arrays = {}, ArrayReader readArray = {});
    RowHasher(RowHasher&&) noexcept = default;
    RowHasher& operator=(RowHasher&&) noexcept = default;
    ~RowHasher();

    Hash128 hash(const db::Message& row);

private:
    struct FreeState {
        void operator()(XXH3_state_s* state) const noexcept;
    };

    void appendField(const db::Message& row, unsigned field);
    void appendBlob(const db::BlobId& id);
    /// Appends the inline content of blob field `field` when the row has it.
    bool appendInline(const db::Message& row, unsigned field);
    /// Appends the description and slice of array field `field`, when it is one of `arrays`.
    bool appendArray(unsigned field, const db::BlobId& id);
    template <typename T> void appendNumber(T value);
    void appendBytes(std::span<const unsigned char> bytes);

    BlobReader blobs_;
    std::vector<db::InlineBlob> inlined_;
    std::vector<HashedArray> arrays_;
    ArrayReader readArray_;
    /// The row's bytes not yet in the state; reused from row to row.
    std::vector<unsigned char> bytes_;
    /// Set once a blob of the row went into the state.
    bool streaming_ = false;
    std::unique_ptr<XXH3_state_s, FreeState> state_;
};

/// A digest of a multiset of rows that does not depend on their order: the sum of the rows'
/// hashes modulo 2^128, and their number. A row present twice counts twice (unlike a
/// combination by exclusive or, where two equal rows cancel out).
class RowDigest {
public:
    void add(const Hash128& row);
    std::int64_t rows() const { return rows_; }
    /// The sum as 32 hexadecimal digits, its most significant first.
    std::string hex() const;

private:
    Hash128 sum_;
    std::int64_t rows_ = 0;
};

} // namespace vessora::verify
