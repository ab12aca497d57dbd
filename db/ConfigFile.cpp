#include "ConfigFile.h"

#include "Failure.h"
#include "TextCodec.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

const std::string tooLarge =
    "File too large: more than " + std::to_string(maxConfigFileBytes / (1024 * 1024)) + " MiB";

/// Why a file with this status is not read, if it is not.
std::optional<std::string> refusalOf(const struct stat& status) {
    if (S_ISDIR(status.st_mode))
        return systemErrorText(EISDIR);
    if (!S_ISREG(status.st_mode))
        return "Not a regular file";
    if (static_cast<std::uintmax_t>(status.st_size) > maxConfigFileBytes)
        return tooLarge;
    return std::nullopt;
}

/// Sole owner of an open file descriptor.
struct OpenFile {
    explicit OpenFile(int descriptor) noexcept : fd(descriptor) {}
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    const int fd;
};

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

    auto fail = [&](const std::string& why) -> std::vector<std::string> {
        throw Failure("Cannot open file \"" + full.string() + "\". " + why);
    };

    // Looked at before it is opened: opening a FIFO or a device may wait or act on it. Looked at
    // again once open, since the name may have been given to another file in between.
    struct stat status {};
    if (::stat(full.c_str(), &status) == 0)
        if (const auto refusal = refusalOf(status))
            return fail(*refusal);
    const OpenFile file(::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0)
        return fail(systemErrorText(errno));
    if (::fstat(file.fd, &status) != 0)
        return fail(systemErrorText(errno));
    if (const auto refusal = refusalOf(status))
        return fail(*refusal);

    // Read to the bound and one byte more, whatever size the file claims: a regular file may
    // still grow, or report no size (those of /proc).
    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    while (content.size() <= maxConfigFileBytes) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(systemErrorText(errno));
        if (n == 0)
            return decodeConfigText(content);
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return fail(tooLarge);
}

} // namespace vessora::db
