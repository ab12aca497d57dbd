#pragma once

#include "KeyRange.h"
#include "ResumePoint.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessora::copy {

/// How far the copy of one table got.
enum class TableStage { Started, FirstPassDone, Done };

/// One range of a split table, as the state records it.
struct RecordedRange {
    KeyRange bounds;
    /// Every row of the range is committed.
    bool done = false;
    /// Its commits, as a keyed table's (none once it is done).
    CommitPoints points;
    /// The state file's line it was read from; 0 when this copy recorded it.
    int line = 0;
};

/// The ranges a table was split into, in the order of their keys, each beginning where the
/// one before ends and the first open below; and the kind of the key they were cut for.
struct TableRanges {
    IntegerKind kind = IntegerKind::Integer;
    std::vector<RecordedRange> ranges;
};

/// The copy's own record of its progress, in the working folder, so that a copy stopped for
/// any reason resumes: which tables it started and which it finished. Rewritten atomically
/// at every change. It is bound to what the destination holds, not only to its name: the rows
/// each finished table held and the destination's next transaction when it was written, so
/// that a fresh or older copy of the destination's file is told from the one the copy wrote.
class CopyState {
public:
    explicit CopyState(std::filesystem::path file);

    /// Reads the file; no file is an empty state. Throws Failure when it is unreadable, no
    /// regular file or not one the copy wrote.
    void load();
    /// Replaces the state by the one `text` (a state file's content) holds, as load() reads
    /// it; a refusal names this state's file and the line.
    void loadText(std::string_view text);
    /// The state file's text for this state, as every change writes it.
    std::string text() const;
    /// Every table the copy started, with its stage.
    const std::map<std::string, TableStage>& tables() const { return tables_; }
    /// The stage of a table; nothing when the copy never started it.
    const TableStage* stage(const std::string& table) const;
    /// Sets the stage of a table; Started forgets the rows recorded for it.
    void set(const std::string& table, TableStage stage);
    /// Sets a table finished (its first pass or whole: `stage` is not Started) with the rows
    /// the destination holds in it now.
    void finish(const std::string& table, TableStage stage, std::int64_t rows);
    /// The rows the destination held in each finished table when the copy finished it; a
    /// table finished by a copy that recorded none is missing.
    const std::map<std::string, std::int64_t>& rows() const { return rows_; }
    /// The destination's next transaction (MON$NEXT_TRANSACTION) when the state was written;
    /// 0 when the file names none. An older copy of the destination's file has a smaller one.
    std::int64_t nextTransaction() const { return nextTransaction_; }
    /// Keeps the greater of `next` and the one recorded; written with the next change.
    void noteNextTransaction(std::int64_t next);
    /// The commits recorded for a keyed table that the copy started (none: both empty).
    CommitPoints points(const std::string& table) const;
    /// Records the point of a commit about to be made, before the destination commits.
    void setPending(const std::string& table, ResumePoint point);
    /// The pending commit is done: its point becomes the committed one.
    void confirmPending(const std::string& table);
    /// Forgets the points of a table the copy finished.
    void dropPoints(const std::string& table);
    /// The ranges recorded for a table the copy split; nothing for one it copies whole.
    const TableRanges* ranges(const std::string& table) const;
    /// Records a table started and split into `ranges`, in one rewrite: before any of their
    /// rows moves.
    void startRanges(const std::string& table, TableRanges ranges);
    /// The commits recorded for the range numbered `range` (from 1) of a split table.
    CommitPoints rangePoints(const std::string& table, std::size_t range) const;
    /// setPending() and confirmPending() for one range of a split table.
    void setRangePending(const std::string& table, std::size_t range, ResumePoint point);
    void confirmRangePending(const std::string& table, std::size_t range);
    /// The range has every row committed: it is recorded done and its points forgotten;
    /// unless it is the last of the table's ranges not done: then nothing changes, and true
    /// says that the table is to be finished now (finish() forgets its ranges).
    bool finishRange(const std::string& table, std::size_t range);
    /// Every table and the generators are done.
    bool complete() const { return complete_; }
    void setComplete();
    /// Removes the file (a copy started over with --truncate).
    void clear();
    bool empty() const { return tables_.empty() && !complete_; }
    /// The databases the recorded copy runs between (databasesOf()); empty when the file
    /// names none. Written with the next change.
    const std::string& databases() const { return databases_; }
    void setDatabases(std::string databases) { databases_ = std::move(databases); }
    const std::filesystem::path& file() const { return file_; }

private:
    /// Forgets every table's stage, rows and points, the next transaction and the completion.
    void forget();
    /// Reads a line of a split table's ranges, after its first word `kind`; false unless it
    /// is one that fits the lines before (`line`: its number).
    bool readRangeLine(std::string_view kind, std::string rest, int line);
    /// The lines of a table's ranges and their points.
    static std::string rangeLines(const std::string& table, const TableRanges& ranges);
    void save() const;
    std::filesystem::path file_;
    std::map<std::string, TableStage> tables_;
    std::map<std::string, std::int64_t> rows_;
    std::int64_t nextTransaction_ = 0;
    std::map<std::string, CommitPoints> points_;
    std::map<std::string, TableRanges> ranges_;
    bool complete_ = false;
    std::string databases_;
};

/// A count as the state files write it: decimal digits without a leading zero, below 10^18;
/// nothing when `digits` is not one.
std::optional<std::int64_t> readStateCount(std::string_view digits);

/// The state file's name in the working folder.
inline constexpr const char* copyStateFileName = "vessora-copy.state";

} // namespace vessora::copy
