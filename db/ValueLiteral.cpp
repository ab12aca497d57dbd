#include "ValueLiteral.h"

#include "Connection.h"
#include "TextCodec.h"

#include <cstring>
#include <firebird/Interface.h>
#include <vector>

namespace vessora::db {
namespace {

constexpr unsigned charSetNone = 0;
constexpr unsigned charSetOctets = 1;

bool isNull(const Field& f, const unsigned char* row) {
    std::int16_t flag;
    std::memcpy(&flag, row + f.nullOffset, sizeof flag);
    return flag != 0;
}

/// The bytes of a text field's value, without the blanks that pad a CHAR.
std::string textBytes(const Field& f, const unsigned char* row) {
    const char* value = reinterpret_cast<const char*>(row + f.offset);
    if (f.type == SQL_VARYING) {
        std::uint16_t length;
        std::memcpy(&length, value, sizeof length);
        return std::string(value + 2, length);
    }
    std::string text(value, f.length);
    if (f.charSet != charSetOctets)
        text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

/// The value cast by the server to `type` (a VARCHAR), as its bytes.
std::string castOnServer(Connection& connection, Firebird::ITransaction* transaction,
                         const Field& f, const unsigned char* row, const std::string& type) {
    MetadataBuilder in(1);
    in.set(0, f);
    const Metadata inMetadata = in.build();
    const MessageLayout inLayout = layoutOf(*inMetadata.get());
    std::vector<unsigned char> message(inLayout.length, 0);
    const Field& to = inLayout.fields[0];
    std::memcpy(message.data() + to.nullOffset, row + f.nullOffset, 2);
    std::memcpy(message.data() + to.offset, row + f.offset,
                f.type == SQL_VARYING ? f.length + 2 : f.length);
    Statement cast(connection, transaction, "SELECT CAST(? AS " + type + ") FROM RDB$DATABASE");
    const Metadata out = cast.outputMetadata();
    const MessageLayout outLayout = layoutOf(*out.get());
    std::vector<unsigned char> buffer(outLayout.length);
    Cursor cursor = cast.open(transaction, inMetadata.get(), message.data(), out.get());
    cursor.fetch(buffer.data());
    cursor.close();
    return textBytes(outLayout.fields[0], buffer.data());
}

} // namespace

std::string quotedLiteral(std::string_view utf8) {
    std::string text = "'";
    for (const char c : utf8)
        text += c == '\'' ? std::string("''") : std::string(1, c);
    return text + "'";
}

std::string octetsLiteral(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "X'";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text + "'";
}

std::string valueLiteral(Connection& connection, Firebird::ITransaction* transaction,
                         const MessageLayout& layout, const unsigned char* row, unsigned field) {
    Field f = layout.fields.at(field);
    f.type &= ~1u;
    if (isNull(f, row))
        return "NULL";
    switch (f.type) {
    case SQL_BLOB:
    case SQL_ARRAY:
        return "?";
    case SQL_TEXT:
    case SQL_VARYING:
        if (f.charSet == charSetOctets)
            return octetsLiteral(textBytes(f, row));
        if (f.charSet == charSetNone)
            return quotedLiteral(connection.codec().decode(textBytes(f, row)));
        {
            std::string text =
                castOnServer(connection, transaction, f, row, "VARCHAR(2000) CHARACTER SET UTF8");
            // The cast keeps the blanks that pad a CHAR.
            if (f.type == SQL_TEXT)
                text.erase(text.find_last_not_of(' ') + 1);
            return quotedLiteral(sanitizeUtf8(text));
        }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP:
        return quotedLiteral(castOnServer(connection, transaction, f, row, "VARCHAR(100)"));
    default:
        return castOnServer(connection, transaction, f, row, "VARCHAR(100)");
    }
}

} // namespace vessora::db
