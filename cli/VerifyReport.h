#pragma once

#include "restore/Pending.h"
#include "verify/Verify.h"

#include <filesystem>
#include <vector>

namespace vessora::cli {

/// Prints a verification on standard output: one aligned table of the tables compared (TABLE,
/// ORIGIN ROWS, DESTINATION ROWS, with `rows` ROWS, and RESULT "equal" or "DIFFERENT"), the
/// tables the origin lacks, the objects not back yet (`pending`, of which those recorded are in
/// `restoreFile`) with what brings each back, and a summary line. Returns the exit status: 0
/// when everything is equal and nothing is pending, 3 otherwise.
int printVerifyReport(const verify::VerifyReport& report, bool rows,
                      const std::vector<restore::PendingObject>& pending,
                      const std::filesystem::path& restoreFile);

} // namespace vessora::cli
