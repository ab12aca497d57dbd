/*
 * Loads one table's rows for one call by tying together the origin reader, the read-ahead thread
 * that fills row_, the block writer, the table position and a load transaction that is created
 * lazily. The caller runs start(), then next(), add() and commit() when due, then finish(). After
 * a failure it may call resumeAgain() or goOneByOne() and loop again, or call fail(). Anything
 * that touches the origin on this thread first stops ahead_, and starts it again afterwards.
 * Progress is added per row and subtracted again for rows that are rolled back.
 */
#include "TableLoad.h"

#include "DeferredColumns.h"
#include "ReservedLoad.h"
#include "RowFailure.h"

namespace vessora::copy {

TableLoad::TableLoad(const WorkerLink& link, const CopySettings& settings,
                     const catalogue::TableCopy& table, const catalogue::Table& destinationTable,
                     TableProgress& progress, CommitLog& log, bool resumed, const KeyRange& range)
    : link_(link), settings_(settings), table_(table), destinationTable_(destinationTable),
      progress_(progress), deferred_(deferredFields(table)), content_(link, table, settings.path),
      reader_(link.origin, link.snapshot, table, content_.inlined(), range),
      writer_(link.destination, table, content_.inlined(), content_.blocks(),
              settings.path == WritePath::Batch, settings.commitEvery),
      at_(table, reader_, log), resumed_(resumed),
      ahead_(link.origin, link.snapshot, reader_, OriginContents(table, content_.inlined()),
             QueueBounds{readAheadBounds.items, readAheadBounds.bytes, settings.readAhead}) {}

// Passed as a callback to the position's resume, so the transaction and its reservation are made
// only when a resume actually needs them.
db::BulkTransaction& TableLoad::load() {
    if (!tx_)
        startLoad();
    return *tx_;
}

void TableLoad::startLoad() {
    tx_.reset();
    tx_.emplace(reservedLoad(link_.destination, table_.name, command(), resumed_, reader_.range()));
}

void TableLoad::start() {
    if (resumed_)
        at_.resume(
            link_, [this]() -> auto& { return load(); }, command());
    else
        reader_.open();
    // row_ is taken from the read-ahead only after the reader is opened, and the writer is
    // prepared inside a live transaction before reading starts.
    row_ = ahead_.rowMessage();
    writer_.prepare(load(), row_);
    ahead_.start(row_);
}

void TableLoad::add() {
    // Deferred columns go in as null here and are set later by the second pass.
    for (unsigned i : deferred_)
        row_.setNull(i);
    writer_.add(*tx_, row_, [this](db::Message& r, bool all) {
        content_.copy(r, ahead_.contents(), all, *tx_);
    });
    // The position keeps this row's key only after the writer has taken the row, so lastRow_ is
    // always a row that was sent.
    at_.added(row_);
    progress_.done.fetch_add(1, std::memory_order_relaxed);
}

void TableLoad::commit() {
    writer_.flush(*tx_);
    // Both steps read sinceCommit() before writer_.committed() is called, so they count the same
    // rows.
    at_.commitSent(writer_.sinceCommit(), *tx_);
    at_.committed(writer_.sinceCommit());
    writer_.committed();
}

void TableLoad::finish() {
    // commit() only retains the transaction; this commit ends it, and then the origin is freed for
    // the caller's thread.
    commit();
    tx_->commit();
    ahead_.stop();
    reader_.close();
}

/// Rolls back the rows since the last commit and starts a new load; the next `oneByOne` rows
/// go one at a time. The reading stops: it starts again where the caller reopens it.
void TableLoad::rollBack(std::int64_t oneByOne) {
    // Stopped before the rollback so the read-ahead thread no longer uses the origin while it is
    // reopened on this thread.
    ahead_.stop();
    // Read before drop(): if 300 rows were added since the last commit, done falls by 300.
    const std::int64_t sent = writer_.sinceCommit();
    tx_->rollback();
    startLoad();
    progress_.done.fetch_sub(sent, std::memory_order_relaxed);
    writer_.drop();
    writer_.oneByOne(oneByOne);
}

void TableLoad::resumeAgain() {
    // No rows go one by one; the position then resumes from the recorded point as a fresh start
    // would.
    rollBack(0);
    at_.resumeAgain(
        link_, [this]() -> auto& { return load(); }, command());
    ahead_.start(row_);
}

void TableLoad::goOneByOne() {
    // The rows already sent plus the refused row: 250 sent means the next 251 rows go singly.
    rollBack(writer_.sinceCommit() + 1);
    at_.reopenAfterCommitted();
    ahead_.start(row_);
}

void TableLoad::fail(const db::Failure& f) {
    ahead_.stop();
    const std::string column = refusedColumn(link_.destination, table_, destinationTable_, row_);
    try {
        // Commits the rows that were good when sent singly; a failure here is swallowed so that f
        // is the one reported.
        at_.commitSent(writer_.sinceCommit(), *tx_);
    } catch (const db::Failure&) {
    }
    throw stoppedAtRow(f, table_.name, column,
                       rowName(link_.origin, link_.snapshot, table_, reader_.key(), row_,
                               at_.committed() + writer_.sinceCommit() + 1),
                       command(), settings_.deferChecks);
}

} // namespace vessora::copy
