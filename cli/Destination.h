#pragma once

#include "db/Connection.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vessora::cli {

/// The configuration files every command reads from the working folder.
inline constexpr const char* originProfileFile = "Connection_Origem.conf";
inline constexpr const char* destinationProfileFile = "Connection_Destino.conf";

/// Every attachment of vessora, on either side, is made without the database's own triggers,
/// as gbak's are: an application's ON CONNECT trigger may refuse every attachment while one of
/// its tables is empty, which a destination's are, and its connect and transaction triggers
/// would write through the tool's attachments (audit rows into the origin, rows into a table
/// the copy fills). The window and vessora-prep attach as they always have.
inline constexpr db::DatabaseTriggers vessoraDatabaseTriggers = db::DatabaseTriggers::Skip;

/// A connection of the given name whose profile is loaded from `file`, not yet open, attaching
/// without the database's triggers. Failures
/// met when it closes at its destruction are left out: the command has said what failed.
std::unique_ptr<db::Connection> connectionFrom(const std::string& name, const char* file);

/// The restore file a command names with --restore-file, or the default in the working folder.
std::filesystem::path restoreFilePath(const std::optional<std::string>& given);

} // namespace vessora::cli
