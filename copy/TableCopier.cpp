#include "TableCopier.h"

#include "ArrayColumns.h"
#include "BlockWriter.h"
#include "CheckDeferral.h"
#include "ResumePoint.h"
#include "RowFailure.h"
#include "TableReader.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/InlineBlob.h"
#include "db/ServerErrors.h"
#include "db/SqlText.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace vessora::copy {
namespace {

using catalogue::TableCopy;

using db::columnList;
using db::sqlName;

/// A load into `table` that reserves it for its whole length (commits retaining keep the
/// reservation), so that no other writer's row lands among the copy's. Another attachment's
/// unfinished change to the table is the failure that names it. With `settle`, a conflict is
/// tried again for some seconds first: the transaction of a copy that was stopped may not be
/// rolled back by the server yet.
db::BulkTransaction reservedLoad(db::Connection& destination, const std::string& table,
                                 const std::string& resumeCommand, bool settle) {
    for (int tries = 1;; ++tries) {
        try {
            return db::BulkTransaction(destination, db::TransactionOptions::loadInto(table));
        } catch (const db::Failure& f) {
            if (db::classify(f) != db::ServerFailure::LockConflict)
                throw;
            if (settle && tries < 40) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                continue;
            }
            throw db::Failure("The copy cannot write into table " + sqlName(table) +
                                  ": another attachment is writing into it; close it and run " +
                                  resumeCommand + " again",
                              f.server());
        }
    }
}

/// The blob columns whose small values travel inline (db::chooseInline), from both sides'
/// types: none unless the rows go in blocks.
std::vector<db::InlineBlob> inlineBlobs(const WorkerLink& link, const TableCopy& t, bool blocks) {
    if (!blocks || t.columns.empty())
        return {};
    const std::string plainSelect = "SELECT " + columnList(t.columns) + " FROM " + sqlName(t.name);
    const db::Statement o(link.origin, link.snapshot, plainSelect);
    const db::Message from = o.outputMessage();
    db::BulkTransaction read(link.destination, db::TransactionOptions::readOnlySnapshot());
    const db::Message to = [&] {
        const db::Statement d(link.destination, read, plainSelect);
        return d.outputMessage();
    }();
    read.commit();
    return db::chooseInline(from.layout(), to.layout(), t.columns.size(),
                            db::characterSetsOf(link.origin, link.snapshot));
}

} // namespace

/// One call of copyRows: the origin's reader, the destination's writer and transaction, and
/// where the copy stands.
struct TableCopier::Run {
    TableCopier& owner;
    const TableCopy& t;
    const catalogue::Table& dt;
    TableProgress& progress;
    CommitLog& log;
    std::vector<unsigned> deferredFields;
    /// Arrays cannot be parameters of an EXECUTE BLOCK: a table with any goes row by row.
    ArrayColumns arrays;
    /// Blob columns whose small values travel inline, read as octets beside their ids (their
    /// inline fields follow the table's columns in the row). None on the row-by-row path.
    std::vector<db::InlineBlob> inlined;
    TableReader reader;
    BlockWriter writer;
    std::optional<db::BulkTransaction> tx;

    /// The key of the last row added, and of the last row committed, where a reopened cursor
    /// goes on (in the origin's types); none before the first.
    std::optional<db::Message> lastRow;
    std::optional<db::Message> lastCommitted;
    /// Where a resumed table went on from (no rows: its start).
    ResumePoint start;
    /// The table resumes a copy that stopped: its reservation waits a little for that copy's
    /// transaction to be rolled back.
    bool resumed = false;
    /// Rows committed by this call.
    std::int64_t committed = 0;

    Run(TableCopier& o, const TableCopy& table, const catalogue::Table& destination,
        TableProgress& p, CommitLog& l, bool resume)
        : owner(o), t(table), dt(destination), progress(p), log(l), arrays(table),
          inlined(inlineBlobs(o.link_, table,
                              o.settings_.path == WritePath::ExecuteBlock && arrays.empty())),
          reader(o.link_.origin, o.link_.snapshot, table, inlined),
          writer(o.link_.destination, table, inlined,
                 o.settings_.path == WritePath::ExecuteBlock && arrays.empty(),
                 o.settings_.commitEvery),
          resumed(resume) {
        for (const std::string& d : t.deferred)
            deferredFields.push_back(static_cast<unsigned>(
                std::find(t.columns.begin(), t.columns.end(), d) - t.columns.begin()));
    }

    db::Connection& origin() { return owner.link_.origin; }
    db::Connection& destination() { return owner.link_.destination; }
    db::BulkTransaction& snapshot() { return owner.link_.snapshot; }
    const std::string& resumeCommand() const { return owner.settings_.resumeCommand; }

    void startLoad() {
        tx.reset();
        tx.emplace(reservedLoad(destination(), t.name, resumeCommand(), resumed));
    }

    /// Where an interrupted copy stands: after the last key the copy itself committed, in the
    /// origin's order, once the destination is shown to hold just the rows up to it; or
    /// (without a key) no rows at all, since the table then starts over.
    void openForResume() {
        if (reader.key().empty()) {
            // In the load's own transaction: no other writer comes in between.
            if (!tx)
                startLoad();
            db::Statement remove(destination(), *tx, "DELETE FROM " + sqlName(t.name));
            remove.execute(*tx);
            tx->commitRetaining();
            reader.open();
            return;
        }
        const CommitPoints recorded = log.recorded();
        start = resumePoint(t, recorded, origin(), snapshot(), destination(), resumeCommand());
        // The count shows the stopped run's last commit done: it is confirmed. Not shown, it
        // stays pending: the server may still be carrying it out, and this run's first rows
        // then meet its rows and find the point again.
        if (recorded.pending && start.rows == recorded.pending->rows)
            log.confirmed();
        openAfterStart();
    }

    /// Opens the origin cursor after the point the table resumed from.
    void openAfterStart() {
        if (start.key.empty())
            reader.open();
        else
            reader.openAfter(keyMessage(start.key));
    }

    void prepareWrites() {
        if (!tx)
            startLoad();
        writer.prepare(*tx, reader.row());
    }

    bool isInlined(unsigned field) const {
        return std::any_of(inlined.begin(), inlined.end(),
                           [&](const db::InlineBlob& b) { return b.blob == field; });
    }

    /// Copies the blobs of `row` into new destination blobs, in place: all of them, or those
    /// that do not go inline; and its arrays.
    void copyContent(db::Message& row, bool all) {
        for (unsigned i : reader.blobFields()) {
            if (row.isNull(i) || (!all && isInlined(i)))
                continue;
            const db::BlobId id = row.blobId(i);
            row.setBlobId(i, db::writeBlob(destination(), *tx, [&](const db::SegmentSink& w) {
                              db::readBlob(origin(), snapshot(), id, w);
                          }));
        }
        arrays.copy(row, origin(), snapshot(), destination(), *tx);
    }

    /// Adds the fetched row; sends a block when it is full.
    void add() {
        db::Message& row = reader.row();
        for (unsigned i : deferredFields)
            row.setNull(i);
        writer.add(*tx, row, [this](db::Message& r, bool all) { copyContent(r, all); });
        reader.keepKey(lastRow);
        progress.done.fetch_add(1, std::memory_order_relaxed);
    }

    /// Sends what both lanes hold and commits: the rows since the last commit, at most
    /// --commit-every of them.
    void commit() {
        writer.flush(*tx);
        commitSent();
        committed += writer.sinceCommit();
        writer.committed();
        lastCommitted = lastRow;
    }

    /// Commits the rows sent, retaining the transaction and so the table's reservation; the
    /// resume point recorded pending before and confirmed after (a stop between the two steps
    /// leaves both; a resume tells them apart by the row count).
    void commitSent() {
        const bool point = !reader.key().empty() && writer.sinceCommit() > 0;
        if (point)
            log.pending({start.rows + committed + writer.sinceCommit(), keyOf(*lastRow)});
        tx->commitRetaining();
        if (point)
            log.confirmed();
    }

    /// Rolls back the rows since the last commit and starts a new load.
    void rollBack() {
        tx->rollback();
        startLoad();
        progress.done.fetch_sub(writer.sinceCommit(), std::memory_order_relaxed);
        writer.drop();
    }

    /// After a refused block: the rows since the last commit are rolled back and read again,
    /// to be sent one at a time, so that the row the server refuses is known.
    void retryOneByOne() {
        const std::int64_t rows = writer.sinceCommit();
        rollBack();
        writer.oneByOne(rows + 1);
        lastRow = lastCommitted;
        if (reader.key().empty())
            // Without a key the order is the origin's own, the same in the same snapshot.
            reader.openPast(committed);
        else if (lastCommitted)
            reader.openAfter(*lastCommitted);
        else
            openAfterStart();
    }

    /// A resumed table whose first rows meet the rows of the run that stopped: that run's
    /// attachment is gone, but the server may not have rolled its transaction back yet, or may
    /// still be carrying out the commit it had asked for (so the resume point is found again).
    /// Everything since is dropped and the resume starts again.
    void resumeAgain() {
        rollBack();
        writer.oneByOne(0);
        lastRow.reset();
        openForResume();
    }

    /// The failure of the fetched row: the table, the column the destination refuses, the
    /// row's key and the server's text.
    [[noreturn]] void fail(const db::Failure& f) {
        const db::Message& row = reader.row();
        const std::string column = refusedColumn(destination(), t, dt, row);
        // The rows sent one at a time before this one are good: they are committed with the
        // rest, and a resume goes on from here.
        try {
            commitSent();
        } catch (const db::Failure&) {
        }
        std::string where = "table " + sqlName(t.name);
        if (!column.empty())
            where += ", column " + sqlName(column);
        where += ", " + rowName(origin(), snapshot(), t, reader.key(), row,
                                committed + writer.sinceCommit() + 1);
        throw db::Failure("The copy stopped at " + where + ": " + f.what() +
                              "\nThe rows committed before it stay; mend the cause, then run " +
                              resumeCommand() + " again to resume" +
                              (db::classify(f) == db::ServerFailure::CheckViolation &&
                                       !owner.settings_.deferChecks
                                   ? checkViolationAdvice(f.what(), resumeCommand())
                                   : std::string()),
                          f.server());
    }
};

TableCopier::TableCopier(WorkerLink link, const CopySettings& settings, const StopRequest& stop)
    : link_(link), settings_(settings), stop_(stop) {}

std::int64_t TableCopier::copyRows(const TableCopy& table, const catalogue::Table& destinationTable,
                                   bool resume, TableProgress& progress, CommitLog& log) {
    Run run(*this, table, destinationTable, progress, log, resume);
    if (resume)
        run.openForResume();
    else
        run.reader.open();
    run.prepareWrites();
    int waits = 0;
    for (;;) {
        try {
            while (run.reader.next()) {
                if (stop_ && stop_())
                    throw db::Failure("interrupted: what is committed stays; run " +
                                      settings_.resumeCommand + " again to resume");
                run.add();
                // Counted over both lanes: a block that is not full is sent short.
                if (run.writer.commitDue())
                    run.commit();
            }
            run.commit();
            run.tx->commit();
            break;
        } catch (const db::Failure& f) {
            const db::ServerFailure kind = db::classify(f);
            // The program's own stop, or an attachment lost: nothing to find out row by row.
            if (kind == db::ServerFailure::None || kind == db::ServerFailure::ConnectionLost)
                throw;
            // The stopped run's rows, not yet rolled back by the server: wait a little for it.
            const bool theirs =
                kind == db::ServerFailure::DuplicateKey || kind == db::ServerFailure::LockConflict;
            if (resume && run.committed == 0 && theirs && waits < 40) {
                ++waits;
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                run.resumeAgain();
                continue;
            }
            // A refused block: find its row. A refused single row: that row is the failure.
            if (!run.writer.single() && run.writer.blocks()) {
                run.retryOneByOne();
                continue;
            }
            run.fail(f);
        }
    }
    run.reader.close();
    return run.committed;
}

std::int64_t TableCopier::expectComplete(const TableCopy& t) {
    const std::int64_t read = tableRows(link_.origin, link_.snapshot, t.name);
    db::BulkTransaction look(link_.destination, db::TransactionOptions::readOnlySnapshot());
    const std::int64_t held = tableRows(link_.destination, look, t.name);
    look.commit();
    if (held != read)
        throw db::Failure("The copy of table " + sqlName(t.name) +
                          " is not complete: the destination holds " + std::to_string(held) +
                          " rows, the origin's snapshot " + std::to_string(read) +
                          ". Find what else writes into it, then run " + settings_.resumeCommand +
                          " --truncate to copy it again");
    return held;
}

void TableCopier::setDeferred(const TableCopy& t) {
    std::vector<std::string> columns = t.deferred;
    columns.insert(columns.end(), t.key.begin(), t.key.end());
    std::string notNull;
    for (const std::string& d : t.deferred)
        notNull += (notNull.empty() ? "" : " OR ") + sqlName(d) + " IS NOT NULL";
    db::Statement select(link_.origin, link_.snapshot,
                         "SELECT " + columnList(columns) + " FROM " + sqlName(t.name) + " WHERE " +
                             notNull);
    std::string set;
    for (const std::string& d : t.deferred)
        set += (set.empty() ? "" : ", ") + sqlName(d) + " = ?";
    std::string where;
    for (const std::string& k : t.key)
        where += (where.empty() ? "" : " AND ") + sqlName(k) + " = ?";
    db::BulkTransaction tx =
        reservedLoad(link_.destination, t.name, settings_.resumeCommand, false);
    db::Statement update(link_.destination, tx,
                         "UPDATE " + sqlName(t.name) + " SET " + set + " WHERE " + where);
    db::Cursor cursor = select.open(link_.snapshot);
    db::Message row = cursor.message();
    std::int64_t since = 0;
    while (cursor.fetch(row)) {
        if (stop_ && stop_())
            throw db::Failure("interrupted: what is committed stays; run " +
                              settings_.resumeCommand + " again to resume");
        update.execute(tx, row);
        if (++since >= settings_.commitEvery) {
            tx.commitRetaining();
            since = 0;
        }
    }
    cursor.close();
    tx.commit();
}

} // namespace vessora::copy
