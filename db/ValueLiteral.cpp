#include "ValueLiteral.h"

#include "Connection.h"
#include "TextCodec.h"

#include <firebird/Interface.h>
#include <vector>

namespace vessora::db {
namespace {

constexpr unsigned charSetNone = 0;
constexpr unsigned charSetOctets = 1;

/// The bytes of a text field's value, without the blanks that pad a CHAR.
std::string textBytes(const Message& row, unsigned i) {
    std::string text(row.text(i));
    const Field& f = row.field(i);
    if (f.type == SQL_TEXT && f.charSet != charSetOctets)
        text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

/// The value cast by the server to `type` (a VARCHAR), as its bytes. With `own`, the
/// parameter is described as that type (the value's own), so that the server's CAST writes the
/// text rather than the conversion of a parameter into a VARCHAR, which writes times in an older
/// form ("04-MAR-2020 5:06:07.1234").
std::string castOnServer(Connection& connection, BulkTransaction& transaction, const Message& row,
                         unsigned field, const std::string& type, const std::string& own = {}) {
    const std::string parameter = own.empty() ? std::string("?") : "CAST(? AS " + own + ")";
    Statement cast(connection, transaction,
                   "SELECT CAST(" + parameter + " AS " + type + ") FROM RDB$DATABASE");
    Cursor cursor = cast.open(transaction, row.subset({field}));
    Message out = cursor.message();
    cursor.fetch(out);
    cursor.close();
    return textBytes(out, 0);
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

std::string valueLiteral(Connection& connection, BulkTransaction& transaction, const Message& row,
                         unsigned field) {
    const Field& f = row.field(field);
    if (row.isNull(field))
        return "NULL";
    switch (f.type) {
    case SQL_BLOB:
    case SQL_ARRAY:
        return "?";
    case SQL_TEXT:
    case SQL_VARYING:
        if (f.charSet == charSetOctets)
            return octetsLiteral(textBytes(row, field));
        if (f.charSet == charSetNone)
            return quotedLiteral(connection.codec().decode(textBytes(row, field)));
        {
            std::string text = castOnServer(connection, transaction, row, field,
                                            "VARCHAR(2000) CHARACTER SET UTF8");
            // The cast keeps the blanks that pad a CHAR.
            if (f.type == SQL_TEXT)
                text.erase(text.find_last_not_of(' ') + 1);
            return quotedLiteral(sanitizeUtf8(text));
        }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP:
        return quotedLiteral(castOnServer(connection, transaction, row, field, "VARCHAR(100)"));
    case fieldType::timeWithZone:
    case fieldType::timeWithZoneEx:
        return quotedLiteral(castOnServer(connection, transaction, row, field, "VARCHAR(100)",
                                          "TIME WITH TIME ZONE"));
    case fieldType::timestampWithZone:
    case fieldType::timestampWithZoneEx:
        return quotedLiteral(castOnServer(connection, transaction, row, field, "VARCHAR(100)",
                                          "TIMESTAMP WITH TIME ZONE"));
    case fieldType::decFloat16:
    case fieldType::decFloat34: {
        // A number as it is; an infinity or a NaN only as text, which SQL has no literal for.
        const std::string text = castOnServer(connection, transaction, row, field, "VARCHAR(100)");
        return text.find_first_of("IiNn") == std::string::npos ? text : quotedLiteral(text);
    }
    default:
        return castOnServer(connection, transaction, row, field, "VARCHAR(100)");
    }
}

} // namespace vessora::db
