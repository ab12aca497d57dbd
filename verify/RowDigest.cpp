#include "RowDigest.h"

#include "db/Failure.h"

#include <cstdio>
#include <cstring>
#include <firebird/Interface.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace vessora::verify {
namespace {

constexpr unsigned charSetOctets = 1;
constexpr unsigned char valueFlag = 0;
constexpr unsigned char nullFlag = 1;

bool isNull(const db::Field& f, const unsigned char* row) {
    std::int16_t flag;
    std::memcpy(&flag, row + f.nullOffset, sizeof flag);
    return flag != 0;
}

Hash128 fromXxh(const XXH128_hash_t& h) {
    return {h.low64, h.high64};
}

} // namespace

void RowHasher::FreeState::operator()(XXH3_state_s* state) const noexcept {
    XXH3_freeState(state);
}

RowHasher::RowHasher(db::MessageLayout layout, BlobReader blobs,
                     std::vector<db::InlineBlob> inlined, std::vector<HashedArray> arrays,
                     ArrayReader readArray)
    : layout_(std::move(layout)), blobs_(std::move(blobs)), inlined_(std::move(inlined)),
      arrays_(std::move(arrays)), readArray_(std::move(readArray)),
      hashed_(layout_.fields.size() - inlined_.size()), state_(XXH3_createState()) {
    if (!state_)
        throw db::Failure("Out of memory for a row's hash");
    // A built metadata gives its types with the null bit that the builder sets.
    for (db::Field& f : layout_.fields)
        f.type &= ~1u;
    bytes_.reserve(layout_.length + 16 * layout_.fields.size());
}

RowHasher::~RowHasher() = default;

template <typename T> void RowHasher::appendNumber(T value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
}

void RowHasher::appendBlob(const unsigned char* value) {
    db::BlobId id;
    std::memcpy(&id, value, sizeof id);
    if (!streaming_) {
        XXH3_128bits_reset(state_.get());
        streaming_ = true;
    }
    XXH3_128bits_update(state_.get(), bytes_.data(), bytes_.size());
    bytes_.clear();
    std::uint64_t length = 0;
    blobs_(id, [&](const unsigned char* data, unsigned size) {
        XXH3_128bits_update(state_.get(), data, size);
        length += size;
    });
    appendNumber(length);
}

bool RowHasher::appendInline(unsigned field, const unsigned char* row) {
    for (const db::InlineBlob& b : inlined_) {
        if (b.blob != field)
            continue;
        const db::Field& content = layout_.fields[b.content];
        if (isNull(content, row))
            return false;
        std::uint16_t length;
        std::memcpy(&length, row + content.offset, sizeof length);
        const unsigned char* text = row + content.offset + 2;
        bytes_.insert(bytes_.end(), text, text + length);
        appendNumber(std::uint64_t{length});
        return true;
    }
    return false;
}

bool RowHasher::appendArray(unsigned field, const unsigned char* value) {
    for (const HashedArray& a : arrays_) {
        if (a.field != field)
            continue;
        db::BlobId id;
        std::memcpy(&id, value, sizeof id);
        bytes_.insert(bytes_.end(), a.layout.begin(), a.layout.end());
        appendNumber(std::uint64_t{a.layout.size()});
        const std::vector<unsigned char>& slice = readArray_(field, id);
        bytes_.insert(bytes_.end(), slice.begin(), slice.end());
        appendNumber(std::uint64_t{slice.size()});
        return true;
    }
    return false;
}

void RowHasher::appendField(const db::Field& f, const unsigned char* row) {
    // An inline content is the blob's value, whatever its id field holds (a side may leave
    // the id of an inline blob null, so as not to have it converted).
    if (f.type == SQL_BLOB &&
        appendInline(static_cast<unsigned>(&f - layout_.fields.data()), row)) {
        bytes_.push_back(valueFlag);
        return;
    }
    if (isNull(f, row)) {
        bytes_.push_back(nullFlag);
        return;
    }
    const unsigned char* value = row + f.offset;
    switch (f.type) {
    case SQL_VARYING: {
        std::uint16_t length;
        std::memcpy(&length, value, sizeof length);
        bytes_.insert(bytes_.end(), value + 2, value + 2 + length);
        appendNumber(length);
        break;
    }
    case SQL_TEXT: {
        unsigned length = f.length;
        if (f.charSet != charSetOctets)
            while (length > 0 && value[length - 1] == ' ')
                --length;
        bytes_.insert(bytes_.end(), value, value + length);
        appendNumber(length);
        break;
    }
    case SQL_BLOB:
        appendBlob(value);
        break;
    case SQL_ARRAY:
        if (!appendArray(static_cast<unsigned>(&f - layout_.fields.data()), value))
            bytes_.insert(bytes_.end(), value, value + f.length);
        break;
    default:
        bytes_.insert(bytes_.end(), value, value + f.length);
        break;
    }
    bytes_.push_back(valueFlag);
}

Hash128 RowHasher::hash(const unsigned char* row) {
    bytes_.clear();
    streaming_ = false;
    for (std::size_t i = 0; i < hashed_; ++i)
        appendField(layout_.fields[i], row);
    // The one-shot hash of the same bytes equals the streamed one: rows without a blob take
    // the shorter way.
    if (!streaming_)
        return fromXxh(XXH3_128bits(bytes_.data(), bytes_.size()));
    XXH3_128bits_update(state_.get(), bytes_.data(), bytes_.size());
    return fromXxh(XXH3_128bits_digest(state_.get()));
}

void RowDigest::add(const Hash128& row) {
    const std::uint64_t low = sum_.low + row.low;
    sum_.high += row.high + (low < sum_.low ? 1 : 0);
    sum_.low = low;
    ++rows_;
}

std::string RowDigest::hex() const {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(sum_.high),
                  static_cast<unsigned long long>(sum_.low));
    return text;
}

} // namespace vessora::verify
