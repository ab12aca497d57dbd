/*
 * Looks up values in a profile's Name=Value lines and reads such values as yes/no flags or 64-bit
 * numbers.
 */
#include "Profile.h"

#include "Ascii.h"

#include <limits>

namespace vessora::db {
namespace {

std::string_view trimControls(std::string_view s) {
    // Bytes are compared as unsigned so that bytes of 128 and above, as in UTF-8 text, are kept; "
    // localhost\t" becomes "localhost".
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

int digitValue(char c, int base) {
    // Returns -1 for anything that is not a digit of the base; letters count only in base 16.
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v;
}

} // namespace

Profile Profile::builtIn() {
    return Profile({"DriverID=FB", "Server=localhost", "Port=3050", "Protocol=TCPIP",
                    "Database=Lunvar.fdb", "User_Name=sysdba", "CharacterSet=UTF8",
                    "RoleName=RDB$ADMIN", "OSAuthent=No"});
}

std::string Profile::value(std::string_view name) const {
    for (const std::string& line : lines_) {
        const auto eq = line.find('=');
        // Lines without "=" are skipped and the first matching line wins, so a later duplicate
        // name is never read.
        if (eq == std::string::npos)
            continue;
        if (sameIgnoringCase(std::string_view(line).substr(0, eq), name))
            return std::string(trimControls(std::string_view(line).substr(eq + 1)));
    }
    return {};
}

bool isYes(std::string_view value) {
    return !value.empty() &&
           (value[0] == 'T' || value[0] == 'Y' || value[0] == 't' || value[0] == 'y');
}

std::int64_t toNumber(std::string_view value) {
    bool negative = false;
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) {
        negative = value[0] == '-';
        value.remove_prefix(1);
    }
    int base = 10;
    if (!value.empty() && (value[0] == '$' || value[0] == 'x' || value[0] == 'X')) {
        base = 16;
        value.remove_prefix(1);
    } else if (value.size() >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        base = 16;
        value.remove_prefix(2);
    }
    // A sign or prefix with nothing after it, such as "-" or "0x", reads as 0; "$1F" reads as 31.
    if (value.empty())
        return 0;
    // Accumulated as a negative number so that the most negative value still fits.
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    std::int64_t result = 0;
    for (const char c : value) {
        const int d = digitValue(c, base);
        if (d < 0)
            return 0;
        // Rejects a digit that would take result * base - d below the minimum; the division rounds
        // toward zero, which for these negative values is the bound rounded up.
        if (result < (min + d) / base)
            return 0;
        result = result * base - d;
    }
    if (!negative) {
        // The minimum has no positive counterpart: "-9223372036854775808" is kept,
        // "9223372036854775808" reads as 0.
        if (result == min)
            return 0;
        result = -result;
    }
    return result;
}

} // namespace vessora::db
