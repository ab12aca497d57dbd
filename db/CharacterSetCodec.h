#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vessora::db {

/// The converter's name (iconv's) of the bytes on a connection whose CharacterSet is
/// `characterSet`, any of Firebird's names for it, ignoring case:
/// - "UTF-8" for UTF8 and UNICODE_FSS, and for NONE or no character set: the catalogue stores
///   names in UTF-8, and without a connection character set they arrive as stored;
/// - the set itself for an 8-bit one, WIN125x, ISO8859_x, DOSxxx, KOI8R, KOI8U and TIS620
///   ("CP1252", "ISO-8859-2", "CP850", "KOI8-R", ...);
/// - "ISO-8859-1" for every other (OCTETS, the multi-byte sets, CYRL, NEXT): every byte reads
///   as the character of the same code.
std::string codesetOf(std::string_view characterSet);

/// Converts the text of one connection between UTF-8 and the bytes of its character set. An
/// 8-bit set is converted by the system's converter (iconv), never by a table of our own. Not
/// to be shared between threads: like the connection it belongs to.
class CharacterSetCodec {
public:
    /// For a connection whose CharacterSet is `characterSet` (see codesetOf). Throws Failure
    /// when the system has no converter for its set.
    explicit CharacterSetCodec(std::string_view characterSet = "UTF8");
    ~CharacterSetCodec();
    CharacterSetCodec(CharacterSetCodec&&) noexcept;
    CharacterSetCodec& operator=(CharacterSetCodec&&) noexcept;

    const std::string& codeset() const { return codeset_; }

    /// UTF-8 text as the connection's bytes; a character the set cannot hold, and a byte
    /// that is no UTF-8, becomes "?".
    std::string encode(std::string_view text) const;
    /// The connection's bytes as UTF-8 text; a byte that the set does not define, or that is
    /// no UTF-8 on a UTF-8 connection, becomes U+FFFD.
    std::string decode(std::string_view bytes) const;

private:
    struct Converters;
    std::string codeset_;
    /// Only for a set the system converts (neither UTF-8 nor ISO-8859-1).
    std::unique_ptr<Converters> converters_;
};

} // namespace vessora::db
