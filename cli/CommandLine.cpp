/*
 * Parses the command line in two stages: parseInvocation reads the program's own options (help,
 * version, the directory) up to the command word and resolves one- or two-word command names
 * against the table, then parseCommandOptions fills the CommandArguments map from the command's
 * options. Every refusal is Request::Usage with its reason in error. The rest builds the usage
 * texts from the same CommandSpec table and turns --jobs and --tables into values, saying on
 * standard error why when it refuses them.
 */
#include "CommandLine.h"

#include "Console.h"
#include "Options.h"
#include "catalogue/TableSelection.h"

#include <algorithm>
#include <charconv>
#include <thread>

namespace vessora::cli {
namespace {

const OptionSpec* findOption(const CommandSpec& command, std::string_view name) {
    for (const OptionSpec& o : command.options)
        if (o.name == name)
            return &o;
    return nullptr;
}

const CommandSpec* findCommand(const std::vector<CommandSpec>& commands, std::string_view name) {
    for (const CommandSpec& c : commands)
        if (c.name == name)
            return &c;
    return nullptr;
}

/// Reads the command's options from `args[i]` on; "--" ends them, and the commands take no
/// operands.
void parseCommandOptions(const std::vector<std::string>& args, std::size_t i, Invocation& inv) {
    for (; i < args.size(); ++i) {
        std::string a = args[i];
        // "--" is accepted only as the last argument: anything after it is refused, since commands
        // take no operands.
        if (a == "--") {
            if (i + 1 < args.size()) {
                inv.request = Request::Usage;
                inv.error = "unexpected argument for " + std::string(inv.command->name) + ": " +
                            args[i + 1];
                return;
            }
            break;
        }
        // Returns at once, so the arguments after the help option are never checked.
        if (a == "--help" || a == "-h") {
            inv.request = Request::CommandHelp;
            return;
        }
        std::optional<std::string> inlineValue;
        // Only arguments that begin with "--" split at their first "=": "--jobs=4" becomes
        // "--jobs" with inline value "4", and "--restore-file=a=b" keeps "a=b".
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = a.substr(eq + 1);
            a.resize(eq);
        }
        // A single-dash argument such as "-j" finds no spec and is refused as unknown.
        const OptionSpec* spec = a.rfind("--", 0) == 0
                                     ? findOption(*inv.command, std::string_view(a).substr(2))
                                     : nullptr;
        if (!spec) {
            inv.request = Request::Usage;
            inv.error = "unknown argument for " + std::string(inv.command->name) + ": " + a;
            return;
        }
        const std::string name(spec->name);
        // Each option may appear once; the map's key is the name without "--".
        if (inv.arguments.has(name)) {
            inv.request = Request::Usage;
            inv.error = "option --" + name + " given twice";
            return;
        }
        std::string value;
        if (!spec->value.empty()) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like: "--jobs --truncate" gives
                // jobs the value "--truncate", which is left to that option's own check.
                value = args[++i];
            } else {
                inv.request = Request::Usage;
                inv.error =
                    "option --" + name + " needs a value (" + std::string(spec->value) + ")";
                return;
            }
        } else if (inlineValue) {
            inv.request = Request::Usage;
            inv.error = "option --" + name + " takes no value";
            return;
        }
        inv.arguments.given.emplace(name, std::move(value));
    }
    // Reached only when every argument was read or a final "--" ended them.
    inv.request = Request::Run;
}

} // namespace

// The std::less<> comparator of `given` lets find take the string_view without building a string;
// the value comes back as a copy.
std::optional<std::string> CommandArguments::value(std::string_view name) const {
    const auto found = given.find(name);
    if (found == given.end())
        return std::nullopt;
    return found->second;
}

Invocation parseInvocation(const std::vector<CommandSpec>& commands,
                           const std::vector<std::string>& args) {
    Invocation inv;
    // Each refusal sets Usage and the reason, then returns a copy of inv as it stands.
    auto refuse = [&](std::string why) {
        inv.request = Request::Usage;
        inv.error = std::move(why);
        return inv;
    };
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--help" || a == "-h") {
            inv.request = Request::Help;
            return inv;
        }
        if (a == "--version") {
            inv.request = Request::Version;
            return inv;
        }
        // A directory option goes to takeDirectory, which returns a reason only when it refuses
        // it; the loop then goes on with the next argument.
        if (const auto option = readDirectoryOption(args, i)) {
            if (auto why = takeDirectory(inv.directory, *option))
                return refuse(std::move(*why));
            continue;
        }
        // Any other dash argument before the command is unknown; the first argument without a dash
        // is the command word.
        if (a.rfind("-", 0) == 0)
            return refuse("unknown option: " + a);
        break;
    }
    // Also reached when "--" was the last argument.
    if (i >= args.size())
        return refuse("no command given");
    inv.command = findCommand(commands, args[i]);
    // A command of two words ("capture remove"): the first alone names none.
    if (!inv.command && i + 1 < args.size())
        if ((inv.command = findCommand(commands, args[i] + " " + args[i + 1])))
            ++i;
    // A first word that only begins a command's name is told apart from an unknown word: "capture"
    // alone gives "incomplete command: capture (capture remove?)".
    if (!inv.command) {
        for (const CommandSpec& c : commands)
            if (c.name.rfind(args[i] + " ", 0) == 0)
                return refuse("incomplete command: " + args[i] + " (" + std::string(c.name) + "?)");
        return refuse("unknown command: " + args[i]);
    }
    // The options start after the last word of the command, whether the name took one word or two.
    parseCommandOptions(args, i + 1, inv);
    return inv;
}

std::string programUsage(const std::vector<CommandSpec>& commands) {
    std::string text = "Usage: vessora [-C DIR | --directory=DIR] [--] COMMAND [OPTIONS]\n"
                       "       vessora -h | --help | --version | COMMAND --help\n"
                       "Moves an application's data from the database of Connection_Origem.conf\n"
                       "into the database of Connection_Destino.conf, whose metadata exists.\n"
                       "\nCommands:\n";
    // Names are padded to the longest plus two blanks: with "capture remove" at 14 characters,
    // "plan" gets 12 blanks before its summary.
    std::size_t width = 0;
    for (const CommandSpec& c : commands)
        width = std::max(width, c.name.size());
    for (const CommandSpec& c : commands)
        text += "  " + std::string(c.name) + std::string(width - c.name.size() + 2, ' ') +
                std::string(c.summary) + "\n";
    text += "\n  -C DIR, -CDIR, --directory=DIR, --directory DIR\n"
            "                 run in DIR instead of the current directory\n"
            "  --             end of the options before the command\n"
            "  -h, --help     show this text; COMMAND --help shows the command's options\n"
            "  --version      show the version\n"
            "\nExit status: 0 done, 1 failed (the reason on standard error), 2 bad arguments,\n"
            "3 verify found differences, 130 or 143 stopped by SIGINT or SIGTERM.\n";
    return text;
}

std::string commandUsage(const CommandSpec& command) {
    // Hidden options are left out of both the synopsis and the table; shown and left keep the same
    // order, so left[i] describes shown[i].
    std::vector<const OptionSpec*> shown;
    for (const OptionSpec& o : command.options)
        if (!o.hidden)
            shown.push_back(&o);
    std::string text = "Usage: vessora [-C DIR] " + std::string(command.name);
    for (const OptionSpec* o : shown)
        text += " [--" + std::string(o->name) +
                (o->value.empty() ? "" : " " + std::string(o->value)) + "]";
    text += "\n" + std::string(command.summary) + "\n";
    std::vector<std::string> left;
    std::size_t width = 0;
    for (const OptionSpec* o : shown) {
        left.push_back("--" + std::string(o->name) +
                       (o->value.empty() ? "" : " " + std::string(o->value)));
        width = std::max(width, left.back().size());
    }
    // The blank line before the table is printed only when some option is shown.
    if (!left.empty())
        text += "\n";
    for (std::size_t i = 0; i < left.size(); ++i)
        text += "  " + left[i] + std::string(width - left[i].size() + 2, ' ') +
                std::string(shown[i]->help) + "\n";
    if (!command.notes.empty())
        text += "\n" + std::string(command.notes);
    return text;
}

std::string tryHelpLine(const CommandSpec* command) {
    return command ? "Try 'vessora " + std::string(command->name) + " --help'."
                   : std::string("Try 'vessora --help'.");
}

std::optional<unsigned> parseJobs(std::string_view text) {
    // For an unsigned value from_chars accepts only digits, so "+4", "-1", "" and "4x" fail, and
    // so do 0 and 65 by the range test, as does a number too large for unsigned.
    unsigned n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > 64)
        return std::nullopt;
    return n;
}

unsigned defaultJobs(JobsFor command, unsigned processors) {
    // hardware_concurrency may report 0 when it cannot tell, and the clamp makes that one core. On
    // 8 cores a copy gets 4, a restore 2 and a verify 8; on 1 core they get 2, 1 and 1.
    processors = std::clamp(processors, 1u, 64u);
    switch (command) {
    case JobsFor::Copy:
        return std::max(2u, processors / 2);
    case JobsFor::Restore:
        return std::min(2u, processors);
    case JobsFor::Verify:
        break;
    }
    return processors;
}

std::optional<unsigned> jobsArgument(const CommandArguments& arguments, std::string_view name,
                                     JobsFor command) {
    // Only --jobs is read, whatever the command; `name` serves only the message.
    const auto given = arguments.value("jobs");
    if (!given)
        return defaultJobs(command, std::thread::hardware_concurrency());
    const auto n = parseJobs(*given);
    if (!n)
        printError(std::string(name) + ": --jobs needs a whole number from 1 to 64, not \"" +
                   *given + "\"");
    // When parseJobs refused the value this is empty, after the message, so the caller sees the
    // refusal.
    return n;
}

std::optional<std::vector<std::string>> tablesArgument(const CommandArguments& arguments,
                                                       std::string_view name) {
    const auto given = arguments.value("tables");
    // Without --tables the list is empty, which the header reads as every table; an empty optional
    // is kept for a list that names none.
    if (!given)
        return std::vector<std::string>{};
    std::vector<std::string> names = catalogue::tableNames(*given);
    if (names.empty()) {
        printError(std::string(name) + ": --tables needs one table name or more, not \"" + *given +
                   "\"");
        return std::nullopt;
    }
    return names;
}

} // namespace vessora::cli
