#pragma once

#include "BlobCopy.h"
#include "BlockWriter.h"
#include "Copy.h"
#include "ReadAhead.h"
#include "ResumePoint.h"
#include "TablePosition.h"
#include "TableReader.h"
#include "WorkerLink.h"
#include "catalogue/CopyPlan.h"
#include "db/Bulk.h"
#include "db/Failure.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vessora::copy {

/// One call's load of one table's rows: the origin's reader, read ahead on a thread of its own
/// while the job's thread writes, the destination's writer and load transaction, and where the
/// copy stands. Whatever uses the origin on the job's thread (a resume, a reopen, the name of
/// a refused row) stops the reading first; it starts again after. Only the rows of `range` of a
/// split table, beside its other ranges.
class TableLoad {
public:
    TableLoad(const WorkerLink& link, const CopySettings& settings,
              const catalogue::TableCopy& table, const catalogue::Table& destinationTable,
              TableProgress& progress, CommitLog& log, bool resumed, const KeyRange& range);

    /// Opens the origin's rows (where the stopped copy stands, when resumed), prepares the
    /// writer and starts reading ahead.
    void start();
    /// The next row; false after the last.
    bool next() { return ahead_.next(row_, link_.destination, load()); }
    /// Adds the row next() gave; sends a block when one is full.
    void add();
    bool commitDue() const { return writer_.commitDue(); }
    /// Sends what every lane holds and commits: the rows since the last commit, at most
    /// --commit-every of them.
    void commit();
    /// Commits the last rows and ends the load.
    void finish();

    /// Rolls back everything since the start, and the table resumes again.
    void resumeAgain();
    /// Whether a refused row is found by sending the rows again one at a time: not when they
    /// already go so.
    bool canGoOneByOne() const { return !writer_.single() && writer_.blocks(); }
    /// Rolls back the rows since the last commit and reads them again, to be sent one at a
    /// time with the row the failure met.
    void goOneByOne();
    /// The failure of the row next() gave. The rows sent one at a time before it are good:
    /// they are committed with the rest, and a resume goes on from here.
    [[noreturn]] void fail(const db::Failure& f);

    /// Rows committed by this call.
    std::int64_t committed() const { return at_.committed(); }

private:
    db::BulkTransaction& load();
    void startLoad();
    void rollBack(std::int64_t oneByOne);
    const std::string& command() const { return settings_.resumeCommand; }

    WorkerLink link_;
    const CopySettings& settings_;
    const catalogue::TableCopy& table_;
    const catalogue::Table& destinationTable_;
    TableProgress& progress_;
    std::vector<unsigned> deferred_;
    BlobCopy content_;
    TableReader reader_;
    BlockWriter writer_;
    TablePosition at_;
    std::optional<db::BulkTransaction> tx_;
    /// The table resumes a copy that stopped: its reservation waits a little for that copy's
    /// transaction to be rolled back.
    bool resumed_;
    db::Message row_;
    /// Last, so that its thread ends before what it reads goes.
    ReadAhead ahead_;
};

} // namespace vessora::copy
