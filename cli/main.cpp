#include "Options.h"
#include "db/DataModule.h"
#include "db/Failure.h"
#include "prep/Preparation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vessora;

void printLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

int run(const cli::Options& options) {
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
        printError("vessora-prep: cannot change to directory \"" + options.directory +
                   "\": " + std::strerror(errno));
        return 1;
    }
    bool teardownFailed = false;
    int status = 0;
    {
        db::DataModule module;
        module.setErrorReporter([&](const std::string& message) {
            teardownFailed = true;
            printError("vessora-prep: " + db::displayText(message));
        });
        try {
            prep::runPreparation(module, printLine, [] {});
        } catch (const std::exception& e) {
            printError(db::displayText(db::innermostMessage(e)));
            status = 1;
        }
        // Leaving the block closes both connections, committing what a failure left active.
    }
    return teardownFailed ? 1 : status;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const cli::Options options = cli::parseArguments(args);
    switch (options.action) {
    case cli::Action::Help:
        std::fputs(cli::usageText().c_str(), stdout);
        return 0;
    case cli::Action::Version:
        std::printf("vessora-prep %s\n", VESSORA_VERSION);
        return 0;
    case cli::Action::Usage:
        std::fprintf(stderr, "vessora-prep: %s\n%s\n", options.error.c_str(),
                     cli::tryHelpLine().c_str());
        return 2;
    case cli::Action::Run:
        break;
    }
    return run(options);
}
