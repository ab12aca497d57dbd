#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vessora::cli {

/// The file in the working folder by which `vessora cutover` asks a waiting
/// `migrate --online` for the cut-over; the migration removes it once it is complete. It stays
/// through a failure or a kill, so that the migration run again goes on with the cut-over
/// (the application is stopped by then) and counts the downtime from the same moment.
inline constexpr const char* cutoverRequestFileName = "vessora-cutover.request";

/// A cut-over asked for: when (milliseconds since the epoch, and as UTC text to read) and by
/// which process.
struct CutoverRequest {
    std::int64_t epochMilliseconds = 0;
    std::string utc;
    std::int64_t pid = 0;
    bool operator==(const CutoverRequest&) const = default;
};

/// A request made now by this process.
CutoverRequest cutoverRequestNow();

/// The file's text for `request`; what parseCutoverRequest reads back as the same.
std::string renderCutoverRequest(const CutoverRequest& request);

/// The request `text` records. Throws Failure naming `file` when it is not one this program
/// wrote (its header or its time missing or damaged).
CutoverRequest parseCutoverRequest(std::string_view text, const std::string& file);

/// The request the file records; nothing when there is no file.
std::optional<CutoverRequest> readCutoverRequest(const std::filesystem::path& file);

/// Milliseconds since the epoch now, by the system clock (the request's clock: another
/// process writes it).
std::int64_t epochMillisecondsNow();

} // namespace vessora::cli
