#pragma once

#include "verify/Verify.h"

namespace vessora::cli {

/// Prints a verification on standard output: one aligned table of the tables compared (TABLE,
/// ORIGIN ROWS, DESTINATION ROWS, with `rows` ROWS, and RESULT "equal" or "DIFFERENT"), the
/// tables the origin lacks, and a summary line. Returns the exit status: 0 when everything is
/// equal, 3 with differences.
int printVerifyReport(const verify::VerifyReport& report, bool rows);

} // namespace vessora::cli
