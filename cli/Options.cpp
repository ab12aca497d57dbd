#include "Options.h"

namespace vessora::cli {

Options parseArguments(const std::vector<std::string>& args) {
    Options o;
    auto refuse = [&](std::string why) {
        o.action = Action::Usage;
        o.error = std::move(why);
        return o;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.action = Action::Help;
            return o;
        }
        if (a == "--version") {
            o.action = Action::Version;
            return o;
        }
        if (a == "-C") {
            if (i + 1 >= args.size())
                return refuse("option -C needs a directory");
            if (!o.directory.empty())
                return refuse("option -C given twice");
            o.directory = args[++i];
            if (o.directory.empty())
                return refuse("option -C needs a directory");
        } else {
            return refuse("unknown argument: " + a);
        }
    }
    return o;
}

std::string usageText() {
    return "Usage: vessora-prep [-C DIR]\n"
           "Prepares the destination database of Connection_Destino.conf to receive data\n"
           "from the database of Connection_Origem.conf: sets inactive its indexes that back\n"
           "no key constraint and its table triggers, and lists its user tables.\n"
           "Every statement is printed as it is done.\n"
           "\n"
           "  -C DIR     run in DIR instead of the current directory\n"
           "  --help     show this text\n"
           "  --version  show the version\n"
           "\n"
           "Exit status: 0 done, 1 failed (the reason on standard error), 2 bad arguments.\n";
}

} // namespace vessora::cli
