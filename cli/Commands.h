#pragma once

#include "CommandLine.h"

#include <vector>

namespace vessora::cli {

/// The commands of `vessora`, in the order of the usage.
const std::vector<CommandSpec>& vessoraCommands();

/// An argument no command line can give (options are checked against each command's table):
/// the command a failed step is to be run again with, when a step runs inside another
/// command ("vessora migrate"); without it, the step's own command.
inline constexpr const char* resumeWithArgument = " resume-with";

/// The commands; each runs in the working folder and returns the exit status.
int runPlan(const CommandArguments& arguments);
int runPrepare(const CommandArguments& arguments);
int runRestore(const CommandArguments& arguments);
int runCopy(const CommandArguments& arguments);
int runVerify(const CommandArguments& arguments);
int runMigrate(const CommandArguments& arguments);

} // namespace vessora::cli
