#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vessora::cli {

/// What the command line asks for.
enum class Action { Run, Help, Version, Usage };

struct Options {
    Action action = Action::Run;
    /// The working directory of the run (-C DIR); empty: the current one.
    std::string directory;
    /// Why the arguments were refused (Action::Usage).
    std::string error;
};

/// Parses the arguments after the program name.
Options parseArguments(const std::vector<std::string>& args);

/// The usage text, for --help and after a refused command line.
std::string usageText();

} // namespace vessora::cli
