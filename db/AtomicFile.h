#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vessora::db {

/// Replaces `file` atomically by `text`: written to a temporary file beside it, flushed to
/// disk, renamed over it and the folder flushed, so that a crash leaves the old file or the
/// new one. Throws Failure naming `what` (e.g. "the restore file") and the file, leaving the
/// old file as it was, when any step fails.
void writeFileAtomically(const std::filesystem::path& file, std::string_view text,
                         const std::string& what);

} // namespace vessora::db
