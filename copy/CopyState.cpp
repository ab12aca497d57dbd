#include "CopyState.h"

#include "PointText.h"
#include "db/AtomicFile.h"
#include "db/Failure.h"
#include "db/SmallFile.h"
#include "db/SqlText.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace vessora::copy {
namespace {

constexpr const char* header = "# vessora copy state: do not edit";
/// Opens the second line, when the state names its databases.
constexpr const char* databasesWord = "databases ";
/// Opens the line of the destination's next transaction when the state was written.
constexpr std::string_view nextTransactionWord = "next-transaction ";
/// Opens the line of a finished table's rows in the destination: "rows N "TABLE"".
constexpr std::string_view rowsWord = "rows ";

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
    std::optional<std::string> read = db::delimitedName(rest);
    if (read)
        name = std::move(*read);
    return read.has_value();
}

/// Open the lines of a keyed table's points: "committed-point ROWS KEY NAME".
constexpr std::string_view committedWord = "committed-point";
constexpr std::string_view pendingWord = "pending-point";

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

/// Open the lines of a split table's ranges, after its stage: "range N KIND LOW HIGH NAME"
/// (rows still to copy) or "range-done ..." (every row committed), a bound "-" when open;
/// and of the points of a range not done: "range-committed-point N ROWS KEY NAME".
constexpr std::string_view rangeWord = "range";
constexpr std::string_view rangeDoneWord = "range-done";
constexpr std::string_view rangeCommittedWord = "range-committed-point";
constexpr std::string_view rangePendingWord = "range-pending-point";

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

} // namespace

std::optional<std::int64_t> readStateCount(std::string_view digits) {
    if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

CopyState::CopyState(std::filesystem::path file) : file_(std::move(file)) {}

void CopyState::forget() {
    tables_.clear();
    rows_.clear();
    nextTransaction_ = 0;
    points_.clear();
    ranges_.clear();
    complete_ = false;
}

void CopyState::load() {
    forget();
    databases_.clear();
    if (const auto text = db::readSmallFile(file_, "the copy state file"))
        loadText(*text);
}

void CopyState::loadText(std::string_view text) {
    forget();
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
        if (line.rfind(nextTransactionWord, 0) == 0) {
            const auto next =
                readStateCount(std::string_view(line).substr(nextTransactionWord.size()));
            if (!next)
                bad(number);
            noteNextTransaction(*next);
            continue;
        }
        if (line.rfind(rowsWord, 0) == 0) {
            // The rows of a table the lines before record finished.
            const std::size_t blank = line.find(' ', rowsWord.size());
            if (blank == std::string::npos)
                bad(number);
            const auto rows = readStateCount(
                std::string_view(line).substr(rowsWord.size(), blank - rowsWord.size()));
            std::string name;
            if (!rows || !undelimit(line.substr(blank + 1), name) || !stage(name) ||
                *stage(name) == TableStage::Started)
                bad(number);
            rows_[name] = *rows;
            continue;
        }
        const std::size_t blank = line.find(' ');
        std::string name;
        const std::string_view kind = std::string_view(line).substr(0, blank);
        if (blank != std::string::npos &&
            (kind == rangeWord || kind == rangeDoneWord || kind == rangeCommittedWord ||
             kind == rangePendingWord)) {
            if (!readRangeLine(kind, line.substr(blank + 1), number))
                bad(number);
            continue;
        }
        if (blank != std::string::npos && (kind == committedWord || kind == pendingWord)) {
            // As text() writes them: after the table's stage, the committed point before the
            // pending one, which adds rows to it.
            ResumePoint point;
            if (!pointOf(line.substr(blank + 1), point, name) || !stage(name))
                bad(number);
            CommitPoints& p = points_[name];
            if (p.pending || (kind == committedWord && p.committed) ||
                (kind == pendingWord && p.committed && point.rows <= p.committed->rows))
                bad(number);
            (kind == committedWord ? p.committed : p.pending) = std::move(point);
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
        if (tables_[name] == TableStage::Started)
            rows_.erase(name);
        else
            ranges_.erase(name);
    }
    if (number == 0)
        bad(1);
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
    if (stage == TableStage::Started)
        rows_.erase(table);
    else
        ranges_.erase(table);
    save();
}

void CopyState::finish(const std::string& table, TableStage stage, std::int64_t rows) {
    tables_[table] = stage;
    rows_[table] = rows;
    ranges_.erase(table);
    save();
}

void CopyState::noteNextTransaction(std::int64_t next) {
    nextTransaction_ = std::max(nextTransaction_, next);
}

void CopyState::setComplete() {
    complete_ = true;
    save();
}

void CopyState::clear() {
    forget();
    std::error_code ec;
    std::filesystem::remove(file_, ec);
}

std::string CopyState::text() const {
    std::ostringstream text;
    text << header << "\n";
    if (!databases_.empty())
        text << databasesWord << databases_ << "\n";
    if (nextTransaction_ > 0)
        text << nextTransactionWord << nextTransaction_ << "\n";
    for (const auto& [name, stage] : tables_) {
        text << word(stage) << ' ' << db::sqlName(name) << "\n";
        if (const auto rows = rows_.find(name); rows != rows_.end())
            text << rowsWord << rows->second << ' ' << db::sqlName(name) << "\n";
        if (const auto ranges = ranges_.find(name); ranges != ranges_.end())
            text << rangeLines(name, ranges->second);
    }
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

const TableRanges* CopyState::ranges(const std::string& table) const {
    const auto found = ranges_.find(table);
    return found == ranges_.end() ? nullptr : &found->second;
}

void CopyState::startRanges(const std::string& table, TableRanges ranges) {
    tables_[table] = TableStage::Started;
    rows_.erase(table);
    ranges_[table] = std::move(ranges);
    save();
}

CommitPoints CopyState::rangePoints(const std::string& table, std::size_t range) const {
    return ranges_.at(table).ranges.at(range - 1).points;
}

void CopyState::setRangePending(const std::string& table, std::size_t range, ResumePoint point) {
    ranges_.at(table).ranges.at(range - 1).points.pending = std::move(point);
    save();
}

void CopyState::confirmRangePending(const std::string& table, std::size_t range) {
    CommitPoints& p = ranges_.at(table).ranges.at(range - 1).points;
    if (p.pending)
        p.committed = std::move(p.pending);
    p.pending.reset();
    save();
}

bool CopyState::finishRange(const std::string& table, std::size_t range) {
    std::vector<RecordedRange>& ranges = ranges_.at(table).ranges;
    const bool last = std::none_of(ranges.begin(), ranges.end(), [&](const RecordedRange& r) {
        return !r.done && &r != &ranges.at(range - 1);
    });
    if (last)
        return true;
    ranges[range - 1].done = true;
    ranges[range - 1].points = {};
    save();
    return false;
}

std::string CopyState::rangeLines(const std::string& table, const TableRanges& ranges) {
    std::string text;
    const std::string name = db::sqlName(table);
    for (std::size_t i = 0; i < ranges.ranges.size(); ++i) {
        const RecordedRange& r = ranges.ranges[i];
        const std::string number = std::to_string(i + 1);
        text += std::string(r.done ? rangeDoneWord : rangeWord) + ' ' + number + ' ' +
                kindWord(ranges.kind) + ' ' + boundText(r.bounds.low) + ' ' +
                boundText(r.bounds.high) + ' ' + name + "\n";
        if (r.points.committed)
            text += pointLine(std::string(rangeCommittedWord) + ' ' + number, *r.points.committed,
                              table);
        if (r.points.pending)
            text +=
                pointLine(std::string(rangePendingWord) + ' ' + number, *r.points.pending, table);
    }
    return text;
}

bool CopyState::readRangeLine(std::string_view kind, std::string rest, int line) {
    std::vector<std::string> words;
    std::string name;
    const bool point = kind == rangeCommittedWord || kind == rangePendingWord;
    if (!splitWords(rest, point ? 1 : 4, words))
        return false;
    const std::optional<std::int64_t> number = readStateCount(words[0]);
    ResumePoint at;
    if (!number || (point ? !pointOf(rest, at, name) : !undelimit(rest, name)))
        return false;
    const TableStage* s = stage(name);
    if (!s || *s != TableStage::Started)
        return false;
    if (point) {
        // As for a table's points: the committed one before the pending one, which adds rows.
        const auto found = ranges_.find(name);
        if (found == ranges_.end() || *number < 1 ||
            static_cast<std::size_t>(*number) > found->second.ranges.size())
            return false;
        RecordedRange& r = found->second.ranges[*number - 1];
        CommitPoints& p = r.points;
        if (r.done || p.pending || (kind == rangeCommittedWord && p.committed) ||
            (kind == rangePendingWord && p.committed && at.rows <= p.committed->rows))
            return false;
        (kind == rangeCommittedWord ? p.committed : p.pending) = std::move(at);
        return true;
    }
    const std::optional<IntegerKind> integer = kindOfWord(words[1]);
    RecordedRange r;
    r.done = kind == rangeDoneWord;
    r.line = line;
    if (!integer || !boundOf(words[2], *integer, r.bounds.low) ||
        !boundOf(words[3], *integer, r.bounds.high) ||
        (r.bounds.low && r.bounds.high && *r.bounds.low >= *r.bounds.high))
        return false;
    // Each range numbered in turn, of the first one's kind, beginning where the one before
    // ends: no key in two ranges, none between them; the first open below.
    const auto found = ranges_.find(name);
    const std::size_t before = found == ranges_.end() ? 0 : found->second.ranges.size();
    if (static_cast<std::size_t>(*number) != before + 1)
        return false;
    if (before == 0) {
        if (r.bounds.low)
            return false;
        ranges_[name] = TableRanges{*integer, {std::move(r)}};
        return true;
    }
    TableRanges& t = found->second;
    const RecordedRange& previous = t.ranges.back();
    if (t.kind != *integer || !previous.bounds.high || r.bounds.low != previous.bounds.high)
        return false;
    t.ranges.push_back(std::move(r));
    return true;
}

void CopyState::save() const {
    db::writeFileAtomically(file_, text(), "the copy state file");
}

} // namespace vessora::copy
