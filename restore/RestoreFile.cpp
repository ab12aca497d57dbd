#include "RestoreFile.h"

#include "catalogue/KeyConstraints.h"
#include "db/Ascii.h"
#include "db/Failure.h"
#include "db/SmallFile.h"
#include "db/SqlText.h"
#include "db/UtcTime.h"

#include <algorithm>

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
        std::optional<db::DelimitedName> read = db::delimitedNameAt(s_, i_);
        if (!read)
            return std::nullopt;
        i_ = read->end;
        return std::move(read->name);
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
    std::size_t position() const { return i_; }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

const std::string statementsItMayHold =
    " is none of the statements it may hold (ALTER INDEX \"name\" ACTIVE;, ALTER TRIGGER "
    "\"name\" ACTIVE;, ALTER TABLE \"table\" ADD CONSTRAINT \"name\" CHECK (...);, the same "
    "with PRIMARY KEY (...), UNIQUE (...) or FOREIGN KEY (...) REFERENCES ..., COMMIT;), a "
    "comment or a blank line. Nothing was changed";

[[noreturn]] void refuseLine(const std::string& fileName, std::size_t number) {
    throw db::Failure("The restore file \"" + fileName + "\" cannot be used: line " +
                      std::to_string(number) + statementsItMayHold);
}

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
    refuseLine(fileName, number);
}

bool identifierCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

/// How SQL text reads to isql and the server, up to its first ";" outside literals ('...',
/// q'{...}'), delimited names and comments.
struct SqlScan {
    /// That ";"; npos when there is none.
    std::size_t terminator = std::string_view::npos;
    /// The text ends inside a literal, a delimited name or a block comment.
    bool open = false;
    /// The text ends inside a line comment.
    bool inLineComment = false;
    /// Just after the line break that ended the last line comment; npos when none did.
    std::size_t lineCommentEnded = std::string_view::npos;
};

/// The closing character of a q'X...X' literal opened by `c`.
char closingOf(char c) {
    switch (c) {
    case '(':
        return ')';
    case '[':
        return ']';
    case '{':
        return '}';
    case '<':
        return '>';
    default:
        return c;
    }
}

SqlScan scanSql(std::string_view s) {
    SqlScan scan;
    std::size_t i = 0;
    auto endAt = [&](std::string_view closing) {
        const std::size_t end = s.find(closing, i);
        if (end == std::string_view::npos) {
            scan.open = true;
            i = s.size();
            return;
        }
        i = end + closing.size();
    };
    while (i < s.size()) {
        const char c = s[i];
        const bool qLiteral = (c == 'q' || c == 'Q') && i + 2 < s.size() && s[i + 1] == '\'' &&
                              (i == 0 || !identifierCharacter(s[i - 1]));
        if (c == ';') {
            scan.terminator = i;
            return scan;
        } else if (qLiteral) {
            i += 3;
            endAt(std::string{closingOf(s[i - 1]), '\''});
        } else if (c == '\'' || c == '"') {
            // A doubled quote inside reads as the end and the start of the next at once.
            ++i;
            endAt(std::string(1, c));
        } else if (s.substr(i, 2) == "/*") {
            i += 2;
            endAt("*/");
        } else if (s.substr(i, 2) == "--") {
            const std::size_t eol = s.find('\n', i);
            if (eol == std::string_view::npos) {
                scan.inLineComment = true;
                return scan;
            }
            i = eol + 1;
            scan.lineCommentEnded = i;
        } else {
            ++i;
        }
        if (scan.open)
            return scan;
    }
    return scan;
}

/// Whether a constraint's definition needs a line break before its ";": when it ends inside a
/// line comment, and (so that the reader can tell the break it adds from the definition's own)
/// when nothing but line breaks follows the end of its last line comment.
bool needsLineBreak(std::string_view definition) {
    const SqlScan scan = scanSql(definition);
    return scan.inLineComment ||
           (scan.lineCommentEnded != std::string_view::npos &&
            definition.find_first_not_of('\n', scan.lineCommentEnded) == std::string_view::npos);
}

/// Whether `s` at `i` holds the keyword `word` (any case) not run into a following name.
bool keywordAt(std::string_view s, std::size_t i, std::string_view word) {
    return s.size() - i >= word.size() && db::sameIgnoringCase(s.substr(i, word.size()), word) &&
           (i + word.size() == s.size() || !identifierCharacter(s[i + word.size()]));
}

/// An ADD CONSTRAINT statement that begins at the start of `text`, the line `number`; moves
/// `text` and `number` past its line. Throws when it is cut short or damaged.
RestoreEntry parseAddConstraint(std::string_view& text, std::size_t& number,
                                const std::string& fileName) {
    const std::size_t eol = text.find('\n');
    LineReader r(text.substr(0, eol));
    std::optional<std::string> table;
    std::optional<std::string> name;
    if (!(r.keyword("ALTER") && r.keyword("TABLE") && (table = r.delimited()) && !table->empty() &&
          r.keyword("ADD") && r.keyword("CONSTRAINT") && (name = r.delimited()) && !name->empty()))
        refuseLine(fileName, number);
    r.skipBlanks();
    const std::size_t start = r.position();
    if (!keywordAt(text, start, "CHECK") && !catalogue::isKeyDefinition(text.substr(start)))
        refuseLine(fileName, number);
    const SqlScan scan = scanSql(text.substr(start));
    if (scan.terminator == std::string_view::npos)
        refuseLine(fileName, number);
    std::string_view definition = text.substr(start, scan.terminator);
    const auto breaks =
        static_cast<std::size_t>(std::count(definition.begin(), definition.end(), '\n'));
    if (!definition.empty() && definition.back() == '\n' &&
        needsLineBreak(definition.substr(0, definition.size() - 1)))
        definition.remove_suffix(1);
    // After the ";", nothing but blanks on its line. A damaged statement is named by its first
    // line, where it begins to be what it is not.
    std::string_view rest = text.substr(start + scan.terminator + 1);
    const std::size_t end = rest.find('\n');
    if (rest.substr(0, end).find_first_not_of(" \t\r") != std::string_view::npos)
        refuseLine(fileName, number);
    text = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    number += breaks + 1;
    return RestoreEntry{ObjectKind::Constraint, std::move(*name), std::move(*table),
                        std::string(definition)};
}

/// Whether the comment line `line` (blanks before it removed) records the forced writes.
bool recordsForcedWrites(std::string_view line) {
    constexpr std::string_view words = "vessora: forced writes were on";
    line.remove_prefix(2);
    const std::size_t start = line.find_first_not_of(" \t");
    return start != std::string_view::npos && line.substr(start, words.size()) == words;
}

} // namespace

RestoreEntry forcedWritesEntry() {
    return {ObjectKind::ForcedWrites, {}};
}

bool sameObject(const RestoreEntry& a, const RestoreEntry& b) {
    return a.kind == b.kind && a.name == b.name;
}

RestoreEntry checkEntry(const std::string& table, const std::string& name,
                        const std::string& source) {
    return {ObjectKind::Constraint, name, table, source};
}

RestoreEntry constraintEntry(const std::string& table, const std::string& name,
                             const std::string& definition) {
    return {ObjectKind::Constraint, name, table, definition};
}

std::vector<RestoreEntry> parseRestoreFile(std::string_view text, const std::string& fileName) {
    std::vector<RestoreEntry> entries;
    auto add = [&](RestoreEntry e) {
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const RestoreEntry& x) { return sameObject(x, e); }))
            entries.push_back(std::move(e));
    };
    std::size_t number = 1;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        LineReader first(line);
        if (first.keyword("ALTER") && first.keyword("TABLE")) {
            add(parseAddConstraint(text, number, fileName));
            continue;
        }
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        const std::size_t at = number++;
        LineReader blank(line);
        if (blank.atEnd())
            continue;
        const std::size_t start = line.find_first_not_of(" \t");
        if (line.substr(start, 2) == "--") {
            // First, wherever it stands: where renderRestoreFile writes it.
            if (recordsForcedWrites(line.substr(start)) &&
                (entries.empty() || entries.front().kind != ObjectKind::ForcedWrites))
                entries.insert(entries.begin(), forcedWritesEntry());
            continue;
        }
        if (std::optional<RestoreEntry> e = parseStatement(line, fileName, at))
            add(std::move(*e));
    }
    return entries;
}

std::string renderRestoreFile(const std::vector<RestoreEntry>& entries,
                              const std::string& database) {
    std::string text = "-- vessora restore file for " + database + ", written " +
                       db::utcNow("%Y-%m-%d %H:%M:%S UTC") + "\n";
    if (std::any_of(entries.begin(), entries.end(),
                    [](const RestoreEntry& e) { return e.kind == ObjectKind::ForcedWrites; }))
        text += std::string(forcedWritesLine) + "\n";
    for (const RestoreEntry& e : entries) {
        if (e.kind == ObjectKind::ForcedWrites)
            continue;
        if (e.kind != ObjectKind::Constraint) {
            text += catalogue::alterKeywords(e.kind) + " " + db::sqlName(e.name) + " ACTIVE;\n";
            continue;
        }
        const SqlScan scan = scanSql(e.definition);
        const char* why =
            !keywordAt(e.definition, 0, "CHECK") && !catalogue::isKeyDefinition(e.definition)
                ? "does not begin with CHECK, PRIMARY KEY, UNIQUE or FOREIGN KEY"
            : scan.open ? "ends inside a literal or a comment"
            : scan.terminator != std::string::npos
                ? "holds a \";\" outside its literals and comments"
                : nullptr;
        if (why)
            throw db::Failure("The constraint " + db::sqlName(e.name) + " of table " +
                              db::sqlName(e.table) +
                              " cannot be written to the restore file: its definition " + why +
                              ". Nothing was changed");
        text += "ALTER TABLE " + db::sqlName(e.table) + " ADD CONSTRAINT " + db::sqlName(e.name) +
                " " + e.definition + (needsLineBreak(e.definition) ? "\n" : "") + ";\n";
    }
    text += "COMMIT;\n";
    return text;
}

std::vector<RestoreEntry> unionOf(std::vector<RestoreEntry> first,
                                  const std::vector<RestoreEntry>& second) {
    for (const RestoreEntry& e : second)
        if (std::none_of(first.begin(), first.end(),
                         [&](const RestoreEntry& x) { return sameObject(x, e); }))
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
