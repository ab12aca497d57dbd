#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessora::cli {

/// One option a command accepts: "--name" alone, or "--name VALUE" when `value` is set.
struct OptionSpec {
    std::string_view name;
    /// What the value stands for in the usage ("FILE", "N"); empty for an option without one.
    std::string_view value;
    std::string_view help;
    /// Accepted but left out of the usage: a switch for the tests and benchmarks, not for
    /// users.
    bool hidden = false;
};

struct CommandArguments;

/// One command of `vessora`: its name, what it does, its options and how it runs.
struct CommandSpec {
    std::string_view name;
    std::string_view summary;
    std::vector<OptionSpec> options;
    /// Runs the command in the working folder; returns the exit status.
    std::function<int(const CommandArguments&)> run;
    /// Said after the options in the command's usage; empty for none.
    std::string_view notes = {};
};

/// The options given to a command, each once: name (without "--") to value ("" for an option
/// without one).
struct CommandArguments {
    std::map<std::string, std::string, std::less<>> given;

    bool has(std::string_view name) const { return given.find(name) != given.end(); }
    std::optional<std::string> value(std::string_view name) const;
};

/// What the command line asks for.
enum class Request { Run, Help, CommandHelp, Version, Usage };

struct Invocation {
    Request request = Request::Usage;
    /// -C DIR; empty: the current folder.
    std::string directory;
    const CommandSpec* command = nullptr;
    CommandArguments arguments;
    /// Why the command line was refused (Request::Usage).
    std::string error;
};

/// Parses `vessora [-C DIR] COMMAND [OPTIONS]`, `--help`, `--version` and `COMMAND --help`
/// against `commands`. The directory may also be given as -CDIR, --directory=DIR or
/// --directory DIR; "--" ends the program's options (the next argument is the command) and,
/// after the command, the command's (nothing may follow it there).
Invocation parseInvocation(const std::vector<CommandSpec>& commands,
                           const std::vector<std::string>& args);

/// The program's usage: every command with its summary.
std::string programUsage(const std::vector<CommandSpec>& commands);
/// One command's usage: its options.
std::string commandUsage(const CommandSpec& command);
/// The line after a refused command line's reason, pointing at the program's --help, or at
/// the command's when `command` is given.
std::string tryHelpLine(const CommandSpec* command);

/// The value of a --jobs option: a whole number from 1 to 64; nothing when it is not one.
std::optional<unsigned> parseJobs(std::string_view text);

/// Which command's jobs a default is for: their work loads the servers differently.
enum class JobsFor { Copy, Restore, Verify };

/// The jobs a command runs when no --jobs is given, on a machine of `processors` cores.
/// A copy job keeps two server threads (reading the origin, writing the destination) and two
/// of the program's own busy, so half the cores, at least 2; more only contend in the server
/// (measured: 4 jobs on 8 cores copy faster than 8, with 40 % less server CPU). Index builds
/// of several attachments contend inside the server as well: 2 build as fast as 4 or 8 with
/// far less server CPU. A verify's work is mostly the program's own digests: one a core.
unsigned defaultJobs(JobsFor command, unsigned processors);

/// The jobs that `arguments` ask for: their --jobs, else `command`'s default on this machine.
/// Nothing when --jobs is no whole number from 1 to 64, after saying so on standard error for
/// `name` ("vessora copy"); the command then ends with usage status 2.
std::optional<unsigned> jobsArgument(const CommandArguments& arguments, std::string_view name,
                                     JobsFor command);

/// The tables that `arguments` ask for: those their --tables list names (catalogue::
/// tableNames()), or none, meaning every table, when no --tables is given. Nothing when the list
/// names no table (empty, as from an empty shell variable, or only commas and blanks), after
/// saying so on standard error for `name`: read as every table it would turn a copy of a few
/// into a copy of them all. The command then ends with usage status 2.
std::optional<std::vector<std::string>> tablesArgument(const CommandArguments& arguments,
                                                       std::string_view name);

} // namespace vessora::cli
