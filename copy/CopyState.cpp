#include "CopyState.h"

#include "PointText.h"
#include "StateLines.h"
#include "db/AtomicFile.h"
#include "db/Failure.h"
#include "db/SmallFile.h"
#include "db/SqlText.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace vessora::copy {
namespace {

using namespace stateLines;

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

/// Open the lines of a keyed table's points: "committed-point ROWS KEY NAME".
constexpr std::string_view committedWord = "committed-point";
constexpr std::string_view pendingWord = "pending-point";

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

void CopyState::save() const {
    db::writeFileAtomically(file_, text(), "the copy state file");
}

} // namespace vessora::copy
