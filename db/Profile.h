#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vessora::db {

/// A connection profile: the ordered Name=Value lines of one connection, kept as loaded.
class Profile {
public:
    Profile() = default;
    explicit Profile(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    /// The built-in parameters both connections carry until their first load.
    static Profile builtIn();

    const std::vector<std::string>& lines() const { return lines_; }

    /// The value of the first line whose name (text before its first "=", unchanged) equals
    /// `name` ignoring ASCII case, trimmed of characters of code 32 or below at both ends.
    /// Lines without "=" never match; an absent name reads as empty.
    std::string value(std::string_view name) const;

private:
    std::vector<std::string> lines_;
};

/// Yes when the text begins with T, Y, t or y.
bool isYes(std::string_view value);

/// A signed whole number in decimal, or hexadecimal after a leading $, x, X, 0x or 0X;
/// anything that is no such number (including one that does not fit 64 bits) reads as 0.
std::int64_t toNumber(std::string_view value);

} // namespace vessora::db
