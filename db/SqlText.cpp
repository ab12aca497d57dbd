#include "SqlText.h"

namespace vessora::db {

std::string sqlName(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (const char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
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
