#pragma once

#include "db/Connection.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vessora::cli {

/// The configuration files every command reads from the working folder.
inline constexpr const char* originProfileFile = "Connection_Origem.conf";
inline constexpr const char* destinationProfileFile = "Connection_Destino.conf";

/// A connection of the given name whose profile is loaded from `file`, not yet open. Failures
/// met when it closes at its destruction are left out: the command has said what failed.
std::unique_ptr<db::Connection> connectionFrom(const std::string& name, const char* file);

/// The restore file a command names with --restore-file, or the default in the working folder.
std::filesystem::path restoreFilePath(const std::optional<std::string>& given);

} // namespace vessora::cli
