/*
 * Replaces a file by creating a hidden temporary with mkstemp in the target's folder, writing all
 * the text, flushing and closing it, then renaming it over the target and flushing the folder. A
 * scope guard closes the descriptor and unlinks the temporary on every path that throws before the
 * rename succeeds. Each failing step throws a Failure built from the caller's description, the
 * file and errno.
 */
#include "AtomicFile.h"

#include "Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vessora::db {
namespace {

[[noreturn]] void cannot(const std::string& what, const std::filesystem::path& file, int error) {
    throw Failure("Cannot write " + what + " \"" + file.string() + "\": " + std::strerror(error));
}

// Loops because write may accept fewer bytes than asked; an interrupted call is retried, and a
// write of zero bytes, which sets no errno, is reported as ENOSPC.
void writeAll(int fd, std::string_view text, const std::string& what,
              const std::filesystem::path& file) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            cannot(what, file, n < 0 ? errno : ENOSPC);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

void writeFileAtomically(const std::filesystem::path& file, std::string_view text,
                         const std::string& what) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // The leading dot hides the temporary, and keeping it in the target's folder keeps the rename
    // within one file system; mkstemp replaces the six X's in place, so the string must be
    // writable.
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        cannot(what, file, errno);
    bool renamed = false;
    // Holds references to the path and the flag so it sees their later values; fd is set to -1
    // after the explicit close so the descriptor is never closed twice.
    struct Cleanup {
        int fd;
        const std::string& path;
        const bool& renamed;
        ~Cleanup() {
            if (fd >= 0)
                ::close(fd);
            if (!renamed)
                ::unlink(path.c_str());
        }
    } cleanup{fd, temporary, renamed};
    // mkstemp creates the file readable only by its owner; this gives the replacement the usual
    // owner-write, all-read mode.
    fchmod(fd, 0644);
    writeAll(fd, text, what, file);
    if (fsync(fd) != 0)
        cannot(what, file, errno);
    // The close is checked because some file systems report write errors only when the file is
    // closed.
    const int closed = ::close(cleanup.fd);
    cleanup.fd = -1;
    if (closed != 0)
        cannot(what, file, errno);
    if (std::rename(temporary.c_str(), file.c_str()) != 0)
        cannot(what, file, errno);
    renamed = true;
    // The rename itself reaches the disk only when the folder is flushed.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
}

} // namespace vessora::db
