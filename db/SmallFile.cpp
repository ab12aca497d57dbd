/*
 * Reads a whole file of bounded size into memory with POSIX calls. Every refusal or system error
 * becomes a Failure whose text names the file for the user.
 */
#include "SmallFile.h"

#include "Failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vessora::db {
namespace {

[[noreturn]] void cannot(const char* action, const std::string& what,
                         const std::filesystem::path& file, const std::string& why) {
    throw Failure(std::string("Cannot ") + action + " " + what + " \"" + file.string() +
                  "\": " + why);
}

std::string systemText(int error) {
    char buffer[256];
    // This is the variant that returns the message pointer, which may point into buffer or to
    // static text; the string copies the text before buffer goes out of scope.
    return strerror_r(error, buffer, sizeof buffer);
}

/// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

} // namespace

std::optional<std::string> readSmallFile(const std::filesystem::path& file,
                                         const std::string& what) {
    // O_NONBLOCK: a FIFO in the file's place must not hold the program at open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        cannot("open", what, file, systemText(errno));
    }
    const Descriptor closing{fd};
    // fstat on the descriptor checks the file actually opened, not whatever the path names by
    // then.
    struct stat st {};
    if (fstat(fd, &st) != 0)
        cannot("open", what, file, systemText(errno));
    if (!S_ISREG(st.st_mode))
        cannot("open", what, file, "it is not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > maxSmallFileBytes)
        cannot("open", what, file, "it is larger than 64 MiB");
    // The buffer is sized from fstat. A file that shrinks meanwhile stops at end of file (n == 0)
    // and the string is cut to what arrived; a file that grows is read only up to the size seen.
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            cannot("read", what, file, systemText(errno));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

} // namespace vessora::db
