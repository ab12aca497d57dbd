#pragma once

#include "ResumePoint.h"
#include "TableReader.h"
#include "WorkerLink.h"
#include "catalogue/CopyPlan.h"
#include "db/Bulk.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vessora::copy {

/// Where one call's copy of a table stands, and so where its origin cursor opens: the point a
/// resumed table went on from, the keys of the last row added and of the last row committed
/// (in the origin's types), the rows committed, and the commit points recorded in the log.
class TablePosition {
public:
    TablePosition(const catalogue::TableCopy& table, TableReader& reader, CommitLog& log)
        : table_(table), reader_(reader), log_(log) {}

    /// Opens the cursor where an interrupted copy stands: after the last key the copy itself
    /// committed, in the origin's order, once the destination is shown to hold just the rows
    /// up to it; or (without a key) at the start, the destination's rows deleted in `load()`,
    /// the load's own transaction, so that no other writer comes in between.
    void resume(const WorkerLink& link, const std::function<db::BulkTransaction&()>& load,
                const std::string& resumeCommand);
    /// Opens the cursor after the point the table resumed from (its start when it did not).
    void openAfterStart();

    /// `row` was added: the cursor would go on after it.
    void added(const db::Message& row) { reader_.keepKey(row, lastRow_); }
    /// Commits the `rows` rows sent since the last commit, retaining `load` and so the
    /// table's reservation; the resume point is recorded pending before and confirmed after (a
    /// stop between the two steps leaves both; a resume tells them apart by the row count).
    void commitSent(std::int64_t rows, db::BulkTransaction& load);
    /// Those rows are committed: counted, and the last of them is where a retry goes on.
    void committed(std::int64_t rows) {
        committed_ += rows;
        lastCommitted_ = lastRow_;
    }
    /// The rows since the last commit were rolled back: the cursor opens again after the last
    /// row committed, to read them again.
    void reopenAfterCommitted();
    /// The rows since the start were rolled back: the table resumes again.
    void resumeAgain(const WorkerLink& link, const std::function<db::BulkTransaction&()>& load,
                     const std::string& resumeCommand) {
        lastRow_.reset();
        resume(link, load, resumeCommand);
    }

    /// Rows committed by this call.
    std::int64_t committed() const { return committed_; }

private:
    const catalogue::TableCopy& table_;
    TableReader& reader_;
    CommitLog& log_;
    std::optional<db::Message> lastRow_;
    std::optional<db::Message> lastCommitted_;
    /// Where a resumed table went on from (no rows: its start).
    ResumePoint start_;
    std::int64_t committed_ = 0;
};

} // namespace vessora::copy
