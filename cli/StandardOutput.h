#pragma once

#include <string_view>

namespace vessora::cli {

/// The program's standard output (descriptor 1), written at once and checked: the log is the
/// program's report, so losing it is a failure of the run like any other. Every failure is
/// db::Failure `Cannot write to standard output. <system text>`; after one, nothing more is
/// written. Needs SIGPIPE ignored (Process.h), or a reader gone would kill the program instead.
class StandardOutput {
public:
    /// `closedAtStart`: descriptor 1 was closed when the program started and now holds
    /// /dev/null (reserveStandardDescriptors): every use fails as a closed descriptor does.
    explicit StandardOutput(bool closedAtStart = false) noexcept;
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    /// Throws when the output cannot be written at all (closed at start, or failed before).
    /// Called before a run changes anything.
    void check() const;

    /// Writes all of `text`, waiting while a pipe is full.
    void write(std::string_view text);
    /// Writes `line` and a line break.
    void writeLine(std::string_view line);

    /// Closes descriptor 1, which reports a write the system could not complete earlier (on a
    /// network file system, among others). Does nothing once closed or failed.
    void close();

    /// Whether a write or the close has failed (its failure was thrown then).
    bool failed() const { return error_ != 0; }

private:
    [[noreturn]] void fail(int error);

    int error_ = 0;
    bool closed_ = false;
};

} // namespace vessora::cli
