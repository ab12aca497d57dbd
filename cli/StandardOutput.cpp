/*
 * Writes to descriptor 1 directly and keeps the first error in error_. Once it is set, check and
 * write throw, so nothing more reaches the output. write loops over partial writes, retries
 * interrupted ones and waits with poll when the output is non-blocking. close marks the descriptor
 * closed before closing it, so it is released once.
 */
#include "StandardOutput.h"

#include "db/Failure.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace vessora::cli {
namespace {

constexpr int descriptor = 1;

db::Failure writeFailure(int error) {
    return db::Failure("Cannot write to standard output. " + db::systemErrorText(error));
}

} // namespace

// A descriptor closed at start is an EBADF failure from the first call, which also makes close do
// nothing.
StandardOutput::StandardOutput(bool closedAtStart) noexcept : error_(closedAtStart ? EBADF : 0) {}

void StandardOutput::check() const {
    if (error_ != 0)
        throw writeFailure(error_);
    if (closed_)
        throw writeFailure(EBADF);
}

void StandardOutput::write(std::string_view text) {
    check();
    while (!text.empty()) {
        const ssize_t n = ::write(descriptor, text.data(), text.size());
        if (n >= 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // An output left non-blocking by whoever started the program: wait until it takes
            // more.
            pollfd ready{descriptor, POLLOUT, 0};
            // A poll that fails with anything but EINTR falls through to fail with that error.
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        fail(errno);
    }
}

void StandardOutput::writeLine(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text += '\n';
    write(text);
}

void StandardOutput::close() {
    if (closed_ || error_ != 0)
        return;
    closed_ = true;
    // The descriptor is released even when close reports an error: never closed twice.
    if (::close(descriptor) != 0 && errno != EINTR)
        fail(errno);
}

void StandardOutput::fail(int error) {
    error_ = error;
    throw writeFailure(error);
}

} // namespace vessora::cli
