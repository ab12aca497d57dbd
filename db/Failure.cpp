/*
 * Helpers for failure text: the innermost nested message, errno text trimmed to follow ". ", and
 * the display's closing period.
 */
#include "Failure.h"

#include <algorithm>
#include <system_error>

namespace vessora::db {

bool ServerError::has(std::intptr_t code) const {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string innermostMessage(const std::exception& e) {
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        std::string text = innermostMessage(inner);
        // An empty innermost message falls back to the next outer one, so a wrapper's text is
        // never hidden by an empty nested one.
        if (!text.empty())
            return text;
    } catch (...) {
    }
    return e.what();
}

std::string systemErrorText(int error) {
    std::string text = std::generic_category().message(error);
    // Trims from the end only, so "Permission denied. \n" becomes "Permission denied".
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
        text.pop_back();
    return text;
}

std::string displayText(const std::string& message) {
    std::string text = message;
    // Compared as unsigned bytes: a trailing UTF-8 sequence (>= 0x80) counts as "greater".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

} // namespace vessora::db
