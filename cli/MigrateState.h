#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace vessora::cli {

/// The steps of a migration, in order, as its state file names them.
inline constexpr std::array<const char*, 4> migrationSteps = {"prepare", "copy", "restore",
                                                              "verify"};

/// The file in the working folder that records the steps a migration there has finished.
inline constexpr const char* migrateStateFileName = "vessora-migrate.state";

/// What a migration state file records: the steps a migration finished, the databases it
/// runs between (copy::databasesOf(); empty when the file names none), and the destination's
/// next transaction when it was written (copy::nextTransaction(); 0 when it names none).
struct MigrateState {
    std::set<std::string> done;
    std::string databases;
    std::int64_t nextTransaction = 0;
    bool operator==(const MigrateState&) const = default;
};

/// The state that `text`, a migration state file's content, records. An empty text records
/// none. Throws Failure naming `file` when the first line is not the header this program
/// writes, or, at line N, when a later line is neither a step, nor (second) the databases, nor
/// the next transaction.
MigrateState parseMigrateState(std::string_view text, const std::string& file);

/// The state file's text for `state`, its steps in migration order; what parseMigrateState
/// reads back as the same state.
std::string renderMigrateState(const MigrateState& state);

/// The state as the file records it; none when there is no file. Throws Failure when it
/// cannot be read (a FIFO or a device in its place included) or is not one this program
/// wrote.
MigrateState readMigrateState(const std::filesystem::path& file);

} // namespace vessora::cli
