/*
 * Makes the cut-over request, writes it as text and reads it back. The text is a header line
 * followed by "requested-at-ms", "utc" and "pid" lines. parseCutoverRequest accepts the keyed
 * lines in any order after the header, and a repeated key keeps its last value. readCutoverRequest
 * returns nothing when the small-file read gives no text, and otherwise parses it.
 */
#include "CutoverRequest.h"

#include "copy/CopyState.h"
#include "db/Failure.h"
#include "db/SmallFile.h"
#include "db/UtcTime.h"

#include <chrono>
#include <unistd.h>

namespace vessora::cli {
namespace {

constexpr std::string_view header = "# vessora cut-over request";
constexpr std::string_view atWord = "requested-at-ms ";
constexpr std::string_view utcWord = "utc ";
constexpr std::string_view pidWord = "pid ";

bool opens(std::string_view line, std::string_view word) {
    // substr clamps to the line's length, so a line shorter than the word simply does not match.
    return line.substr(0, word.size()) == word;
}

} // namespace

std::int64_t epochMillisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CutoverRequest cutoverRequestNow() {
    // The milliseconds and the UTC text come from two separate clock reads, so they can differ
    // slightly.
    return {epochMillisecondsNow(), db::utcNow("%Y-%m-%d %H:%M:%S UTC"),
            static_cast<std::int64_t>(::getpid())};
}

std::string renderCutoverRequest(const CutoverRequest& request) {
    return std::string(header) + "\n" + std::string(atWord) +
           std::to_string(request.epochMilliseconds) + "\n" + std::string(utcWord) + request.utc +
           "\n" + std::string(pidWord) + std::to_string(request.pid) + "\n";
}

CutoverRequest parseCutoverRequest(std::string_view text, const std::string& file) {
    const auto refuse = [&] {
        return db::Failure("The file \"" + file +
                           "\" is no cut-over request this program wrote: remove it, then run "
                           "vessora cutover again");
    };
    CutoverRequest request;
    bool first = true;
    bool timed = false;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        // A last line without a newline is still read, and a closing newline ends the loop without
        // an extra empty line.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        // Only the first line is held to the header; an empty text never enters the loop and is
        // refused below for lacking the time.
        if (first && line != header)
            throw refuse();
        first = false;
        if (opens(line, atWord)) {
            const auto at = copy::readStateCount(line.substr(atWord.size()));
            // A damaged time refuses the file, while a damaged pid is skipped and leaves pid at 0.
            if (!at)
                throw refuse();
            request.epochMilliseconds = *at;
            timed = true;
        } else if (opens(line, utcWord)) {
            request.utc = line.substr(utcWord.size());
        } else if (opens(line, pidWord)) {
            if (const auto pid = copy::readStateCount(line.substr(pidWord.size())))
                request.pid = *pid;
        }
    }
    // A file with the header but no time line, such as one with only a "utc" line, is refused.
    if (!timed)
        throw refuse();
    return request;
}

std::optional<CutoverRequest> readCutoverRequest(const std::filesystem::path& file) {
    const auto text = db::readSmallFile(file, "the cut-over request");
    if (!text)
        return std::nullopt;
    return parseCutoverRequest(*text, file.string());
}

} // namespace vessora::cli
