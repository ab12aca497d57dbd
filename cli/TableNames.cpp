/*
 * Splits a --tables list on commas outside double quotes, trims blanks and tabs from each item,
 * drops the empty ones and turns each into its catalogue spelling.
 */
#include "TableNames.h"

namespace vessora::cli {
namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/// One name of the list, as the catalogue spells it.
std::string catalogueName(const std::string& written) {
    if (written.size() >= 2 && written.front() == '"' && written.back() == '"') {
        std::string name;
        // The loop stops before the closing quote, and a doubled quote is copied once with its
        // second character skipped. Example: the written name "a""b" gives a"b.
        for (std::size_t i = 1; i + 1 < written.size(); ++i) {
            name += written[i];
            if (written[i] == '"' && written[i + 1] == '"')
                ++i;
        }
        return name;
    }
    std::string name = written;
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

} // namespace

std::vector<std::string> tableNames(const std::string& list) {
    std::vector<std::string> names;
    std::string item;
    bool quoted = false;
    auto take = [&] {
        if (const std::string written = trimmed(item); !written.empty())
            names.push_back(catalogueName(written));
        item.clear();
    };
    // A comma inside a quoted name is part of it.
    for (const char c : list) {
        // A quote flips the state but stays in the item, so catalogueName still sees it. A doubled
        // quote flips the state twice and leaves it as it was.
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
            take();
        else
            item += c;
    }
    take();
    return names;
}

} // namespace vessora::cli
