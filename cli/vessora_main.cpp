#include "CommandLine.h"
#include "Commands.h"
#include "Console.h"
#include "HeadlessProgram.h"
#include "Interrupt.h"
#include "StandardOutput.h"
#include "db/ClientLibrary.h"
#include "db/Failure.h"
#include "vessora/Version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using namespace vessora;

int runCommand(const cli::Invocation& inv, cli::StandardOutput& out) {
    const std::string program = "vessora " + std::string(inv.command->name);
    try {
        // Nothing changes when the command's lines cannot be written at all.
        out.check();
    } catch (const std::exception& e) {
        cli::printError(program + ": " + db::displayText(db::innermostMessage(e)));
        return 1;
    }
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
        cli::printError(program + ": " + cli::failureText(e));
        return cli::failedExitStatus();
    }
}

} // namespace

int main(int argc, char** argv) {
    cli::HeadlessProgram program(argc, argv, "vessora: ");
    if (!program.started())
        return 1;
    const auto& commands = cli::vessoraCommands();
    const cli::Invocation inv = cli::parseInvocation(commands, program.arguments());
    switch (inv.request) {
    case cli::Request::Help:
        return program.finish(program.print(cli::programUsage(commands)));
    case cli::Request::CommandHelp:
        return program.finish(program.print(cli::commandUsage(*inv.command)));
    case cli::Request::Version:
        return program.finish(program.print(std::string("vessora ") + vessora::version + "\n"));
    case cli::Request::Usage:
        std::fprintf(stderr, "vessora: %s\n%s\n", inv.error.c_str(),
                     cli::tryHelpLine(inv.command).c_str());
        return 2;
    case cli::Request::Run:
        break;
    }
    const int status = program.finish(runCommand(inv, program.output()));
    // The client's own end waits for its threads (some 50 ms), which the exit would otherwise
    // do after the check below, deaf to a signal.
    db::ClientLibrary::shutdownIfLoaded();
    // A signal that came after the command's last boundary, while it wrote its last lines or
    // state: the work is whole, but the caller (a shell loop, a script) is told it was asked to
    // stop, as the shell expects of a program that SIGINT reached.
    if (status == 0 && cli::interruptSignal() != 0) {
        cli::printError("vessora " + std::string(inv.command->name) +
                        ": interrupted after its work was complete; nothing is left undone.");
        return cli::interruptedExitStatus();
    }
    return status;
}
