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

/// The steps of an online migration (migrate --online), in order: the capture installed on
/// the origin, the preparation, the snapshot copy, the keys the catch-up finds rows by, the
/// foreign keys and plain indexes brought back before the cut-over, the cut-over (its last
/// rounds, generators, tables copied whole and the rest of the restore), the verification, and
/// the capture removed from the origin.
inline constexpr std::array<const char*, 8> onlineMigrationSteps = {
    "capture", "prepare", "copy", "keys", "early-restore", "cutover", "verify", "release"};

/// The file in the working folder that records the steps a migration there has finished.
inline constexpr const char* migrateStateFileName = "vessora-migrate.state";

/// What a migration state file records: the steps a migration finished, the databases it
/// runs between (copy::databasesOf(); empty when the file names none), and the destination's
/// next transaction when it was written (copy::nextTransaction(); 0 when it names none), and
/// whether it is an online migration's (a file written before them is not).
struct MigrateState {
    std::set<std::string> done;
    bool online = false;
    std::string databases;
    std::int64_t nextTransaction = 0;
    bool operator==(const MigrateState&) const = default;
};

/// The steps of the migration `state` records, in order.
const char* const* stepsBegin(const MigrateState& state);
const char* const* stepsEnd(const MigrateState& state);
/// Whether every step of its kind of migration is done.
bool migrationComplete(const MigrateState& state);

/// The state that `text`, a migration state file's content, records. An empty text records
/// none. Throws Failure naming `file` when the first line is not the header this program
/// writes, or, at line N, when a later line is neither a step of its kind of migration, nor
/// (second) the databases, nor the next transaction, nor the word that marks an online one.
MigrateState parseMigrateState(std::string_view text, const std::string& file);

/// The state file's text for `state`, its steps in migration order; what parseMigrateState
/// reads back as the same state.
std::string renderMigrateState(const MigrateState& state);

/// The state as the file records it; none when there is no file. Throws Failure when it
/// cannot be read (a FIFO or a device in its place included) or is not one this program
/// wrote.
MigrateState readMigrateState(const std::filesystem::path& file);

} // namespace vessora::cli
