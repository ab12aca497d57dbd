#pragma once

#include "CommandLine.h"

#include <vector>

namespace vessora::cli {

/// The commands of `vessora`, in the order of the usage.
const std::vector<CommandSpec>& vessoraCommands();

/// The commands; each runs in the working folder and returns the exit status.
int runPlan(const CommandArguments& arguments);
int runPrepare(const CommandArguments& arguments);
int runRestore(const CommandArguments& arguments);
int runCopy(const CommandArguments& arguments);
int runVerify(const CommandArguments& arguments);
int runMigrate(const CommandArguments& arguments);

} // namespace vessora::cli
