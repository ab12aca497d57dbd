/*
 * Turns a CaptureSet into the capture file's text and back. captureFileText writes the lines, and
 * parseCaptureFile reads them one at a time through a LineReader. The reader walks a single line
 * with a cursor and throws db::Failure naming the file and the line at the first thing out of
 * place. Lines must come in a fixed order: the header, the origin, table lines numbered from 1,
 * then object lines. readCaptureFile adds the reading of the file and gives nothing when there is
 * none.
 */
#include "CaptureFile.h"

#include "db/Failure.h"
#include "db/SmallFile.h"
#include "db/SqlText.h"

#include <algorithm>
#include <array>

namespace vessora::capture {
namespace {

// The only kinds an object line may name; readObject refuses any other word.
const std::array<const char*, 4> objectKinds{"SEQUENCE", "TABLE", "INDEX", "TRIGGER"};

/// Reads one line's words: delimited names, and the plain words between them.
class LineReader {
public:
    LineReader(std::string_view line, const std::string& file, std::size_t number)
        : line_(line), file_(file), number_(number) {}

    [[noreturn]] void damaged(const std::string& why) const {
        throw db::Failure("The capture file \"" + file_ + "\" is damaged at line " +
                          std::to_string(number_) + ": " + why);
    }

    /// The plain word up to the next blank (or the end).
    std::string word() {
        // find gives npos when no blank follows, so min clamps the word to the line's end; the
        // word is empty when the cursor already stands on a blank.
        const std::size_t end = std::min(line_.find(' ', at_), line_.size());
        std::string w(line_.substr(at_, end - at_));
        at_ = end;
        return w;
    }

    void expect(std::string_view w) {
        if (word() != w)
            damaged("\"" + std::string(w) + "\" expected");
    }

    // Exactly one blank is passed, so two blanks in a row make the next word empty or the next
    // name fail.
    void blank() {
        if (at_ >= line_.size() || line_[at_] != ' ')
            damaged("a blank expected");
        ++at_;
    }

    /// Whether a ',' stands next, which it passes.
    bool comma() {
        if (at_ >= line_.size() || line_[at_] != ',')
            return false;
        ++at_;
        return true;
    }

    // db::delimitedNameAt reads the delimited name starting at the cursor; a missing or empty name
    // counts as damage.
    std::string name() {
        const auto n = db::delimitedNameAt(line_, at_);
        if (!n || n->name.empty())
            damaged("a name in double quotes expected");
        at_ = n->end;
        return n->name;
    }

    // The origin's identity may hold blanks, so it takes everything up to the end of the line.
    std::string rest() {
        std::string r(line_.substr(at_));
        at_ = line_.size();
        return r;
    }

    void end() const {
        if (at_ != line_.size())
            damaged("nothing expected after \"" + std::string(line_.substr(0, at_)) + "\"");
    }

private:
    std::string_view line_;
    const std::string& file_;
    std::size_t number_;
    std::size_t at_ = 0;
};

void readTable(LineReader& r, CaptureSet& set) {
    r.blank();
    const std::string number = r.word();
    // Table numbers must run 1, 2, 3 in file order. For example, a third table line saying 4 fails
    // here, and the number kept is the line's position, not the text read.
    const std::string expected = std::to_string(set.tables.size() + 1);
    if (number != expected)
        r.damaged("table " + expected + " expected");
    CapturedTable t;
    t.number = static_cast<unsigned>(set.tables.size() + 1);
    r.blank();
    t.table = r.name();
    r.blank();
    r.expect("key");
    r.blank();
    // At least one key column is required, separated by commas with no blank between them, as
    // captureFileText joins them.
    t.key.push_back(r.name());
    while (r.comma())
        t.key.push_back(r.name());
    r.blank();
    r.expect("columns");
    r.blank();
    t.fingerprint = r.word();
    // Only lowercase hex digits are accepted, so a fingerprint with uppercase digits counts as
    // damage.
    if (t.fingerprint.size() != 16 ||
        t.fingerprint.find_first_not_of("0123456789abcdef") != std::string::npos)
        r.damaged("a fingerprint of 16 hex digits expected");
    r.end();
    // The object names are not in the file; they are derived from the table's number again.
    t.changeTable = changeTableName(t.number);
    t.trigger = triggerName(t.number);
    set.tables.push_back(std::move(t));
}

void readObject(LineReader& r, CaptureSet& set) {
    r.blank();
    const std::string kind = r.word();
    if (std::find(objectKinds.begin(), objectKinds.end(), kind) == objectKinds.end())
        r.damaged("SEQUENCE, TABLE, INDEX or TRIGGER expected");
    r.blank();
    std::string name = r.name();
    r.end();
    set.objects.emplace_back(kind, std::move(name));
}

} // namespace

std::string captureFileText(const CaptureSet& set) {
    std::string text = std::string(captureFileHeader) + "\norigin " + set.origin + "\n";
    for (const CapturedTable& t : set.tables) {
        std::string key;
        for (const std::string& c : t.key)
            key += (key.empty() ? "" : ",") + db::sqlName(c);
        text += "table " + std::to_string(t.number) + " " + db::sqlName(t.table) + " key " + key +
                " columns " + t.fingerprint + "\n";
    }
    for (const auto& [kind, name] : set.objects)
        text += "object " + kind + " " + db::sqlName(name) + "\n";
    return text;
}

CaptureSet parseCaptureFile(std::string_view text, const std::string& file) {
    CaptureSet set;
    std::size_t number = 0;
    bool origin = false;
    while (!text.empty()) {
        // Every line must end with a newline. A final line without one means the file was cut,
        // while an empty text reads as no lines at all.
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            LineReader(text, file, number + 1).damaged("the line does not end (a cut file)");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        LineReader r(line, file, ++number);
        // The first line must equal the header exactly, with no blanks around it.
        if (number == 1) {
            if (line != captureFileHeader)
                r.damaged("\"" + std::string(captureFileHeader) + "\" expected");
            continue;
        }
        const std::string word = r.word();
        // The line after the header must be the origin line.
        if (!origin) {
            if (word != "origin")
                r.damaged("\"origin\" expected");
            r.blank();
            set.origin = r.rest();
            origin = true;
        } else if (word == "table" && set.objects.empty()) {
            readTable(r, set);
        } else if (word == "object") {
            readObject(r, set);
        } else {
            r.damaged(set.objects.empty() ? "\"table\" or \"object\" expected"
                                          : "\"object\" expected");
        }
    }
    // An empty file, or one with only the header, has no origin and is refused.
    if (!origin)
        LineReader({}, file, number + 1).damaged("the file ends before its origin line");
    return set;
}

std::optional<CaptureSet> readCaptureFile(const std::filesystem::path& file) {
    const std::optional<std::string> text = db::readSmallFile(file, "the capture file");
    if (!text)
        return std::nullopt;
    return parseCaptureFile(*text, file.string());
}

} // namespace vessora::capture
