#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vessora::prep {

/// One row of the fixed phase table.
struct Phase {
    std::string_view heading;
    /// Sent to the server exactly as written, leading blank included.
    std::string_view catalogueQuery;
    std::string_view resultColumn;
    /// "ALTER INDEX" / "ALTER TRIGGER"; empty for the table phase, which executes nothing.
    std::string_view statementKeywords;
    std::string_view closing;
};

/// The three phases, in the order the run takes them.
const std::array<Phase, 3>& phaseTable();

/// The item text of a row: the statement "<keywords> <identifier> INACTIVE" for a phase that
/// executes one, else the name itself.
std::string itemText(const Phase& phase, std::string_view name);

} // namespace vessora::prep
