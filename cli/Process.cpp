/*
 * Prepares a headless process before it opens anything: closed standard descriptors get /dev/null,
 * the locale comes from the environment, SIGPIPE is ignored and the interrupt handlers are
 * installed, in that order, and the closed descriptors are reported.
 */
#include "Process.h"

#include "Interrupt.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vessora::cli {

ClosedAtStart startHeadlessProgram() noexcept {
    const ClosedAtStart closed = reserveStandardDescriptors();
    setLocaleFromEnvironment();
    ignoreBrokenPipe();
    installInterruptHandlers();
    return closed;
}

ClosedAtStart reserveStandardDescriptors() noexcept {
    ClosedAtStart closed;
    bool* const flags[] = {&closed.input, &closed.output, &closed.error};
    for (int fd = 0; fd <= 2; ++fd) {
        // A descriptor counts as closed only when F_GETFD fails with EBADF; any other failure
        // leaves it alone.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        *flags[fd] = true;
        // The lower descriptors are open by now, so the lowest free one is `fd`.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0)
                close(opened);
            // Once one cannot be reserved, the higher descriptors are not checked at all.
            closed.reserved = false;
            return closed;
        }
    }
    return closed;
}

void setLocaleFromEnvironment() noexcept {
    std::setlocale(LC_ALL, "");
}

void ignoreBrokenPipe() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace vessora::cli
