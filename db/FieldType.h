#pragma once

#include <string>

namespace vessora::db {

/// The type codes of RDB$FIELDS.RDB$FIELD_TYPE, which are the BLR codes of the types. Those of
/// Firebird 4 (DECFLOAT, INT128 and the zoned times) are written here by value: Debian 12's
/// Firebird 3 headers have no names for them, and only a Firebird 4 catalogue holds them.
namespace columnType {
inline constexpr int smallInt = 7;
inline constexpr int integer = 8;
inline constexpr int floatType = 10;
inline constexpr int date = 12;
inline constexpr int time = 13;
inline constexpr int text = 14;
inline constexpr int bigInt = 16;
inline constexpr int boolean = 23;
inline constexpr int decFloat16 = 24;
inline constexpr int decFloat34 = 25;
inline constexpr int int128 = 26;
inline constexpr int doublePrecision = 27;
inline constexpr int timeWithZone = 28;
inline constexpr int timestampWithZone = 29;
inline constexpr int timestamp = 35;
inline constexpr int varying = 37;
inline constexpr int cString = 40;
inline constexpr int blob = 261;
} // namespace columnType

/// The character set ids that mean bytes as they are (NONE, OCTETS) and UTF8, as
/// RDB$CHARACTER_SETS numbers them.
namespace characterSet {
inline constexpr int none = 0;
inline constexpr int octets = 1;
inline constexpr int utf8 = 4;
} // namespace characterSet

/// A column's (or an array element's) type as RDB$FIELDS describes it.
struct FieldType {
    /// RDB$FIELD_TYPE: one of columnType's codes.
    int type = 0;
    /// NUMERIC (1) or DECIMAL (2) for a scaled integer; a blob's sub type (1: text).
    int subType = 0;
    int precision = 0;
    /// Negative: the digits after the point of a scaled integer.
    int scale = 0;
    /// Bytes of a value (a text's characters, without a VARCHAR's count).
    unsigned length = 0;
    /// Characters of a text, as declared; 0 when the catalogue does not say (then `length`).
    unsigned characters = 0;
    int charSet = 0;
    std::string charSetName;

    bool isText() const;
    /// SMALLINT, INTEGER, BIGINT or INT128, scaled or not.
    bool isExactNumeric() const;
    /// A text blob: one whose values have a character set.
    bool isTextBlob() const;
    /// One of the types Firebird 4 brought: INT128 (NUMERIC and DECIMAL of more than 18 digits
    /// too), DECFLOAT(16) and (34), TIME and TIMESTAMP WITH TIME ZONE.
    bool isFirebird4Type() const;
};

/// The type as a column's DDL declares it, with no character set: "INTEGER",
/// "NUMERIC(38,4)", "VARCHAR(10)", "TIMESTAMP WITH TIME ZONE", "BLOB SUB_TYPE TEXT".
std::string typeName(const FieldType& type);

/// The type with the character set of a text or a text blob: "VARCHAR(10) CHARACTER SET
/// UTF8". Between two columns of one description a copy converts nothing.
std::string describe(const FieldType& type);

} // namespace vessora::db
