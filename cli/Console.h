#pragma once

#include <string>

namespace vessora::cli {

class StandardOutput;

/// Makes `out` the standard output printLine writes to (the program's main sets it once).
void setStandardOutput(StandardOutput& out);

/// Writes one line to standard output at once, so that a reader sees each line as it is done.
/// Throws db::Failure when it cannot be written (a closed pipe, a full disk).
void printLine(const std::string& line);

/// Writes one message line to standard error.
void printError(const std::string& text);

} // namespace vessora::cli
