#pragma once

#include "CommandLine.h"
#include "copy/Copy.h"
#include "restore/Restore.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vessora::cli {

/// The commands of `vessora`, in the order of the usage.
const std::vector<CommandSpec>& vessoraCommands();

/// The commands; each runs in the working folder and returns the exit status.
int runPlan(const CommandArguments& arguments);
int runPrepare(const CommandArguments& arguments);
int runRestore(const CommandArguments& arguments);
int runCopy(const CommandArguments& arguments);
int runVerify(const CommandArguments& arguments);
int runMigrate(const CommandArguments& arguments);
int runCaptureRemove(const CommandArguments& arguments);
int runCutover(const CommandArguments& arguments);
/// vessora migrate --online: the migration while the application writes to the origin.
int runOnlineMigrate(const CommandArguments& arguments);

/// The copy's settings from its options; nothing when one is refused, after saying why on
/// standard error (the command then ends with usage status 2).
std::optional<copy::CopySettings> copySettings(const CommandArguments& arguments);
/// The copy with `settings`, its report on standard error; returns the exit status. A step
/// inside another command sets the settings' resume and start-over commands to that one's.
int copyWith(const copy::CopySettings& settings);

/// What vessora restore is to re-activate, and how.
struct RestoreRequest {
    restore::RestoreSettings settings;
    /// Every inactive object the preparation selects, besides those of the restore file.
    bool all = false;
    std::filesystem::path file;
    /// The command to run again after a failure, named in the advice: this one, or the
    /// command the restore runs inside ("vessora migrate").
    std::string resumeCommand = "vessora restore";
    /// When set, only the objects of the file it accepts come back; the others stay in the
    /// file for a later restore (an online migration brings its objects back in stages).
    std::function<bool(const restore::RestoreEntry&)> only;
};

/// The restore's settings from its options; nothing when one is refused, as copySettings.
std::optional<RestoreRequest> restoreRequest(const CommandArguments& arguments);
/// The restore that `request` asks for; returns the exit status.
int restoreWith(const RestoreRequest& request);

} // namespace vessora::cli
