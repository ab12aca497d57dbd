#pragma once

#include <string_view>

namespace vessora::db {

/// Whether `a` and `b` are equal when ASCII letters are compared without regard to case.
/// Names of parameters, protocols, character sets and columns are compared this way; other
/// characters must match exactly.
constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace vessora::db
