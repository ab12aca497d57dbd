/*
 * Wraps one client message buffer together with the metadata that lays it out. A Message is built
 * either from Field descriptions, which built() turns into nullable client metadata, or from
 * metadata the client hands over. layoutOf() reads every field's type, offsets and the total
 * length once into a Shape that copies share, while each copy owns its buffer. Setters write
 * through a field's offset and then clear its two-byte null flag. pack() and unpack() carry values
 * as plain bytes between messages of the same types.
 */
#include "Message.h"

#include "ClientLibrary.h"
#include "Failure.h"
#include "Handle.h"
#include "Status.h"

#include <algorithm>
#include <cstring>
#include <firebird/Interface.h>
#include <limits>

namespace vessora::db {

struct Message::Shape {
    Handle<Firebird::IMessageMetadata> metadata;
    MessageLayout layout;
};

namespace {

static_assert(fieldType::text == SQL_TEXT && fieldType::varying == SQL_VARYING &&
              fieldType::smallint == SQL_SHORT && fieldType::integer == SQL_LONG &&
              fieldType::bigint == SQL_INT64 && fieldType::floating == SQL_FLOAT &&
              fieldType::doublePrecision == SQL_DOUBLE && fieldType::date == SQL_TYPE_DATE &&
              fieldType::time == SQL_TYPE_TIME && fieldType::timestamp == SQL_TIMESTAMP &&
              fieldType::boolean == SQL_BOOLEAN && fieldType::blob == SQL_BLOB &&
              fieldType::array == SQL_ARRAY);
// Firebird 3's headers have no names for Firebird 4's types: their codes are checked where
// the headers have them.
#ifdef SQL_INT128
static_assert(fieldType::int128 == SQL_INT128 && fieldType::decFloat16 == SQL_DEC16 &&
              fieldType::decFloat34 == SQL_DEC34 && fieldType::timeWithZone == SQL_TIME_TZ &&
              fieldType::timestampWithZone == SQL_TIMESTAMP_TZ &&
              fieldType::timeWithZoneEx == SQL_TIME_TZ_EX &&
              fieldType::timestampWithZoneEx == SQL_TIMESTAMP_TZ_EX);
#endif

// Written into a field's null flag to mark it null.
constexpr std::int16_t nullFlag = -1;
constexpr unsigned charSetOctets = 1;

MessageLayout layoutOf(Firebird::IMessageMetadata& m) {
    Status status;
    MessageLayout layout;
    const unsigned count = m.getCount(&status);
    layout.fields.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        Field& f = layout.fields[i];
        f.name = m.getField(&status, i);
        // Without the null bit, as Field says; a built metadata keeps it in the type.
        f.type = m.getType(&status, i) & ~1u;
        f.subType = m.getSubType(&status, i);
        f.scale = m.getScale(&status, i);
        f.length = m.getLength(&status, i);
        f.charSet = m.getCharSet(&status, i);
        f.offset = m.getOffset(&status, i);
        f.nullOffset = m.getNullOffset(&status, i);
    }
    layout.length = m.getMessageLength(&status);
    return layout;
}

/// The metadata of fields of the types of `fields`, each nullable.
Firebird::IMessageMetadata* built(const std::vector<Field>& fields) {
    Status status;
    Handle<Firebird::IMetadataBuilder> builder(
        ClientLibrary::instance().master().getMetadataBuilder(
            &status, static_cast<unsigned>(fields.size())));
    for (unsigned i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        // Every field is given type | 1, the client's nullable form, so each can hold null;
        // layoutOf() strips that bit again when reading the layout back.
        builder->setType(&status, i, f.type | 1);
        builder->setSubType(&status, i, f.subType);
        builder->setLength(&status, i, f.length);
        builder->setCharSet(&status, i, f.charSet);
        builder->setScale(&status, i, f.scale);
    }
    return builder->getMetadata(&status);
}

/// The bytes of a value of `f` at `value` as pack() writes them: a VARCHAR's count and text.
unsigned packedBytes(const Field& f, const unsigned char* value) {
    // Only a VARCHAR varies in size: its two-byte count is read and capped at the field's length,
    // so a VARCHAR(10) holding "abc" packs as 2 + 3 = 5 bytes.
    if (f.type != SQL_VARYING)
        return valueBytes(f);
    std::uint16_t used;
    std::memcpy(&used, value, sizeof used);
    return 2 + std::min<unsigned>(used, f.length);
}

} // namespace

bool firebird4Type(unsigned type) {
    switch (type) {
    case fieldType::int128:
    case fieldType::decFloat16:
    case fieldType::decFloat34:
    case fieldType::timeWithZone:
    case fieldType::timestampWithZone:
    case fieldType::timeWithZoneEx:
    case fieldType::timestampWithZoneEx:
        return true;
    default:
        return false;
    }
}

/// A zoned time's value is its UTC time (and date) and its zone (and, in the _EX forms, the
/// zone's offset then); the forms without the offset are padded to a multiple of four bytes.
unsigned octetBytes(const Field& f) {
    // A TIME WITH TIME ZONE of length 8 gives 6 bytes (4 of time, 2 of zone); min keeps a shorter
    // reported length as it is.
    switch (f.type) {
    case fieldType::timeWithZone:
        return std::min(f.length, 4u + 2u);
    case fieldType::timestampWithZone:
        return std::min(f.length, 8u + 2u);
    default:
        return f.length;
    }
}

unsigned valueBytes(const Field& f) {
    return f.type == SQL_VARYING ? f.length + 2 : f.length;
}

Message::Message() = default;

Message::Message(const std::vector<Field>& fields) : Message(built(fields)) {}

Message::Message(Firebird::IMessageMetadata* metadata) {
    auto shape = std::make_shared<Shape>();
    shape->metadata = Handle<Firebird::IMessageMetadata>(metadata);
    shape->layout = layoutOf(*metadata);
    // The buffer starts zeroed and each null flag is then set to nullFlag, so every field begins
    // null until a setter writes it.
    buffer_.assign(shape->layout.length, 0);
    for (const Field& f : shape->layout.fields)
        std::memcpy(buffer_.data() + f.nullOffset, &nullFlag, sizeof nullFlag);
    shape_ = std::move(shape);
}

const MessageLayout& Message::layout() const {
    // A default message has no shape; this empty layout gives it zero fields, so size() is 0 and
    // field(i) throws through at().
    static const MessageLayout none;
    return shape_ ? shape_->layout : none;
}

Firebird::IMessageMetadata* Message::metadata() const {
    return shape_ ? shape_->metadata.get() : nullptr;
}

bool Message::isNull(unsigned i) const {
    std::int16_t flag;
    std::memcpy(&flag, buffer_.data() + field(i).nullOffset, sizeof flag);
    // Any nonzero flag counts as null, not only nullFlag.
    return flag != 0;
}

void Message::setNull(unsigned i) {
    std::memcpy(buffer_.data() + field(i).nullOffset, &nullFlag, sizeof nullFlag);
}

void Message::setNotNull(unsigned i) {
    const std::int16_t flag = 0;
    std::memcpy(buffer_.data() + field(i).nullOffset, &flag, sizeof flag);
}

// Reads the value in the width its type names, by memcpy so the buffer needs no alignment, and
// widens it to 64 bits; the scale is not applied.
std::int64_t Message::integer(unsigned i) const {
    const Field& f = field(i);
    switch (f.type) {
    case SQL_SHORT: {
        std::int16_t n;
        std::memcpy(&n, value(i), sizeof n);
        return n;
    }
    case SQL_LONG: {
        std::int32_t n;
        std::memcpy(&n, value(i), sizeof n);
        return n;
    }
    case SQL_INT64: {
        std::int64_t n;
        std::memcpy(&n, value(i), sizeof n);
        return n;
    }
    default:
        throw Failure("Field " + f.name + " of a message is no integer");
    }
}

void Message::setInteger(unsigned i, std::int64_t n) {
    const Field& f = field(i);
    // The tag argument picks the field's width; the range check runs before anything is written,
    // so 40000 for a SMALLINT (at most 32767) throws and leaves the field and its null flag
    // unchanged.
    const auto put = [&]<typename T>(T) {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
            throw Failure("The value " + std::to_string(n) + " does not fit field " + f.name +
                          " of a message");
        const T v = static_cast<T>(n);
        std::memcpy(value(i), &v, sizeof v);
    };
    switch (f.type) {
    case SQL_SHORT:
        put(std::int16_t{});
        break;
    case SQL_LONG:
        put(std::int32_t{});
        break;
    case SQL_INT64:
        put(std::int64_t{});
        break;
    default:
        throw Failure("Field " + f.name + " of a message is no integer");
    }
    setNotNull(i);
}

std::string_view Message::text(unsigned i) const {
    // A view into the buffer without copying; it lasts only while the message lives and the field
    // is not rewritten.
    const std::span<const unsigned char> bytes = octets(i);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const unsigned char> Message::octets(unsigned i) const {
    const Field& f = field(i);
    const unsigned char* at = value(i);
    if (f.type != SQL_VARYING)
        return {at, octetBytes(f)};
    std::uint16_t used;
    std::memcpy(&used, at, sizeof used);
    return {at + 2, std::min<unsigned>(used, f.length)};
}

void Message::setOctets(unsigned i, std::span<const unsigned char> bytes) {
    const Field& f = field(i);
    unsigned char* at = value(i);
    // Input is cut to the field's length: a VARCHAR(5) given "abcdefg" stores count 5 and "abcde".
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), f.length));
    if (f.type == SQL_VARYING) {
        std::memcpy(at, &n, sizeof n);
        at += 2;
    } else if (f.type == SQL_TEXT) {
        // As the server pads a CHAR: with blanks, but binary text (OCTETS) with zero bytes.
        std::memset(at, (f.charSet & 0xFF) == charSetOctets ? 0 : ' ', f.length);
    } else {
        // Other types are zeroed first, so input shorter than the field leaves zero bytes after
        // it.
        std::memset(at, 0, f.length);
    }
    if (n > 0)
        std::memcpy(at, bytes.data(), n);
    setNotNull(i);
}

void Message::setText(unsigned i, std::string_view text) {
    setOctets(i, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

BlobId Message::blobId(unsigned i) const {
    BlobId id;
    std::memcpy(&id, value(i), sizeof id);
    return id;
}

void Message::setBlobId(unsigned i, const BlobId& id) {
    std::memcpy(value(i), &id, sizeof id);
    setNotNull(i);
}

void Message::copyField(unsigned to, const Message& source, unsigned from) {
    const Field& a = source.field(from);
    const Field& b = field(to);
    // The null flag goes across first, so a null source makes the target null even though its
    // value bytes are still copied.
    std::memcpy(buffer_.data() + b.nullOffset, source.buffer_.data() + a.nullOffset, 2);
    // Only the shorter of the two values is copied, so a VARCHAR of another length never writes
    // past the target's value.
    std::memcpy(buffer_.data() + b.offset, source.buffer_.data() + a.offset,
                std::min(valueBytes(a), valueBytes(b)));
}

void Message::assign(const Message& source) {
    if (!sameLayout(source))
        throw Failure("A message is assigned from one of another layout");
    // Equal shapes mean equal buffer sizes, so the copy overwrites in place without resizing.
    std::copy(source.buffer_.begin(), source.buffer_.end(), buffer_.begin());
}

void Message::pack(std::vector<unsigned char>& out) const {
    for (unsigned i = 0; i < size(); ++i) {
        const bool null = isNull(i);
        // One flag byte per field, 0 for null and 1 otherwise; a null field gets no value bytes at
        // all.
        out.push_back(null ? 0 : 1);
        if (null)
            continue;
        const unsigned char* at = value(i);
        out.insert(out.end(), at, at + packedBytes(field(i), at));
    }
}

std::size_t Message::unpack(std::span<const unsigned char> in, std::size_t at) {
    const auto need = [&](std::size_t n) {
        if (in.size() - at < n)
            throw Failure("A packed message ends before its last field");
    };
    for (unsigned i = 0; i < size(); ++i) {
        need(1);
        // A zero flag byte makes the field null; any other byte means a value follows.
        if (in[at++] == 0) {
            setNull(i);
            continue;
        }
        const Field& f = field(i);
        // For a VARCHAR only its two-byte count is checked first, since the full size to check
        // depends on that count, read from the input by packedBytes().
        need(f.type == SQL_VARYING ? 2 : valueBytes(f));
        const unsigned n = packedBytes(f, in.data() + at);
        need(n);
        std::memcpy(value(i), in.data() + at, n);
        setNotNull(i);
        at += n;
    }
    return at;
}

Message Message::subset(const std::vector<unsigned>& fields) const {
    if (fields.empty())
        return Message();
    std::vector<Field> types;
    for (unsigned i : fields)
        types.push_back(field(i));
    // New metadata is built from the chosen fields' types, so m's offsets differ from this
    // message's; copyField() maps each value across by position.
    Message m(types);
    for (unsigned i = 0; i < fields.size(); ++i)
        m.copyField(i, *this, fields[i]);
    return m;
}

} // namespace vessora::db
