#include "Console.h"
#include "Options.h"
#include "PreparationRun.h"
#include "Process.h"
#include "StandardOutput.h"
#include "db/Failure.h"
#include "vessora/Version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vessora;

void printError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void printFailure(const std::exception& e) {
    printError(db::displayText(db::innermostMessage(e)));
}

int run(const cli::Options& options, cli::StandardOutput& out) {
    try {
        // Nothing changes when the log cannot be written at all.
        out.check();
    } catch (const std::exception& e) {
        printFailure(e);
        return 1;
    }
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
        printError("vessora-prep: cannot change to directory \"" + options.directory +
                   "\": " + std::strerror(errno));
        return 1;
    }
    return cli::runPreparationProgram("vessora-prep");
}

/// Writes a text the program prints instead of running; 1 when it could not be written.
int print(cli::StandardOutput& out, const std::string& text) {
    try {
        out.write(text);
        return 0;
    } catch (const std::exception& e) {
        printFailure(e);
        return 1;
    }
}

/// Closes standard output at the end; a failure reported there fails the program.
int finish(cli::StandardOutput& out, int status) {
    try {
        out.close();
    } catch (const std::exception& e) {
        printFailure(e);
        return status == 0 ? 1 : status;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const cli::ClosedAtStart closed = cli::startHeadlessProgram();
    if (!closed.reserved)
        return 1; // without a word: standard error may be the descriptor left closed
    cli::StandardOutput out(closed.output);
    cli::setStandardOutput(out);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const cli::Options options = cli::parseArguments(args);
    switch (options.action) {
    case cli::Action::Help:
        return finish(out, print(out, cli::usageText()));
    case cli::Action::Version:
        return finish(out, print(out, std::string("vessora-prep ") + vessora::version + "\n"));
    case cli::Action::Usage:
        std::fprintf(stderr, "vessora-prep: %s\n%s\n", options.error.c_str(),
                     cli::tryHelpLine().c_str());
        return 2;
    case cli::Action::Run:
        break;
    }
    return finish(out, run(options, out));
}
