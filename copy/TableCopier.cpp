#include "TableCopier.h"

#include "Completeness.h"
#include "DeferredColumns.h"
#include "ReservedLoad.h"
#include "TableLoad.h"
#include "db/Failure.h"
#include "db/ServerErrors.h"

#include <chrono>
#include <thread>

namespace vessora::copy {
namespace {

/// Times a resumed table waits for the rows of the run that stopped, a quarter of a second
/// each.
constexpr int resumeWaits = 40;

} // namespace

TableCopier::TableCopier(WorkerLink link, const CopySettings& settings, const StopRequest& stop)
    : link_(link), settings_(settings), stop_(stop) {}

std::int64_t TableCopier::copyRows(const catalogue::TableCopy& table,
                                   const catalogue::Table& destinationTable, bool resume,
                                   TableProgress& progress, CommitLog& log, const KeyRange& range) {
    TableLoad load(link_, settings_, table, destinationTable, progress, log, resume, range);
    load.start();
    int waits = 0;
    for (;;) {
        try {
            while (load.next()) {
                stopIfAsked(stop_, settings_.resumeCommand);
                load.add();
                // Counted over every lane: a block that is not full is sent short.
                if (load.commitDue())
                    load.commit();
            }
            load.finish();
            return load.committed();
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
            if (resume && load.committed() == 0 && theirs && waits < resumeWaits) {
                ++waits;
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                load.resumeAgain();
                continue;
            }
            // A refused block: its rows are rolled back and read again, to be sent one at a
            // time, so that the row the server refuses is known. A refused single row: that
            // row is the failure.
            if (load.canGoOneByOne()) {
                load.goOneByOne();
                continue;
            }
            load.fail(f);
        }
    }
}

std::int64_t TableCopier::expectComplete(const catalogue::TableCopy& table, bool resumed) {
    return copy::expectComplete(link_, table, resumed, settings_);
}

void TableCopier::setDeferred(const catalogue::TableCopy& table) {
    copy::setDeferred(link_, table, settings_, stop_);
}

} // namespace vessora::copy
