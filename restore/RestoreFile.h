#pragma once

#include "catalogue/PreparedObjects.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessora::restore {

/// One object the restore file re-activates.
struct RestoreEntry {
    catalogue::ObjectKind kind = catalogue::ObjectKind::Index;
    /// The name as the catalogue stores it (without its delimiting quotes).
    std::string name;

    bool operator==(const RestoreEntry&) const = default;
};

/// The file's name when none is given, in the working folder.
inline constexpr std::string_view defaultRestoreFileName = "vessora-restore.sql";

/// The objects of a restore file's text, in order, each once. Accepts what renderRestoreFile
/// writes and what an editor may make of it: comment lines ("--"), blank lines, statements
/// removed, CR LF line ends, keywords in any case and blanks between words. Anything else
/// (another statement, a line cut short, a second statement on one line) is refused with a
/// Failure naming `fileName` and the line number.
std::vector<RestoreEntry> parseRestoreFile(std::string_view text, const std::string& fileName);

/// The text of a restore file for `database` (the destination's database string) holding
/// `entries`: a comment line with the database and the time, one ALTER ... ACTIVE statement a
/// line, and COMMIT.
std::string renderRestoreFile(const std::vector<RestoreEntry>& entries,
                              const std::string& database);

/// `first`, then the entries of `second` that `first` lacks.
std::vector<RestoreEntry> unionOf(std::vector<RestoreEntry> first,
                                  const std::vector<RestoreEntry>& second);

/// The file's objects; nothing when it does not exist. Throws Failure when it cannot be read
/// or parsed (see parseRestoreFile); a file that is not a regular one is refused.
std::optional<std::vector<RestoreEntry>> readRestoreFile(const std::filesystem::path& file);

} // namespace vessora::restore
