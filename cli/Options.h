#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vessora::cli {

/// What the command line asks for.
enum class Action { Run, Help, Version, Usage };

struct Options {
    Action action = Action::Run;
    /// The working directory of the run (-C DIR, --directory=DIR); empty: the current one.
    std::string directory;
    /// Why the arguments were refused (Action::Usage), naming the argument.
    std::string error;
};

/// The working-directory option at `args[i]`, as vessora-prep and vessora both take it: -C DIR,
/// -CDIR, --directory=DIR or --directory DIR.
struct DirectoryOption {
    /// "-C" or "--directory", as given.
    std::string name;
    /// Nothing when the value is missing (the option is the last argument).
    std::optional<std::string> value;
};

/// Reads the directory option at `args[i]`, moving `i` onto its value's argument when that is
/// separate; nothing (and `i` unchanged) when `args[i]` is no such option.
std::optional<DirectoryOption> readDirectoryOption(const std::vector<std::string>& args,
                                                   std::size_t& i);

/// Stores `option`'s value in `directory`; returns why it is refused instead: no value, an
/// empty one, or a directory given already.
std::optional<std::string> takeDirectory(std::string& directory, const DirectoryOption& option);

/// Parses the arguments after the program name: -C DIR, -CDIR, --directory=DIR and
/// --directory DIR (once), "--" ending the options, -h or --help, --version. The program takes
/// no operands: anything else, after "--" as well, is refused.
Options parseArguments(const std::vector<std::string>& args);

/// The usage text, for --help. It names the folder where the example configuration files are
/// (see exampleFolder).
std::string usageText();

/// The line after a refused command line's reason, pointing at --help.
std::string tryHelpLine();

/// Where the example configuration files are installed: the documentation folder of the
/// installation the running program belongs to (PREFIX/share/doc/vessora-firebird beside
/// PREFIX/bin, found from the program's own path), or, for a program that is not installed,
/// the folder that its build installs them into.
std::string exampleFolder();

} // namespace vessora::cli
