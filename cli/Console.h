#pragma once

#include <string>

namespace vessora::cli {

/// Writes one line to standard output and flushes it, so that a reader sees each line as it is
/// done. Throws db::Failure when the line cannot be written (a closed pipe, a full disk).
void printLine(const std::string& line);

/// Writes one message line to standard error.
void printError(const std::string& text);

} // namespace vessora::cli
