/*
 * Reads the command line of vessora-prep, which takes options only: help and version, one working
 * directory given as -C or --directory, and "--" to end the options. readDirectoryOption
 * recognises the directory spellings and may advance the shared index past a separate value;
 * takeDirectory then checks that value and that the option came only once. Any problem turns the
 * result into a usage error carrying its reason.
 */
#include "Options.h"

#include <filesystem>
#include <system_error>

namespace vessora::cli {

// In the separate form the next argument is taken as the value by advancing `i`. As the last
// argument it leaves no value, which takeDirectory refuses.
std::optional<DirectoryOption> readDirectoryOption(const std::vector<std::string>& args,
                                                   std::size_t& i) {
    const std::string& a = args[i];
    if (a == "-C" || a == "--directory") {
        DirectoryOption option{a, std::nullopt};
        if (i + 1 < args.size())
            option.value = args[++i];
        return option;
    }
    // "--directory=" is 12 characters, so "--directory=/tmp" gives "/tmp", and a bare
    // "--directory=" gives an empty value, refused later.
    if (a.rfind("--directory=", 0) == 0)
        return DirectoryOption{"--directory", a.substr(12)};
    // Tested after the exact "-C", so "-Cdir" gives "dir".
    if (a.rfind("-C", 0) == 0)
        return DirectoryOption{"-C", a.substr(2)};
    return std::nullopt;
}

std::optional<std::string> takeDirectory(std::string& directory, const DirectoryOption& option) {
    if (!option.value || option.value->empty())
        return "option " + option.name + " needs a directory";
    // A non-empty directory means one was taken already. This holds because an empty value is
    // never accepted.
    if (!directory.empty())
        return "option " + option.name + " given twice (-C and --directory are the same option)";
    directory = *option.value;
    return std::nullopt;
}

Options parseArguments(const std::vector<std::string>& args) {
    Options o;
    auto refuse = [&](std::string why) {
        o.action = Action::Usage;
        o.error = std::move(why);
        return o;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Once "--" is seen, every later argument is refused, even one starting with '-'. A lone
        // "-" is refused too.
        if (optionsEnded || a.size() < 2 || a[0] != '-')
            return refuse("unexpected argument: " + a + " (vessora-prep takes none)");
        if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            o.action = Action::Help;
            return o;
        } else if (a == "--version") {
            o.action = Action::Version;
            return o;
        } else if (const auto option = readDirectoryOption(args, i)) {
            if (auto why = takeDirectory(o.directory, *option))
                return refuse(std::move(*why));
        } else {
            return refuse("unknown option: " + a);
        }
    }
    return o;
}

std::string usageText() {
    return "Usage: vessora-prep [-C DIR | --directory=DIR] [--]\n"
           "       vessora-prep -h | --help | --version\n"
           "Prepares the destination database of Connection_Destino.conf to receive data\n"
           "from the database of Connection_Origem.conf: sets inactive its indexes that back\n"
           "no key constraint and its table triggers, and lists its user tables.\n"
           "Every statement is printed as it is done.\n"
           "\n"
           "  -C DIR, -CDIR, --directory=DIR, --directory DIR\n"
           "                 run in DIR instead of the current directory\n"
           "  --             end of the options\n"
           "  -h, --help     show this text\n"
           "  --version      show the version\n"
           "\n"
           "Both files are read from the working directory; commented examples of them are\n"
           "in " +
           exampleFolder() +
           ".\n"
           "A Database path without a Server opens the file through Firebird's embedded\n"
           "engine, which needs a lock folder it may write: as a normal user, set\n"
           "FIREBIRD_LOCK to a folder of your own.\n"
           "\n"
           "Exit status: 0 done, 1 failed (the reason on standard error), 2 bad arguments.\n";
}

std::string tryHelpLine() {
    return "Try 'vessora-prep --help'.";
}

// Looks for the examples relative to the running executable through /proc/self/exe, and keeps that
// folder only when the example file is there. Any error is reported through `ec` rather than
// thrown, and falls back to the built-in folder.
std::string exampleFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed =
            (self.parent_path() / VESSORA_EXAMPLES_FROM_BIN).lexically_normal();
        if (std::filesystem::is_regular_file(installed / "Connection_Destino.conf.example", ec))
            return installed.string();
    }
    return VESSORA_EXAMPLES_DIR;
}

} // namespace vessora::cli
