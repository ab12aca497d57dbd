#pragma once

#include "Capture.h"

#include <string>
#include <string_view>

namespace vessora::capture {

/// The first line of every capture file.
inline constexpr const char* captureFileHeader = "# vessora capture file, version 1";

/// The text of the capture file of `set`: the header, "origin <identity>", a line
/// `table <n> <name> key <column>[,<column>...] columns <fingerprint>` per table and a line
/// `object <kind> <name>` per object, in order; names delimited as the statements write them.
std::string captureFileText(const CaptureSet& set);

/// The capture that `text` records. Throws db::Failure `The capture file "<file>" is damaged
/// at line <n>: <why>` when a line is not one captureFileText() writes.
CaptureSet parseCaptureFile(std::string_view text, const std::string& file);

} // namespace vessora::capture
