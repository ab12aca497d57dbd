/*
 * Keeps the key ranges a copy split each table into, each with a done flag and a committed and a
 * pending resume point, and writes them to and reads them back from the state text. startRanges
 * records a table's ranges and marks it started, and every change after that calls save(). Ranges
 * are numbered from 1 in every call. A point goes in through setRangePending and becomes committed
 * through confirmRangePending. rangeLines writes each range followed by its point lines, and
 * readRangeLine accepts lines back only in that order and only where each range follows on from
 * the one before.
 */
#include "CopyState.h"
#include "StateLines.h"
#include "db/SqlText.h"

#include <algorithm>

namespace vessora::copy {

using namespace stateLines;

// Null when the table has no recorded ranges.
const TableRanges* CopyState::ranges(const std::string& table) const {
    const auto found = ranges_.find(table);
    return found == ranges_.end() ? nullptr : &found->second;
}

void CopyState::startRanges(const std::string& table, TableRanges ranges) {
    tables_[table] = TableStage::Started;
    // Drops the table's entry in rows_, so a table that is split into ranges keeps none there.
    rows_.erase(table);
    ranges_[table] = std::move(ranges);
    save();
}

CommitPoints CopyState::rangePoints(const std::string& table, std::size_t range) const {
    // `range` counts from 1: at() throws std::out_of_range for an unknown table or for a number
    // outside 1..size, and 0 wraps round to the largest size_t.
    return ranges_.at(table).ranges.at(range - 1).points;
}

void CopyState::setRangePending(const std::string& table, std::size_t range, ResumePoint point) {
    ranges_.at(table).ranges.at(range - 1).points.pending = std::move(point);
    save();
}

void CopyState::confirmRangePending(const std::string& table, std::size_t range) {
    CommitPoints& p = ranges_.at(table).ranges.at(range - 1).points;
    // With no pending point the committed one stays as it was, and the state is still saved.
    if (p.pending)
        p.committed = std::move(p.pending);
    p.pending.reset();
    save();
}

bool CopyState::finishRange(const std::string& table, std::size_t range) {
    std::vector<RecordedRange>& ranges = ranges_.at(table).ranges;
    // `last` is true when every other range is done. For example, with 3 ranges where 1 and 3 are
    // done, finishing 2 returns true, leaves range 2 unchanged and saves nothing.
    const bool last = std::none_of(ranges.begin(), ranges.end(), [&](const RecordedRange& r) {
        // Compared by address, so the range being finished is left out whatever its own flag is.
        return !r.done && &r != &ranges.at(range - 1);
    });
    if (last)
        return true;
    ranges[range - 1].done = true;
    // A done range keeps no points, so rangeLines writes none for it, which readRangeLine requires
    // because it rejects points on a done range.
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
        // Committed before pending, the order readRangeLine accepts.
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
    // A point line takes one word (its range number) before the point and the name; a range line
    // takes four: number, kind, low bound and high bound.
    if (!splitWords(rest, point ? 1 : 4, words))
        return false;
    const std::optional<std::int64_t> number = readStateCount(words[0]);
    ResumePoint at;
    if (!number || (point ? !pointOf(rest, at, name) : !undelimit(rest, name)))
        return false;
    const TableStage* s = stage(name);
    // A range or point line is only taken for a table whose stage already reads Started, so the
    // stage lines must be read first.
    if (!s || *s != TableStage::Started)
        return false;
    if (point) {
        // As for a table's points: the committed one before the pending one, which adds rows.
        const auto found = ranges_.find(name);
        // The number must name a range already read, from 1 to the count so far.
        if (found == ranges_.end() || *number < 1 ||
            static_cast<std::size_t>(*number) > found->second.ranges.size())
            return false;
        RecordedRange& r = found->second.ranges[*number - 1];
        CommitPoints& p = r.points;
        // Rejects any point for a done range, any point after a pending one, a second committed
        // point, and a pending point that adds no rows. For example, with committed at 500 rows, a
        // pending point at 500 fails and one at 600 passes.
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
    // When both bounds are present, the low must be below the high: low 10 with high 10 fails.
    if (!integer || !boundOf(words[2], *integer, r.bounds.low) ||
        !boundOf(words[3], *integer, r.bounds.high) ||
        (r.bounds.low && r.bounds.high && *r.bounds.low >= *r.bounds.high))
        return false;
    // Each range numbered in turn, of the first one's kind, beginning where the one before
    // ends: no key in two ranges, none between them; the first open below.
    const auto found = ranges_.find(name);
    const std::size_t before = found == ranges_.end() ? 0 : found->second.ranges.size();
    // Numbers must run 1, 2, 3 with no gap or repeat.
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
    // Range 1 reaching up to 100 means range 2 must start at 100. A range that is open above can
    // only be the last, since nothing can follow it.
    if (t.kind != *integer || !previous.bounds.high || r.bounds.low != previous.bounds.high)
        return false;
    t.ranges.push_back(std::move(r));
    return true;
}

} // namespace vessora::copy
