#pragma once

#include "db/ConnectionOptions.h"

#include <string>

namespace vessora::cli {

/// One preparation in the working folder, as vessora-prep runs it: every line on standard
/// output as it is sent, a failure's message on standard error as the error box shows it, and
/// both connections closed at the end, which commits what a failure left active. `program`
/// opens the line about a connection that could not be closed cleanly. Returns the exit
/// status: 0 done, 1 failed, 128 + the signal when one asked the run to end. `triggers`:
/// whether the databases' own triggers run for both attachments.
int runPreparationProgram(const std::string& program, db::DatabaseTriggers triggers);

} // namespace vessora::cli
