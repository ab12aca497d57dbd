#include "ConfigFile.h"

#include "Failure.h"
#include "TextCodec.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace vessora::db {
namespace {

/// The file's text as UTF-8, by its byte-order mark; without one, as UTF-8 (see the header).
std::string decodeBytes(std::string_view bytes) {
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xEF\xBB\xBF"))
        return sanitizeUtf8(bytes.substr(3));
    if (starts("\xFF\xFE"))
        return utf16ToUtf8(bytes.substr(2), false);
    if (starts("\xFE\xFF"))
        return utf16ToUtf8(bytes.substr(2), true);
    return sanitizeUtf8(bytes);
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

/// The system's text for an error, without trailing blanks, control characters and periods.
std::string systemText(int error) {
    std::string text = std::generic_category().message(error);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
        text.pop_back();
    return text;
}

} // namespace

std::vector<std::string> decodeConfigText(std::string_view bytes) {
    std::string text = decodeBytes(bytes);
    if (auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return splitLines(text);
}

std::vector<std::string> readConfigFile(const std::filesystem::path& name) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(name, ec);
    if (ec)
        full = name;
    full = full.lexically_normal();

    auto fail = [&](int error) -> std::vector<std::string> {
        throw Failure("Cannot open file \"" + full.string() + "\". " + systemText(error));
    };

    if (std::filesystem::is_directory(full, ec))
        return fail(EISDIR);
    errno = 0;
    std::ifstream in(full, std::ios::binary);
    if (!in)
        return fail(errno != 0 ? errno : ENOENT);
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return fail(errno != 0 ? errno : EIO);
    return decodeConfigText(content.str());
}

} // namespace vessora::db
