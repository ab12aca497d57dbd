#include "TableCopier.h"

#include "BlobCopy.h"
#include "BlockWriter.h"
#include "Completeness.h"
#include "DeferredColumns.h"
#include "ReservedLoad.h"
#include "RowFailure.h"
#include "TablePosition.h"
#include "TableReader.h"
#include "db/Failure.h"
#include "db/ServerErrors.h"

#include <chrono>
#include <optional>
#include <thread>

namespace vessora::copy {

/// One call of copyRows: the origin's reader, the destination's writer and load, and where
/// the copy stands.
struct TableCopier::Run {
    TableCopier& owner;
    const catalogue::TableCopy& t;
    const catalogue::Table& dt;
    TableProgress& progress;
    std::vector<unsigned> deferred;
    BlobCopy content;
    TableReader reader;
    BlockWriter writer;
    TablePosition at;
    std::optional<db::BulkTransaction> tx;
    /// The table resumes a copy that stopped: its reservation waits a little for that copy's
    /// transaction to be rolled back.
    bool resumed;

    Run(TableCopier& o, const catalogue::TableCopy& table, const catalogue::Table& destination,
        TableProgress& p, CommitLog& log, bool resume, const KeyRange& range)
        : owner(o), t(table), dt(destination), progress(p), deferred(deferredFields(table)),
          content(o.link_, table, o.settings_.path),
          reader(o.link_.origin, o.link_.snapshot, table, content.inlined(), range),
          writer(o.link_.destination, table, content.inlined(), content.blocks(),
                 o.settings_.commitEvery),
          at(table, reader, log), resumed(resume) {}

    const std::string& command() const { return owner.settings_.resumeCommand; }
    db::BulkTransaction& load() {
        if (!tx)
            startLoad();
        return *tx;
    }
    void startLoad() {
        tx.reset();
        tx.emplace(
            reservedLoad(owner.link_.destination, t.name, command(), resumed, reader.range()));
    }
    void resume() {
        at.resume(
            owner.link_, [this]() -> auto& { return load(); }, command());
    }

    /// Adds the fetched row; sends a block when it is full.
    void add() {
        db::Message& row = reader.row();
        for (unsigned i : deferred)
            row.setNull(i);
        writer.add(*tx, row, [this](db::Message& r, bool all) {
            content.copy(r, reader.blobFields(), all, *tx);
        });
        at.added();
        progress.done.fetch_add(1, std::memory_order_relaxed);
    }

    /// Sends what both lanes hold and commits: the rows since the last commit, at most
    /// --commit-every of them.
    void commit() {
        writer.flush(*tx);
        at.commitSent(writer.sinceCommit(), *tx);
        at.committed(writer.sinceCommit());
        writer.committed();
    }

    /// Rolls back the rows since the last commit and starts a new load; the next rows go
    /// one at a time while `rows` are sent.
    void rollBack(std::int64_t rows) {
        const std::int64_t sent = writer.sinceCommit();
        tx->rollback();
        startLoad();
        progress.done.fetch_sub(sent, std::memory_order_relaxed);
        writer.drop();
        writer.oneByOne(rows);
    }

    /// The failure of the fetched row. The rows sent one at a time before it are good: they
    /// are committed with the rest, and a resume goes on from here.
    [[noreturn]] void fail(const db::Failure& f) {
        const db::Message& row = reader.row();
        const std::string column = refusedColumn(owner.link_.destination, t, dt, row);
        try {
            at.commitSent(writer.sinceCommit(), *tx);
        } catch (const db::Failure&) {
        }
        throw stoppedAtRow(f, t.name, column,
                           rowName(owner.link_.origin, owner.link_.snapshot, t, reader.key(), row,
                                   at.committed() + writer.sinceCommit() + 1),
                           command(), owner.settings_.deferChecks);
    }
};

TableCopier::TableCopier(WorkerLink link, const CopySettings& settings, const StopRequest& stop)
    : link_(link), settings_(settings), stop_(stop) {}

std::int64_t TableCopier::copyRows(const catalogue::TableCopy& table,
                                   const catalogue::Table& destinationTable, bool resume,
                                   TableProgress& progress, CommitLog& log, const KeyRange& range) {
    Run run(*this, table, destinationTable, progress, log, resume, range);
    if (resume)
        run.resume();
    else
        run.reader.open();
    run.writer.prepare(run.load(), run.reader.row());
    int waits = 0;
    for (;;) {
        try {
            while (run.reader.next()) {
                stopIfAsked(stop_, settings_.resumeCommand);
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
            // A resumed table whose first rows meet the rows of the run that stopped: that
            // run's attachment is gone, but the server may not have rolled its transaction back
            // yet, or may still be carrying out the commit it had asked for (so the resume
            // point is found again). Everything since is dropped and the resume starts again.
            const bool theirs =
                kind == db::ServerFailure::DuplicateKey || kind == db::ServerFailure::LockConflict;
            if (resume && run.at.committed() == 0 && theirs && waits < 40) {
                ++waits;
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                run.rollBack(0);
                run.at.resumeAgain(
                    link_, [&]() -> auto& { return run.load(); }, settings_.resumeCommand);
                continue;
            }
            // A refused block: its rows are rolled back and read again, to be sent one at a
            // time, so that the row the server refuses is known. A refused single row: that
            // row is the failure.
            if (!run.writer.single() && run.writer.blocks()) {
                run.rollBack(run.writer.sinceCommit() + 1);
                run.at.reopenAfterCommitted();
                continue;
            }
            run.fail(f);
        }
    }
    run.reader.close();
    return run.at.committed();
}

std::int64_t TableCopier::expectComplete(const catalogue::TableCopy& table) {
    return copy::expectComplete(link_, table, settings_.resumeCommand);
}

void TableCopier::setDeferred(const catalogue::TableCopy& table) {
    copy::setDeferred(link_, table, settings_, stop_);
}

} // namespace vessora::copy
