/*
 * Hashes a fetched row into 128 bits with XXH3 and sums those hashes into a digest that ignores
 * row order. RowHasher encodes each field into a byte buffer that is reused from row to row. A row
 * without a streamed blob is hashed in one shot. The first blob switches hashing to the streaming
 * state, which takes the buffered bytes and then the blob's segments. RowDigest adds the hashes
 * with carry and counts the rows.
 */
#include "RowDigest.h"

#include "db/Failure.h"

#include <cstdio>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace vessora::verify {
namespace {

// The character set whose CHAR trailing blanks are kept as data.
constexpr unsigned charSetOctets = 1;
// valueFlag follows every value, while a null field writes nullFlag alone, so a null field and an
// empty value hash differently.
constexpr unsigned char valueFlag = 0;
constexpr unsigned char nullFlag = 1;

Hash128 fromXxh(const XXH128_hash_t& h) {
    return {h.low64, h.high64};
}

} // namespace

void RowHasher::FreeState::operator()(XXH3_state_s* state) const noexcept {
    XXH3_freeState(state);
}

RowHasher::RowHasher(BlobReader blobs, std::vector<db::InlineBlob> inlined,
                     std::vector<HashedArray> arrays, ArrayReader readArray)
    : blobs_(std::move(blobs)), inlined_(std::move(inlined)), arrays_(std::move(arrays)),
      readArray_(std::move(readArray)), state_(XXH3_createState()) {
    if (!state_)
        throw db::Failure("Out of memory for a row's hash");
}

RowHasher::~RowHasher() = default;

template <typename T> void RowHasher::appendNumber(T value) {
    // The value's bytes are copied in host byte order.
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
}

void RowHasher::appendBytes(std::span<const unsigned char> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void RowHasher::appendBlob(const db::BlobId& id) {
    // The first blob of a row resets the state; later blobs of the same row keep feeding it.
    if (!streaming_) {
        XXH3_128bits_reset(state_.get());
        streaming_ = true;
    }
    // The buffered bytes enter the state before the blob's content, so the bytes keep the order
    // that the one-shot path would see.
    XXH3_128bits_update(state_.get(), bytes_.data(), bytes_.size());
    bytes_.clear();
    std::uint64_t length = 0;
    blobs_(id, [&](const unsigned char* data, unsigned size) {
        XXH3_128bits_update(state_.get(), data, size);
        length += size;
    });
    appendNumber(length);
}

bool RowHasher::appendInline(const db::Message& row, unsigned field) {
    for (const db::InlineBlob& b : inlined_) {
        if (b.blob != field)
            continue;
        // A null inline content means the blob is not inlined for this row, so the caller hashes
        // the field from its id as usual.
        if (row.isNull(b.content))
            return false;
        const std::span<const unsigned char> content = row.octets(b.content);
        appendBytes(content);
        // This is the same 64-bit length that appendBlob writes, so an inlined content hashes
        // exactly like a streamed one.
        appendNumber(std::uint64_t{content.size()});
        return true;
    }
    return false;
}

bool RowHasher::appendArray(unsigned field, const db::BlobId& id) {
    for (const HashedArray& a : arrays_) {
        if (a.field != field)
            continue;
        bytes_.insert(bytes_.end(), a.layout.begin(), a.layout.end());
        appendNumber(std::uint64_t{a.layout.size()});
        const std::vector<unsigned char>& slice = readArray_(field, id);
        bytes_.insert(bytes_.end(), slice.begin(), slice.end());
        appendNumber(std::uint64_t{slice.size()});
        return true;
    }
    return false;
}

void RowHasher::appendField(const db::Message& row, unsigned i) {
    const db::Field& f = row.field(i);
    // An inline content is the blob's value, whatever its id field holds (a side may leave
    // the id of an inline blob null, so as not to have it converted).
    if (f.type == db::fieldType::blob && appendInline(row, i)) {
        bytes_.push_back(valueFlag);
        return;
    }
    if (row.isNull(i)) {
        bytes_.push_back(nullFlag);
        return;
    }
    switch (f.type) {
    case db::fieldType::varying: {
        const std::span<const unsigned char> text = row.octets(i);
        appendBytes(text);
        // The length goes after the bytes, so the encoding can be read back from the end.
        appendNumber(static_cast<std::uint16_t>(text.size()));
        break;
    }
    case db::fieldType::text: {
        std::span<const unsigned char> text = row.octets(i);
        // For example, 'ab  ' in any other character set hashes as 'ab' with length 2.
        if (f.charSet != charSetOctets)
            while (!text.empty() && text.back() == ' ')
                text = text.first(text.size() - 1);
        appendBytes(text);
        appendNumber(static_cast<unsigned>(text.size()));
        break;
    }
    case db::fieldType::blob:
        appendBlob(row.blobId(i));
        break;
    case db::fieldType::array:
        if (!appendArray(i, row.blobId(i)))
            appendBytes(row.octets(i));
        break;
    default:
        appendBytes(row.octets(i));
        break;
    }
    bytes_.push_back(valueFlag);
}

Hash128 RowHasher::hash(const db::Message& row) {
    bytes_.clear();
    streaming_ = false;
    // The row's own fields: the inline contents follow them.
    const std::size_t hashed = row.size() - inlined_.size();
    for (unsigned i = 0; i < hashed; ++i)
        appendField(row, i);
    // The one-shot hash of the same bytes equals the streamed one: rows without a blob take
    // the shorter way.
    if (!streaming_)
        return fromXxh(XXH3_128bits(bytes_.data(), bytes_.size()));
    XXH3_128bits_update(state_.get(), bytes_.data(), bytes_.size());
    return fromXxh(XXH3_128bits_digest(state_.get()));
}

void RowDigest::add(const Hash128& row) {
    const std::uint64_t low = sum_.low + row.low;
    // The low half wrapped exactly when the new low sum is smaller than the old one; for example,
    // all ones plus 2 gives 1 and carries 1 into high.
    sum_.high += row.high + (low < sum_.low ? 1 : 0);
    sum_.low = low;
    ++rows_;
}

std::string RowDigest::hex() const {
    char text[33];
    // The two halves are printed as 16 zero-padded digits each, high first, filling the 33-byte
    // buffer together with its terminator.
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(sum_.high),
                  static_cast<unsigned long long>(sum_.low));
    return text;
}

} // namespace vessora::verify
