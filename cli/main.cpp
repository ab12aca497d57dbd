/*
 * Entry point of vessora-prep. Once HeadlessProgram has started the process, the arguments choose
 * help, the version, a usage error or a run. A run checks that standard output can be written,
 * changes to the requested directory and runs the preparation with database triggers set to fire.
 * Every outcome except a usage error passes through program.finish.
 */
#include "Console.h"
#include "HeadlessProgram.h"
#include "Options.h"
#include "PreparationRun.h"
#include "vessora/Version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using namespace vessora;

int run(const cli::Options& options, cli::HeadlessProgram& program) {
    try {
        // Nothing changes when the log cannot be written at all.
        program.output().check();
    } catch (const std::exception& e) {
        program.reportFailure(e);
        return 1;
    }
    // An empty directory keeps the current one. A failed chdir stops the run with status 1 before
    // anything is changed.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
        cli::printError("vessora-prep: cannot change to directory \"" + options.directory +
                        "\": " + std::strerror(errno));
        return 1;
    }
    return cli::runPreparationProgram("vessora-prep", db::DatabaseTriggers::Fire);
}

} // namespace

int main(int argc, char** argv) {
    cli::HeadlessProgram program(argc, argv, "");
    if (!program.started())
        return 1;
    const cli::Options options = cli::parseArguments(program.arguments());
    switch (options.action) {
    case cli::Action::Help:
        return program.finish(program.print(cli::usageText()));
    case cli::Action::Version:
        return program.finish(
            program.print(std::string("vessora-prep ") + vessora::version + "\n"));
    case cli::Action::Usage:
        std::fprintf(stderr, "vessora-prep: %s\n%s\n", options.error.c_str(),
                     cli::tryHelpLine().c_str());
        return 2;
    case cli::Action::Run:
        break;
    }
    return program.finish(run(options, program));
}
