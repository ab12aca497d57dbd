/*
 * Turns a resume point into its line in the copy state and back. pointText() writes the row count,
 * a blank, then keyText()'s fields. pointOfText() splits at the first blank, and keyOfText()
 * splits the rest at each slash and parses every field with keyFieldOf(). The parse takes only the
 * writer's own spelling: number() refuses signs and leading zeros, hexDigit() takes lower case
 * only, and knownType() and the byte count hold each value to its declared type.
 */
#include "PointText.h"

#include <charconv>

namespace vessora::copy {
namespace {

std::string keyText(const std::vector<KeyField>& key) {
    // Lower case only, the one form hexDigit() accepts when reading back.
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const KeyField& k : key) {
        if (!text.empty())
            text += '/';
        const db::Field& f = k.type;
        // A field with subtype 0, scale -2, length 4 and character set 0 gives its type code
        // followed by ".0.-2.4.0:", then eight hex digits for its four bytes.
        text += std::to_string(f.type) + '.' + std::to_string(f.subType) + '.' +
                std::to_string(f.scale) + '.' + std::to_string(f.length) + '.' +
                std::to_string(f.charSet) + ':';
        for (const unsigned char b : k.value) {
            // High nibble first, so byte 0xA7 becomes "a7".
            text += digits[b >> 4];
            text += digits[b & 15];
        }
    }
    return text;
}

/// A number in decimal digits, without a sign or leading zeros.
template <typename Number> bool number(std::string_view text, Number& value) {
    // A lone "0" passes, but "05", "+5" and "" fail, so each value has exactly one spelling.
    if (text.empty() || text.front() < '0' || text.front() > '9' ||
        (text.front() == '0' && text.size() > 1))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse must consume the whole text, so "12a" fails; a value too large for Number gives
    // result_out_of_range and fails too.
    return error == std::errc() && end == text.data() + text.size();
}

bool signedNumber(std::string_view text, int& value) {
    const bool negative = !text.empty() && text.front() == '-';
    // "-0" is refused because keyText() writes zero as "0". The digits are parsed as a positive
    // int, so a magnitude above int's greatest fails.
    if (!number(negative ? text.substr(1) : text, value) || (negative && value == 0))
        return false;
    value = negative ? -value : value;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/// The types a key field may have, and the bytes each takes.
bool knownType(const db::Field& f) {
    switch (f.type) {
    case db::fieldType::text:
    case db::fieldType::varying:
        return f.length >= 1 && f.length <= 32767;
    case db::fieldType::smallint:
        return f.length == 2;
    case db::fieldType::integer:
    case db::fieldType::floating:
    case db::fieldType::date:
    case db::fieldType::time:
        return f.length == 4;
    case db::fieldType::bigint:
    case db::fieldType::doublePrecision:
    case db::fieldType::timestamp:
        return f.length == 8;
    case db::fieldType::boolean:
        return f.length == 1;
    case db::fieldType::decFloat16:
        return f.length == 8;
    case db::fieldType::int128:
    case db::fieldType::decFloat34:
        return f.length == 16;
    case db::fieldType::timeWithZone:
    case db::fieldType::timeWithZoneEx:
        return f.length == 8;
    case db::fieldType::timestampWithZone:
    case db::fieldType::timestampWithZoneEx:
        return f.length == 12;
    default:
        return false;
    }
}

/// One field of a key read back; false unless it is exactly as keyText() writes one. A text
/// field's character set is a text type: the character set, its collation in the high byte.
bool keyFieldOf(std::string_view text, KeyField& k) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view head = text.substr(0, colon);
    std::string_view parts[5];
    for (int i = 0; i < 5; ++i) {
        const std::size_t dot = head.find('.');
        if ((dot == std::string_view::npos) != (i == 4))
            return false;
        parts[i] = head.substr(0, dot);
        head = dot == std::string_view::npos ? std::string_view() : head.substr(dot + 1);
    }
    db::Field& f = k.type;
    if (!number(parts[0], f.type) || !signedNumber(parts[1], f.subType) ||
        !signedNumber(parts[2], f.scale) || !number(parts[3], f.length) ||
        !number(parts[4], f.charSet) || f.charSet > 0xFFFF || !knownType(f))
        return false;
    const std::string_view hex = text.substr(colon + 1);
    // Each byte takes two digits, so an odd count cannot have come from keyText().
    if (hex.size() % 2 != 0)
        return false;
    k.value.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        k.value.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    // A VARYING value may be shorter than its declared length; every other type must fill exactly
    // the bytes db::octetBytes() gives for it.
    return f.type == db::fieldType::varying ? k.value.size() <= f.length
                                            : k.value.size() == db::octetBytes(f);
}

bool keyOfText(std::string_view text, std::vector<KeyField>& key) {
    key.clear();
    for (;;) {
        // With npos as substr's length the last field is read like the others; an empty text, or
        // an empty field between two slashes, fails in keyFieldOf().
        const std::size_t slash = text.find('/');
        KeyField k;
        if (!keyFieldOf(text.substr(0, slash), k))
            return false;
        key.push_back(std::move(k));
        if (slash == std::string_view::npos)
            return true;
        text.remove_prefix(slash + 1);
    }
}

} // namespace

std::string pointText(const ResumePoint& point) {
    // 1500 rows and a one-field key give "1500 " followed by that field's text.
    return std::to_string(point.rows) + ' ' + keyText(point.key);
}

bool pointOfText(std::string_view text, ResumePoint& point) {
    const std::size_t blank = text.find(' ');
    // The row count must be positive, and the key text after the blank must hold at least one
    // field.
    return blank != std::string_view::npos && number(text.substr(0, blank), point.rows) &&
           point.rows > 0 && keyOfText(text.substr(blank + 1), point.key);
}

} // namespace vessora::copy
