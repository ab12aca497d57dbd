#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vessora::db {

/// The largest file that the program reads back from its working folder (a restore file, a
/// state file): far above any it writes, so that a device or a runaway file in its place is
/// refused rather than read into memory.
inline constexpr std::uintmax_t maxSmallFileBytes = 64 * 1024 * 1024;

/// The whole of `file`; nothing when it does not exist. Opening never waits: a FIFO or a
/// device in the file's place is refused without being read, as is a file larger than
/// maxSmallFileBytes. Throws Failure `Cannot open <what> "<file>": <why>` (or `Cannot read`),
/// where `what` names the file for the user, e.g. "the restore file".
std::optional<std::string> readSmallFile(const std::filesystem::path& file,
                                         const std::string& what);

} // namespace vessora::db
