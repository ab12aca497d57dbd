#include "CharacterSetCodec.h"

#include "Failure.h"
#include "TextCodec.h"

#include <cerrno>
#include <iconv.h>
#include <utility>

namespace vessora::db {
namespace {

/// Upper case, without "_" and "-": Firebird's aliases of a set differ in these only
/// (WIN_1252, DOS_850, ISO-8859-2, UTF-8), apart from those named below.
std::string normalized(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '_' || c == '-')
            continue;
        out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    return out;
}

/// Firebird's 8-bit sets the system converts, and the aliases that are no spelling of them.
struct Codeset {
    std::string_view firebird; // normalized
    std::string_view iconv;
};
constexpr Codeset codesets[] = {
    {"WIN1250", "CP1250"},        {"WIN1251", "CP1251"},      {"WIN1252", "CP1252"},
    {"WIN1253", "CP1253"},        {"WIN1254", "CP1254"},      {"WIN1255", "CP1255"},
    {"WIN1256", "CP1256"},        {"WIN1257", "CP1257"},      {"WIN1258", "CP1258"},
    {"ISO88591", "ISO-8859-1"},   {"ISO88592", "ISO-8859-2"}, {"ISO88593", "ISO-8859-3"},
    {"ISO88594", "ISO-8859-4"},   {"ISO88595", "ISO-8859-5"}, {"ISO88596", "ISO-8859-6"},
    {"ISO88597", "ISO-8859-7"},   {"ISO88598", "ISO-8859-8"}, {"ISO88599", "ISO-8859-9"},
    {"ISO885913", "ISO-8859-13"}, {"LATIN1", "ISO-8859-1"},   {"ANSI", "ISO-8859-1"},
    {"LATIN2", "ISO-8859-2"},     {"LATIN3", "ISO-8859-3"},   {"LATIN4", "ISO-8859-4"},
    {"LATIN5", "ISO-8859-9"},     {"LATIN7", "ISO-8859-13"},  {"DOS437", "CP437"},
    {"DOS737", "CP737"},          {"DOS775", "CP775"},        {"DOS850", "CP850"},
    {"DOS852", "CP852"},          {"DOS857", "CP857"},        {"DOS858", "CP858"},
    {"DOS860", "CP860"},          {"DOS861", "CP861"},        {"DOS862", "CP862"},
    {"DOS863", "CP863"},          {"DOS864", "CP864"},        {"DOS865", "CP865"},
    {"DOS866", "CP866"},          {"DOS869", "CP869"},        {"KOI8R", "KOI8-R"},
    {"KOI8U", "KOI8-U"},          {"TIS620", "TIS-620"},
};

constexpr std::string_view utf8Names[] = {"UTF8", "UNICODEFSS", "UTFFSS", "SQLTEXT", "NONE", ""};

constexpr std::string_view utf8 = "UTF-8";
constexpr std::string_view latin1 = "ISO-8859-1";

/// Length of the UTF-8 sequence that starts `text`, 1 when it is no well-formed one.
std::size_t sequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

/// Sole owner of one iconv conversion.
class Iconv {
public:
    Iconv(std::string_view to, std::string_view from)
        : cd_(iconv_open(std::string(to).c_str(), std::string(from).c_str())) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw Failure("The system cannot convert text between " + std::string(from) + " and " +
                          std::string(to) + ": " + systemErrorText(errno));
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    /// Converts `in`; where a byte sequence cannot be converted, `unconvertible` is appended
    /// instead and `skip` tells how many input bytes it stood for.
    std::string convert(std::string_view in, std::string_view unconvertible,
                        std::size_t (*skip)(std::string_view)) const {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        char buffer[4096];
        while (!in.empty()) {
            char* source = const_cast<char*>(in.data());
            std::size_t sourceLeft = in.size();
            char* target = buffer;
            std::size_t targetLeft = sizeof buffer;
            const std::size_t done = iconv(cd_, &source, &sourceLeft, &target, &targetLeft);
            const int error = errno;
            out.append(buffer, static_cast<std::size_t>(target - buffer));
            in.remove_prefix(in.size() - sourceLeft);
            if (done != static_cast<std::size_t>(-1) || error == E2BIG)
                continue;
            // EILSEQ, or EINVAL for a sequence cut short at the end.
            out += unconvertible;
            in.remove_prefix(skip(in));
        }
        return out;
    }

private:
    iconv_t cd_;
};

std::size_t oneByte(std::string_view) {
    return 1;
}

} // namespace

struct CharacterSetCodec::Converters {
    Converters(std::string_view codeset) : toUtf8(utf8, codeset), fromUtf8(codeset, utf8) {}
    Iconv toUtf8;
    Iconv fromUtf8;
};

std::string codesetOf(std::string_view characterSet) {
    const std::string name = normalized(characterSet);
    for (const std::string_view u : utf8Names)
        if (name == u)
            return std::string(utf8);
    for (const Codeset& c : codesets)
        if (name == c.firebird)
            return std::string(c.iconv);
    return std::string(latin1);
}

CharacterSetCodec::CharacterSetCodec(std::string_view characterSet)
    : codeset_(codesetOf(characterSet)) {
    // UTF-8 needs no conversion; ISO-8859-1 is every byte as the character of its code.
    if (codeset_ != utf8 && codeset_ != latin1)
        converters_ = std::make_unique<Converters>(codeset_);
}

CharacterSetCodec::~CharacterSetCodec() = default;
CharacterSetCodec::CharacterSetCodec(CharacterSetCodec&&) noexcept = default;
CharacterSetCodec& CharacterSetCodec::operator=(CharacterSetCodec&&) noexcept = default;

std::string CharacterSetCodec::encode(std::string_view text) const {
    if (converters_)
        return converters_->fromUtf8.convert(text, "?", sequenceLength);
    return codeset_ == utf8 ? std::string(text) : utf8ToLatin1(text);
}

std::string CharacterSetCodec::decode(std::string_view bytes) const {
    if (converters_)
        return converters_->toUtf8.convert(bytes, "\xEF\xBF\xBD", oneByte);
    return codeset_ == utf8 ? sanitizeUtf8(bytes) : latin1ToUtf8(bytes);
}

} // namespace vessora::db
