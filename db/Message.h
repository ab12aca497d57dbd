#pragma once

// One message of the client's native format (a statement's parameters or a fetched row): its
// metadata, the layout the client gives it and its buffer, as one value. The layers above
// read and write its fields by type; the bytes, offsets and null flags stay here.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IMessageMetadata;
} // namespace Firebird

namespace vessora::db {

/// Firebird's blob id (ISC_QUAD) as stored in a message; an array's id is one too.
struct BlobId {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
};

/// The client's codes of the types of a field (Field::type), for the layers that must tell
/// them apart without the client's headers.
namespace fieldType {
inline constexpr unsigned text = 452;    ///< CHAR
inline constexpr unsigned varying = 448; ///< VARCHAR
inline constexpr unsigned smallint = 500;
inline constexpr unsigned integer = 496;
inline constexpr unsigned bigint = 580;
inline constexpr unsigned floating = 482;
inline constexpr unsigned doublePrecision = 480;
inline constexpr unsigned date = 570;
inline constexpr unsigned time = 560;
inline constexpr unsigned timestamp = 510;
inline constexpr unsigned boolean = 32764;
inline constexpr unsigned blob = 520;
inline constexpr unsigned array = 540;
/// Firebird 4's types, as a client of version 4 or more gives them unless asked for text
/// (the _EX forms of the zoned times add the zone's offset at that moment, on request only).
inline constexpr unsigned int128 = 32752;
inline constexpr unsigned decFloat16 = 32760;
inline constexpr unsigned decFloat34 = 32762;
inline constexpr unsigned timeWithZone = 32756;
inline constexpr unsigned timestampWithZone = 32754;
inline constexpr unsigned timeWithZoneEx = 32750;
inline constexpr unsigned timestampWithZoneEx = 32748;
} // namespace fieldType

/// Whether a field of type `type` (fieldType's code) holds one of Firebird 4's types.
bool firebird4Type(unsigned type);

/// One field of a message as the client lays it out.
struct Field {
    std::string name;
    unsigned type = 0; ///< SQL_LONG, SQL_VARYING, ... without the null bit
    int subType = 0;
    int scale = 0;
    unsigned length = 0; ///< bytes of the value (of the text, for SQL_VARYING without its count)
    unsigned charSet = 0;
    /// Where the value and its null flag lie in the buffer: the message's own business.
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

/// Bytes a value of `field` takes in a message (a VARCHAR's with its count).
unsigned valueBytes(const Field& field);

/// Bytes Message::octets() gives of a value of `field`, of any type but VARCHAR: its length,
/// but for the padding that ends a time or timestamp with a time zone.
unsigned octetBytes(const Field& field);

/// The layout of a message: its fields and its length.
struct MessageLayout {
    std::vector<Field> fields;
    unsigned length = 0;
};

/// An exact number as a message holds it: value × 10^scale.
struct Scaled {
    std::int64_t value = 0;
    int scale = 0;
};

/// A message: every field null or of its value, in the client's layout. Copying one copies its
/// buffer and shares its metadata, which never changes. A default message has no fields (a
/// statement without parameters).
class Message {
public:
    Message();
    /// A message of fields of the types of `fields` in turn (type, sub-type, scale, length,
    /// character set; each nullable), laid out by the client; every field null.
    explicit Message(const std::vector<Field>& fields);
    std::size_t size() const { return layout().fields.size(); }
    const Field& field(unsigned i) const { return layout().fields.at(i); }
    const MessageLayout& layout() const;
    /// Whether `other` has this one's very metadata (a copy of it, or the message it was
    /// copied from).
    bool sameLayout(const Message& other) const { return shape_ == other.shape_; }

    bool isNull(unsigned i) const;
    void setNull(unsigned i);

    /// A SMALLINT, INTEGER or BIGINT field's value, its scale left aside; Failure for another
    /// type.
    std::int64_t integer(unsigned i) const;
    Scaled scaled(unsigned i) const { return {integer(i), field(i).scale}; }
    /// Sets an integer field's value (not null); Failure when it does not fit the field.
    void setInteger(unsigned i, std::int64_t value);

    /// A CHAR field's bytes, its padding included; a VARCHAR's bytes up to its length.
    std::string_view text(unsigned i) const;
    /// The bytes of a value as the field holds it: a VARCHAR's without its count, of any other
    /// type the whole value (what a resume point keeps of a key and a row's hash takes) but
    /// the padding that ends a time or timestamp with a time zone: bytes no value owns, which
    /// the client may leave as it finds them, so that equal values could differ in them.
    std::span<const unsigned char> octets(unsigned i) const;
    /// Sets the value from bytes as octets() gives them (not null): a VARCHAR takes at most its
    /// length, a CHAR is padded as the server pads one, another type takes at most its own
    /// size.
    void setOctets(unsigned i, std::span<const unsigned char> bytes);
    void setText(unsigned i, std::string_view text);

    BlobId blobId(unsigned i) const;
    /// Sets a blob (or array) field's id (not null).
    void setBlobId(unsigned i, const BlobId& id);

    /// Field `to` becomes field `from` of `source` (of the same type and length, or a VARCHAR
    /// of another length whose value fits it), null or not.
    void copyField(unsigned to, const Message& source, unsigned from);
    /// Every field becomes that of `source`, a message of the same layout: as a copy, without
    /// allocating.
    void assign(const Message& source);
    /// A message of the fields `fields` of this one, in that order (one may appear more than
    /// once), with their values.
    Message subset(const std::vector<unsigned>& fields) const;

    /// Appends every field to `out` as plain bytes: its null flag, then the value's bytes (a
    /// VARCHAR's count and text only). A message of the same types, built anywhere (on another
    /// thread, with metadata of its own), takes them back by unpack().
    void pack(std::vector<unsigned char>& out) const;
    /// Every field becomes what pack() wrote at `at` in `in`; returns where the next message
    /// begins. Failure when `in` ends first.
    std::size_t unpack(std::span<const unsigned char> in, std::size_t at);

private:
    friend class Statement;
    friend class Cursor;
    friend class Batch;
    struct Shape;

    /// Laid out as `metadata` says (taken over); every field null.
    explicit Message(Firebird::IMessageMetadata* metadata);
    Firebird::IMessageMetadata* metadata() const;
    unsigned char* data() { return buffer_.data(); }
    const unsigned char* data() const { return buffer_.data(); }
    unsigned char* value(unsigned i) { return buffer_.data() + field(i).offset; }
    const unsigned char* value(unsigned i) const { return buffer_.data() + field(i).offset; }
    void setNotNull(unsigned i);

    std::shared_ptr<const Shape> shape_;
    std::vector<unsigned char> buffer_;
};

} // namespace vessora::db
