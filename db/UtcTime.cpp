/*
 * Formats the current time in UTC with strftime into 32 bytes; text that does not fit gives an
 * empty string.
 */
#include "UtcTime.h"

#include <ctime>

namespace vessora::db {

std::string utcNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    if (std::strftime(text, sizeof text, format, &tm) == 0)
        return {};
    return text;
}

} // namespace vessora::db
