#pragma once

namespace vessora::cli {

/// Which of the standard descriptors were closed when the program started.
struct ClosedAtStart {
    bool input = false;
    bool output = false;
    bool error = false;
    /// False when a closed one could not be reserved (no /dev/null to open): the program must
    /// end at once, since a file or socket it opened could take that descriptor's place.
    bool reserved = true;
};

/// What every headless program does first, before it opens any file or socket, in this order:
/// reserveStandardDescriptors(), setLocaleFromEnvironment(), ignoreBrokenPipe() and
/// installInterruptHandlers() (Interrupt.h). Returns which descriptors were closed.
ClosedAtStart startHeadlessProgram() noexcept;

/// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed. Without this, the next
/// file or socket opened takes the lowest free descriptor, and a closed standard output would
/// send the log into a database connection.
ClosedAtStart reserveStandardDescriptors() noexcept;

/// Sets the process locale from the environment (LANG and LC_*), as the window's toolkit does.
/// The client library converts database paths with it: in the "C" locale, a path with letters
/// outside ASCII cannot be sent.
void setLocaleFromEnvironment() noexcept;

/// A write to a pipe whose reader is gone then fails with EPIPE, which the program reports,
/// instead of killing it without a word in the middle of a batch.
void ignoreBrokenPipe() noexcept;

} // namespace vessora::cli
