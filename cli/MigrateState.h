#pragma once

#include <array>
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

/// The steps that `text`, a migration state file's content, records as done. An empty text
/// records none. Throws Failure naming `file` when the first line is not the header this
/// program writes, or, at line N, when a later line names no step.
std::set<std::string> parseMigrateState(std::string_view text, const std::string& file);

/// The state file's text for the steps `done`, in migration order; what parseMigrateState
/// reads back as the same steps.
std::string renderMigrateState(const std::set<std::string>& done);

/// The steps done as the file records them; none when there is no file. Throws Failure when
/// it cannot be read (a FIFO or a device in its place included) or is not one this program
/// wrote.
std::set<std::string> readMigrateState(const std::filesystem::path& file);

} // namespace vessora::cli
