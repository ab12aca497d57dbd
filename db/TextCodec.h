#pragma once

#include <string>
#include <string_view>

namespace vessora::db {

/// `bytes` as valid UTF-8: every byte sequence that is not well-formed UTF-8 becomes U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

/// UTF-16 (big- or little-endian) to UTF-8; unpaired surrogates and a trailing odd byte become
/// U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

/// ISO-8859-1 to UTF-8: every byte is the code point of the same value.
std::string latin1ToUtf8(std::string_view bytes);

/// UTF-8 to ISO-8859-1; code points above U+00FF become "?".
std::string utf8ToLatin1(std::string_view text);

} // namespace vessora::db
