#include "RestoreFile.h"

#include "db/Ascii.h"
#include "db/Failure.h"
#include "db/SmallFile.h"
#include "prep/PhaseTable.h"

#include <algorithm>
#include <ctime>

namespace vessora::restore {
namespace {

using catalogue::ObjectKind;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

/// Reads the words and the delimited name of one line, left to right.
class LineReader {
public:
    explicit LineReader(std::string_view line) : s_(line) {}

    void skipBlanks() {
        while (i_ < s_.size() && isBlank(s_[i_]))
            ++i_;
    }
    /// The keyword `word` (any case) followed by a blank, ";" or the end.
    bool keyword(std::string_view word) {
        skipBlanks();
        if (s_.size() - i_ < word.size() || !db::sameIgnoringCase(s_.substr(i_, word.size()), word))
            return false;
        const std::size_t after = i_ + word.size();
        if (after < s_.size() && !isBlank(s_[after]) && s_[after] != ';')
            return false;
        i_ = after;
        return true;
    }
    /// A delimited identifier; its name without quotes, inner quotes undoubled.
    std::optional<std::string> delimited() {
        skipBlanks();
        if (i_ >= s_.size() || s_[i_] != '"')
            return std::nullopt;
        std::string name;
        for (std::size_t k = i_ + 1; k < s_.size(); ++k) {
            if (s_[k] != '"') {
                name += s_[k];
                continue;
            }
            if (k + 1 < s_.size() && s_[k + 1] == '"') {
                name += '"';
                ++k;
                continue;
            }
            i_ = k + 1;
            return name;
        }
        return std::nullopt;
    }
    bool symbol(char c) {
        skipBlanks();
        if (i_ >= s_.size() || s_[i_] != c)
            return false;
        ++i_;
        return true;
    }
    bool atEnd() {
        skipBlanks();
        return i_ == s_.size();
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

/// The entry of one statement line; nothing for COMMIT. Throws when it is neither.
std::optional<RestoreEntry> parseStatement(std::string_view line, const std::string& fileName,
                                           std::size_t number) {
    LineReader r(line);
    if (r.keyword("COMMIT") && r.symbol(';') && r.atEnd())
        return std::nullopt;
    r = LineReader(line);
    if (r.keyword("ALTER")) {
        std::optional<ObjectKind> kind;
        if (r.keyword("INDEX"))
            kind = ObjectKind::Index;
        else if (r.keyword("TRIGGER"))
            kind = ObjectKind::Trigger;
        if (kind) {
            std::optional<std::string> name = r.delimited();
            if (name && !name->empty() && r.keyword("ACTIVE") && r.symbol(';') && r.atEnd())
                return RestoreEntry{*kind, std::move(*name)};
        }
    }
    throw db::Failure("The restore file \"" + fileName + "\" cannot be used: line " +
                      std::to_string(number) +
                      " is none of the statements it may hold (ALTER INDEX \"name\" ACTIVE;, "
                      "ALTER TRIGGER \"name\" ACTIVE;, COMMIT;), a comment or a blank line. "
                      "Nothing was changed");
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

} // namespace

std::vector<RestoreEntry> parseRestoreFile(std::string_view text, const std::string& fileName) {
    std::vector<RestoreEntry> entries;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        LineReader blank(line);
        if (blank.atEnd())
            continue;
        const std::size_t first = line.find_first_not_of(" \t");
        if (line.substr(first, 2) == "--")
            continue;
        if (std::optional<RestoreEntry> e = parseStatement(line, fileName, number))
            if (std::find(entries.begin(), entries.end(), *e) == entries.end())
                entries.push_back(std::move(*e));
    }
    return entries;
}

std::string renderRestoreFile(const std::vector<RestoreEntry>& entries,
                              const std::string& database) {
    std::string text = "-- vessora restore file for " + database + ", written " + utcNow() + "\n";
    for (const RestoreEntry& e : entries)
        text += catalogue::alterKeywords(e.kind) + " " + prep::delimitedIdentifier(e.name) +
                " ACTIVE;\n";
    text += "COMMIT;\n";
    return text;
}

std::vector<RestoreEntry> unionOf(std::vector<RestoreEntry> first,
                                  const std::vector<RestoreEntry>& second) {
    for (const RestoreEntry& e : second)
        if (std::find(first.begin(), first.end(), e) == first.end())
            first.push_back(e);
    return first;
}

std::optional<std::vector<RestoreEntry>> readRestoreFile(const std::filesystem::path& file) {
    const auto text = db::readSmallFile(file, "the restore file");
    if (!text)
        return std::nullopt;
    return parseRestoreFile(*text, file.string());
}

} // namespace vessora::restore
