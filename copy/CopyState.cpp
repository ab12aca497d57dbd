#include "CopyState.h"

#include "db/AtomicFile.h"
#include "db/Failure.h"
#include "db/SmallFile.h"
#include "prep/PhaseTable.h"

#include <charconv>
#include <firebird/Interface.h>
#include <sstream>

namespace vessora::copy {
namespace {

constexpr const char* header = "# vessora copy state: do not edit";
/// Opens the second line, when the state names its databases.
constexpr const char* databasesWord = "databases ";

const char* word(TableStage s) {
    switch (s) {
    case TableStage::Started:
        return "started";
    case TableStage::FirstPassDone:
        return "first-pass-done";
    case TableStage::Done:
        return "done";
    }
    return "started";
}

/// The name inside a delimited identifier at the end of `rest`.
bool undelimit(const std::string& rest, std::string& name) {
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
        return false;
    name.clear();
    for (std::size_t i = 1; i + 1 < rest.size(); ++i) {
        name += rest[i];
        if (rest[i] == '"') {
            if (i + 2 >= rest.size() || rest[i + 1] != '"')
                return false;
            ++i;
        }
    }
    return true;
}

/// Open the lines of a keyed table's points: "committed-point ROWS KEY NAME".
constexpr std::string_view committedWord = "committed-point";
constexpr std::string_view pendingWord = "pending-point";

/// A key as text: its fields separated by "/", each "TYPE.SUBTYPE.SCALE.LENGTH.CHARSET:HEX",
/// the value's bytes in hexadecimal.
std::string keyText(const std::vector<KeyField>& key) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const KeyField& k : key) {
        if (!text.empty())
            text += '/';
        const db::Field& f = k.type;
        text += std::to_string(f.type) + '.' + std::to_string(f.subType) + '.' +
                std::to_string(f.scale) + '.' + std::to_string(f.length) + '.' +
                std::to_string(f.charSet) + ':';
        for (const unsigned char b : k.value) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
    }
    return text;
}

/// A number in decimal digits, without a sign or leading zeros.
template <typename Number> bool number(std::string_view text, Number& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9' ||
        (text.front() == '0' && text.size() > 1))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool signedNumber(std::string_view text, int& value) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!number(negative ? text.substr(1) : text, value) || (negative && value == 0))
        return false;
    value = negative ? -value : value;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/// The types a key field may have, and the bytes each takes.
bool knownType(const db::Field& f) {
    switch (f.type) {
    case SQL_TEXT:
    case SQL_VARYING:
        return f.length >= 1 && f.length <= 32767;
    case SQL_SHORT:
        return f.length == 2;
    case SQL_LONG:
    case SQL_FLOAT:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        return f.length == 4;
    case SQL_INT64:
    case SQL_DOUBLE:
    case SQL_TIMESTAMP:
        return f.length == 8;
    case SQL_BOOLEAN:
        return f.length == 1;
    default:
        return false;
    }
}

/// One field of a key read back; false unless it is exactly as keyText() writes one. A text
/// field's character set is a text type: the character set, its collation in the high byte.
bool keyFieldOf(std::string_view text, KeyField& k) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view head = text.substr(0, colon);
    std::string_view parts[5];
    for (int i = 0; i < 5; ++i) {
        const std::size_t dot = head.find('.');
        if ((dot == std::string_view::npos) != (i == 4))
            return false;
        parts[i] = head.substr(0, dot);
        head = dot == std::string_view::npos ? std::string_view() : head.substr(dot + 1);
    }
    db::Field& f = k.type;
    if (!number(parts[0], f.type) || !signedNumber(parts[1], f.subType) ||
        !signedNumber(parts[2], f.scale) || !number(parts[3], f.length) ||
        !number(parts[4], f.charSet) || f.charSet > 0xFFFF || !knownType(f))
        return false;
    const std::string_view hex = text.substr(colon + 1);
    if (hex.size() % 2 != 0)
        return false;
    k.value.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        k.value.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return f.type == SQL_VARYING ? k.value.size() <= f.length : k.value.size() == f.length;
}

bool keyOfText(std::string_view text, std::vector<KeyField>& key) {
    key.clear();
    for (;;) {
        const std::size_t slash = text.find('/');
        KeyField k;
        if (!keyFieldOf(text.substr(0, slash), k))
            return false;
        key.push_back(std::move(k));
        if (slash == std::string_view::npos)
            return true;
        text.remove_prefix(slash + 1);
    }
}

/// A point line after its word: "ROWS KEY NAME"; false unless exactly so.
bool pointOf(const std::string& rest, ResumePoint& point, std::string& name) {
    const std::size_t first = rest.find(' ');
    const std::size_t second =
        first == std::string::npos ? std::string::npos : rest.find(' ', first + 1);
    if (second == std::string::npos)
        return false;
    return number(std::string_view(rest).substr(0, first), point.rows) && point.rows > 0 &&
           keyOfText(std::string_view(rest).substr(first + 1, second - first - 1), point.key) &&
           undelimit(rest.substr(second + 1), name);
}

std::string pointLine(std::string_view word, const ResumePoint& p, const std::string& table) {
    return std::string(word) + ' ' + std::to_string(p.rows) + ' ' + keyText(p.key) + ' ' +
           prep::delimitedIdentifier(table) + "\n";
}

} // namespace

CopyState::CopyState(std::filesystem::path file) : file_(std::move(file)) {}

void CopyState::load() {
    tables_.clear();
    points_.clear();
    complete_ = false;
    databases_.clear();
    if (const auto text = db::readSmallFile(file_, "the copy state file"))
        loadText(*text);
}

void CopyState::loadText(std::string_view text) {
    tables_.clear();
    points_.clear();
    complete_ = false;
    databases_.clear();
    auto bad = [&](int line) {
        throw db::Failure("The copy state file \"" + file_.string() + "\" is damaged at line " +
                          std::to_string(line) +
                          ": remove it and copy again with --truncate to start over");
    };
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (number == 1) {
            if (line != header)
                bad(number);
            continue;
        }
        if (line == "complete") {
            complete_ = true;
            continue;
        }
        if (line.rfind(databasesWord, 0) == 0 && number == 2) {
            databases_ = line.substr(std::string_view(databasesWord).size());
            continue;
        }
        const std::size_t blank = line.find(' ');
        std::string name;
        const std::string_view kind = std::string_view(line).substr(0, blank);
        if (blank != std::string::npos && (kind == committedWord || kind == pendingWord)) {
            ResumePoint point;
            if (!pointOf(line.substr(blank + 1), point, name))
                bad(number);
            auto& slot = kind == committedWord ? points_[name].committed : points_[name].pending;
            if (slot)
                bad(number);
            slot = std::move(point);
            continue;
        }
        if (blank == std::string::npos || !undelimit(line.substr(blank + 1), name))
            bad(number);
        const std::string w = line.substr(0, blank);
        if (w == "started")
            tables_[name] = TableStage::Started;
        else if (w == "first-pass-done")
            tables_[name] = TableStage::FirstPassDone;
        else if (w == "done")
            tables_[name] = TableStage::Done;
        else
            bad(number);
    }
    if (number == 0)
        bad(1);
    // Points belong to a table the copy started; a pending commit adds rows to the last one.
    for (const auto& [table, p] : points_)
        if (!stage(table) || (p.pending && p.committed && p.pending->rows <= p.committed->rows))
            bad(number);
}

CommitPoints CopyState::points(const std::string& table) const {
    const auto found = points_.find(table);
    return found == points_.end() ? CommitPoints{} : found->second;
}

void CopyState::setPending(const std::string& table, ResumePoint point) {
    points_[table].pending = std::move(point);
    save();
}

void CopyState::confirmPending(const std::string& table) {
    CommitPoints& p = points_[table];
    if (p.pending)
        p.committed = std::move(p.pending);
    p.pending.reset();
    save();
}

void CopyState::settle(const std::string& table, ResumePoint point) {
    CommitPoints& p = points_[table];
    p.pending.reset();
    p.committed.reset();
    if (point.rows > 0)
        p.committed = std::move(point);
    save();
}

void CopyState::dropPoints(const std::string& table) {
    if (points_.erase(table))
        save();
}

const TableStage* CopyState::stage(const std::string& table) const {
    const auto found = tables_.find(table);
    return found == tables_.end() ? nullptr : &found->second;
}

void CopyState::set(const std::string& table, TableStage stage) {
    tables_[table] = stage;
    save();
}

void CopyState::setComplete() {
    complete_ = true;
    save();
}

void CopyState::clear() {
    tables_.clear();
    points_.clear();
    complete_ = false;
    std::error_code ec;
    std::filesystem::remove(file_, ec);
}

std::string CopyState::text() const {
    std::ostringstream text;
    text << header << "\n";
    if (!databases_.empty())
        text << databasesWord << databases_ << "\n";
    for (const auto& [name, stage] : tables_)
        text << word(stage) << ' ' << prep::delimitedIdentifier(name) << "\n";
    for (const auto& [name, p] : points_) {
        if (p.committed)
            text << pointLine(committedWord, *p.committed, name);
        if (p.pending)
            text << pointLine(pendingWord, *p.pending, name);
    }
    if (complete_)
        text << "complete\n";
    return text.str();
}

void CopyState::save() const {
    db::writeFileAtomically(file_, text(), "the copy state file");
}

} // namespace vessora::copy
