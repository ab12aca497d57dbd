#include "TypeChange.h"

#include <cmath>

namespace vessora::catalogue {
namespace {

using namespace db::columnType;

/// The bits of a scaled integer's storage, its sign's included.
int storageBits(int type) {
    switch (type) {
    case smallInt:
        return 16;
    case integer:
        return 32;
    case bigInt:
        return 64;
    default:
        return 128;
    }
}

/// The decimal digits of the largest integer the storage holds.
int storageDigits(int type) {
    switch (type) {
    case smallInt:
        return 5;
    case integer:
        return 10;
    case bigInt:
        return 19;
    default:
        return 39;
    }
}

/// Every value of one scaled integer in another: as many digits after the point at least, and
/// room for the origin's range with them. The declared precision bounds nothing (the server
/// keeps any value that its storage holds), so the storage decides.
bool exactNumericFits(const db::FieldType& o, const db::FieldType& d) {
    if (d.scale > o.scale)
        return false;
    // The size of the origin's smallest value, 2^(bits-1) units of its scale, in units of the
    // destination's.
    const long double shifted =
        std::ldexp(std::pow(10.0L, o.scale - d.scale), storageBits(o.type) - 1);
    return shifted <= std::ldexp(1.0L, storageBits(d.type) - 1);
}

int decFloatDigits(int type) {
    return type == decFloat16 ? 16 : 34;
}

bool isDecFloat(int type) {
    return type == decFloat16 || type == decFloat34;
}

bool numberFits(const db::FieldType& o, const db::FieldType& d) {
    if (o.isExactNumeric() && d.isExactNumeric())
        return exactNumericFits(o, d);
    if (o.isExactNumeric() && isDecFloat(d.type))
        return storageDigits(o.type) <= decFloatDigits(d.type);
    if (isDecFloat(o.type) && isDecFloat(d.type))
        return decFloatDigits(o.type) <= decFloatDigits(d.type);
    if (o.type == floatType && d.type == doublePrecision)
        return true;
    // A double's 53 bits hold every SMALLINT and INTEGER.
    return d.type == doublePrecision && o.scale == 0 && (o.type == smallInt || o.type == integer);
}

/// Every character of the origin's set in the destination's: the same set, or UTF8 from one
/// of real characters (NONE and OCTETS are bytes, which UTF8 may not read).
bool charactersFit(const db::FieldType& o, const db::FieldType& d) {
    if (o.charSet == d.charSet)
        return true;
    return d.charSet == db::characterSet::utf8 && o.charSet != db::characterSet::none &&
           o.charSet != db::characterSet::octets;
}

unsigned characters(const db::FieldType& t) {
    return t.characters ? t.characters : t.length;
}

/// Text into text or a text blob: characters that fit, as many of them at least; a VARCHAR
/// into a CHAR is padded with blanks, so its values change.
bool textFits(const db::FieldType& o, const db::FieldType& d) {
    if (!(o.isText() || o.isTextBlob()) || !(d.isText() || d.isTextBlob()) || !charactersFit(o, d))
        return false;
    if (d.isTextBlob())
        return true;
    return !o.isTextBlob() && characters(d) >= characters(o) &&
           !(o.type == varying && d.type == text);
}

} // namespace

Conversion conversionOf(const db::FieldType& o, const db::FieldType& d) {
    if ((o.type == timestamp || o.type == date) && d.type == timestampWithZone)
        return Conversion::GainsTimeZone;
    if (o.type == time && d.type == timeWithZone)
        return Conversion::GainsTimeZone;
    if (o.type == date && d.type == timestamp)
        return Conversion::Widens;
    return numberFits(o, d) || textFits(o, d) ? Conversion::Widens : Conversion::Other;
}

} // namespace vessora::catalogue
