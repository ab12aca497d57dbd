#include "MigrateState.h"

#include "copy/CopyState.h"
#include "db/Failure.h"
#include "db/SmallFile.h"

#include <algorithm>

namespace vessora::cli {
namespace {

constexpr std::string_view header = "# vessora migrate state: the steps done";
/// Opens the second line, when the state names its databases.
constexpr std::string_view databasesWord = "databases ";
/// Opens the line of the destination's next transaction when the state was written.
constexpr std::string_view nextTransactionWord = "next-transaction ";

bool isStep(std::string_view line) {
    return std::find(migrationSteps.begin(), migrationSteps.end(), line) != migrationSteps.end();
}

} // namespace

MigrateState parseMigrateState(std::string_view text, const std::string& file) {
    MigrateState state;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (number == 1 && line != header)
            throw db::Failure("The file \"" + file +
                              "\" is no migration state this program wrote: move it away first");
        if (number == 1)
            continue;
        if (number == 2 && line.substr(0, databasesWord.size()) == databasesWord) {
            state.databases = line.substr(databasesWord.size());
            continue;
        }
        if (line.substr(0, nextTransactionWord.size()) == nextTransactionWord) {
            if (const auto next = copy::readStateCount(line.substr(nextTransactionWord.size()))) {
                state.nextTransaction = std::max(state.nextTransaction, *next);
                continue;
            }
        }
        if (!isStep(line))
            throw db::Failure("The migration state file \"" + file + "\" is damaged at line " +
                              std::to_string(number) +
                              ": move it away, and vessora migrate starts over from the plan");
        state.done.emplace(line);
    }
    return state;
}

std::string renderMigrateState(const MigrateState& state) {
    std::string text = std::string(header) + "\n";
    if (!state.databases.empty())
        text += std::string(databasesWord) + state.databases + "\n";
    if (state.nextTransaction > 0)
        text += std::string(nextTransactionWord) + std::to_string(state.nextTransaction) + "\n";
    for (const char* step : migrationSteps)
        if (state.done.count(step))
            text += std::string(step) + "\n";
    return text;
}

MigrateState readMigrateState(const std::filesystem::path& file) {
    const auto text = db::readSmallFile(file, "the migration state file");
    return text ? parseMigrateState(*text, file.string()) : MigrateState{};
}

} // namespace vessora::cli
