#pragma once

#include "Process.h"
#include "StandardOutput.h"

#include <exception>
#include <string>
#include <vector>

namespace vessora::cli {

/// What the main of each headless program does around its work: the start of
/// startHeadlessProgram() (Process.h), its standard output made the one printLine writes to,
/// the texts it prints instead of running, and the close of that output at the end.
class HeadlessProgram {
public:
    /// Starts the program. `failurePrefix` opens every line reporting a failure of standard
    /// output ("vessora: "; empty for none).
    HeadlessProgram(int argc, char** argv, std::string failurePrefix);
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    /// False when a closed standard descriptor could not be reserved: main must return 1 at
    /// once, without a word, since standard error may be the descriptor left closed.
    bool started() const { return started_; }
    /// The arguments after the program's name.
    const std::vector<std::string>& arguments() const { return arguments_; }
    StandardOutput& output() { return output_; }

    /// Writes a text the program prints instead of running: 0, or 1 when it could not be
    /// written (reported on standard error).
    int print(const std::string& text);
    /// Closes standard output and returns `status`; a failure reported there is written to
    /// standard error and fails the program (1 for a status of 0).
    int finish(int status);
    /// Writes the innermost message of `e` to standard error after the prefix.
    void reportFailure(const std::exception& e) const;

private:
    HeadlessProgram(ClosedAtStart closed, int argc, char** argv, std::string failurePrefix);

    bool started_;
    StandardOutput output_;
    std::vector<std::string> arguments_;
    std::string failurePrefix_;
};

} // namespace vessora::cli
