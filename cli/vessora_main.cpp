#include "CommandLine.h"
#include "Commands.h"
#include "Console.h"
#include "db/Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vessora;

int runCommand(const cli::Invocation& inv) {
    const std::string program = "vessora " + std::string(inv.command->name);
    if (!inv.directory.empty() && chdir(inv.directory.c_str()) != 0) {
        cli::printError(program + ": cannot change to directory \"" + inv.directory +
                        "\": " + std::strerror(errno));
        return 1;
    }
    try {
        const int status = inv.command->run(inv.arguments);
        // 2: the command refused its options' values, with a line saying why.
        if (status == 2)
            cli::printError(cli::tryHelpLine(inv.command));
        return status;
    } catch (const std::exception& e) {
        cli::printError(program + ": " + db::displayText(db::innermostMessage(e)));
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto& commands = cli::vessoraCommands();
    const cli::Invocation inv = cli::parseInvocation(commands, args);
    switch (inv.request) {
    case cli::Request::Help:
        std::fputs(cli::programUsage(commands).c_str(), stdout);
        return 0;
    case cli::Request::CommandHelp:
        std::fputs(cli::commandUsage(*inv.command).c_str(), stdout);
        return 0;
    case cli::Request::Version:
        std::printf("vessora %s\n", VESSORA_VERSION);
        return 0;
    case cli::Request::Usage:
        std::fprintf(stderr, "vessora: %s\n%s\n", inv.error.c_str(),
                     cli::tryHelpLine(inv.command).c_str());
        return 2;
    case cli::Request::Run:
        break;
    }
    return runCommand(inv);
}
