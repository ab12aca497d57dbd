#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vessora::db {

/// Splits the raw bytes of a configuration file into its lines, each as UTF-8 text.
///
/// A leading byte-order mark selects UTF-8 (EF BB BF), UTF-16 LE (FF FE) or UTF-16 BE (FE FF)
/// and is skipped. Without a mark the bytes are read as UTF-8: this platform has no ANSI code
/// page, and UTF-8 is what its editors write. Byte sequences that are not valid in the chosen
/// encoding become U+FFFD, so no input can make the decoding fail. A NUL character ends the
/// text; CR LF, a lone LF and a lone CR end a line; a line break at the very end adds no line.
/// Every line, empty ones too, is one entry, in file order.
std::vector<std::string> decodeConfigText(std::string_view bytes);

/// The largest configuration file read, far above any honest one (a profile is a few hundred
/// bytes): a larger file is refused rather than read into memory.
inline constexpr std::uintmax_t maxConfigFileBytes = 64 * 1024 * 1024;

/// Reads the file `name`, resolved against the current directory now, and decodes it as above.
/// Throws Failure `Cannot open file "<absolute path>". <why>` when it cannot be read; nothing
/// else is touched then. <why> is the system's text for the error, "Is a directory",
/// "Not a regular file" for anything else that is no regular file (a FIFO, a device: it is
/// never waited on nor read), or "File too large: more than 64 MiB".
std::vector<std::string> readConfigFile(const std::filesystem::path& name);

} // namespace vessora::db
