#include "StateLines.h"

#include "PointText.h"
#include "db/SqlText.h"

#include <charconv>

namespace vessora::copy::stateLines {

/// The name inside a delimited identifier at the end of `rest`.
bool undelimit(const std::string& rest, std::string& name) {
    std::optional<std::string> read = db::delimitedName(rest);
    if (read)
        name = std::move(*read);
    return read.has_value();
}

/// A point line after its word: "ROWS KEY NAME"; false unless exactly so.
bool pointOf(const std::string& rest, ResumePoint& point, std::string& name) {
    const std::size_t first = rest.find(' ');
    const std::size_t second =
        first == std::string::npos ? std::string::npos : rest.find(' ', first + 1);
    return second != std::string::npos &&
           pointOfText(std::string_view(rest).substr(0, second), point) &&
           undelimit(rest.substr(second + 1), name);
}

std::string pointLine(std::string_view word, const ResumePoint& p, const std::string& table) {
    return std::string(word) + ' ' + pointText(p) + ' ' + db::sqlName(table) + "\n";
}

/// Splits the first `count` words off `rest`, each ending at a blank; the rest after them
/// stays in `rest`. False when `rest` has fewer blanks.
bool splitWords(std::string& rest, std::size_t count, std::vector<std::string>& words) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t blank = rest.find(' ');
        if (blank == std::string::npos)
            return false;
        words.push_back(rest.substr(0, blank));
        rest.erase(0, blank + 1);
    }
    return true;
}

/// A bound as the range lines write it: "-" for an open side, else a whole number within
/// `kind`, written as std::to_string writes it.
bool boundOf(const std::string& word, IntegerKind kind, std::optional<std::int64_t>& bound) {
    bound.reset();
    if (word == "-")
        return true;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || std::to_string(value) != word ||
        value < leastOf(kind) || value > greatestOf(kind))
        return false;
    bound = value;
    return true;
}

std::string boundText(const std::optional<std::int64_t>& bound) {
    return bound ? std::to_string(*bound) : "-";
}

} // namespace vessora::copy::stateLines
