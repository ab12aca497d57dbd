/*
 * Quotes SQL identifiers, reads them back and lists them as text. sqlName and delimitedNameAt are
 * inverses over delimited identifiers. identifierName and shownName build on them to fold unquoted
 * names and to decide when quotes are needed.
 */
#include "SqlText.h"

#include <algorithm>

namespace vessora::db {

std::string sqlName(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (const char c : name) {
        out += c;
        // Example: a"b becomes "a""b".
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

std::optional<DelimitedName> delimitedNameAt(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '"')
        return std::nullopt;
    DelimitedName read;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            read.name += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            read.name += '"';
            ++i;
        } else {
            read.end = i + 1;
            return read;
        }
    }
    // The text ran out before a closing quote.
    return std::nullopt;
}

std::optional<std::string> delimitedName(std::string_view text) {
    std::optional<DelimitedName> read = delimitedNameAt(text);
    // A name followed by anything, even a blank, is not whole.
    if (!read || read->end != text.size())
        return std::nullopt;
    return std::move(read->name);
}

std::string identifierName(std::string_view text) {
    if (std::optional<std::string> name = delimitedName(text))
        return std::move(*name);
    std::string name(text);
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

std::string shownName(std::string_view name) {
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    // An empty name, or one beginning with a digit, '_' or '$', is delimited. Example: ORDER_2
    // shows as it is, Order shows as "Order".
    const bool plain =
        !name.empty() && upper(name.front()) && std::all_of(name.begin(), name.end(), [&](char c) {
            return upper(c) || (c >= '0' && c <= '9') || c == '_' || c == '$';
        });
    return plain ? std::string(name) : sqlName(name);
}

std::string columnList(const std::vector<std::string>& names, std::string_view suffix) {
    std::string text;
    for (const std::string& n : names) {
        if (!text.empty())
            text += ", ";
        text += sqlName(n);
        text += suffix;
    }
    return text;
}

std::string nameList(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) {
        if (!text.empty())
            text += ", ";
        text += n;
    }
    return text;
}

} // namespace vessora::db
