/*
 * Reads and writes the migration state file as lines: a fixed header, a databases line accepted
 * only as the second line, next-transaction lines, an online marker, and the names of the steps
 * done. Every step name is checked against the step list of the state's kind, so the online marker
 * must come before any step for online step names to be accepted. renderMigrateState writes the
 * parts in the order the parser expects, leaving out empty or zero values, which parse back as the
 * defaults. readMigrateState gives an empty state when there is no file.
 */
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

/// The line that marks an online migration's state; a file without it is a plain one's.
constexpr std::string_view onlineWord = "online";

} // namespace

const char* const* stepsBegin(const MigrateState& state) {
    // The online flag chooses the list, so every check and render below follows the kind of
    // migration.
    return state.online ? onlineMigrationSteps.data() : migrationSteps.data();
}

const char* const* stepsEnd(const MigrateState& state) {
    return state.online ? onlineMigrationSteps.data() + onlineMigrationSteps.size()
                        : migrationSteps.data() + migrationSteps.size();
}

bool migrationComplete(const MigrateState& state) {
    return std::all_of(stepsBegin(state), stepsEnd(state),
                       [&](const char* step) { return state.done.count(step) > 0; });
}

MigrateState parseMigrateState(std::string_view text, const std::string& file) {
    MigrateState state;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        // Any text whose first line is not the exact header is refused, even a one-line text.
        if (number == 1 && line != header)
            throw db::Failure("The file \"" + file +
                              "\" is no migration state this program wrote: move it away first");
        if (number == 1)
            continue;
        if (number == 2 && line.substr(0, databasesWord.size()) == databasesWord) {
            state.databases = line.substr(databasesWord.size());
            continue;
        }
        // The online marker counts only before any step is read; after one it is no step name and
        // is reported as damage.
        if (line == onlineWord && state.done.empty()) {
            state.online = true;
            continue;
        }
        if (line.substr(0, nextTransactionWord.size()) == nextTransactionWord) {
            // A number that readStateCount rejects falls through to the step check and is reported
            // as damage; with several such lines the largest is kept.
            if (const auto next = copy::readStateCount(line.substr(nextTransactionWord.size()))) {
                state.nextTransaction = std::max(state.nextTransaction, *next);
                continue;
            }
        }
        // Line numbers count the header as 1. A blank line in the middle is no step and is
        // reported as damage, while a single trailing newline ends the loop cleanly.
        if (std::find(stepsBegin(state), stepsEnd(state), line) == stepsEnd(state))
            throw db::Failure("The migration state file \"" + file + "\" is damaged at line " +
                              std::to_string(number) +
                              ": move it away, and vessora migrate starts over from the plan");
        // A step listed twice is kept once by the set.
        state.done.emplace(line);
    }
    return state;
}

std::string renderMigrateState(const MigrateState& state) {
    std::string text = std::string(header) + "\n";
    if (!state.databases.empty())
        text += std::string(databasesWord) + state.databases + "\n";
    // Zero is left out, and since zero is also the parser's default, the state reads back the
    // same.
    if (state.nextTransaction > 0)
        text += std::string(nextTransactionWord) + std::to_string(state.nextTransaction) + "\n";
    if (state.online)
        text += std::string(onlineWord) + "\n";
    // Steps are written in list order, not the order they were done, and a done entry that is not
    // in its kind's list is not written.
    std::for_each(stepsBegin(state), stepsEnd(state), [&](const char* step) {
        if (state.done.count(step))
            text += std::string(step) + "\n";
    });
    return text;
}

MigrateState readMigrateState(const std::filesystem::path& file) {
    const auto text = db::readSmallFile(file, "the migration state file");
    // A missing file gives the default state: nothing done, not online, no databases, next
    // transaction 0.
    return text ? parseMigrateState(*text, file.string()) : MigrateState{};
}

} // namespace vessora::cli
