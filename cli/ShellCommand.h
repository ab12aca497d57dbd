#pragma once

#include <string>

namespace vessora::cli {

/// Runs the DBA's command line `command` through /bin/sh -c, its output on this program's,
/// and waits for it. Returns its exit status, 128 + the signal that ended it, or -1 when it
/// could not be started.
int runShellCommand(const std::string& command);

} // namespace vessora::cli
