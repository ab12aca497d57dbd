#include "TablePosition.h"

#include "db/SqlText.h"

namespace vessora::copy {

void TablePosition::resume(const WorkerLink& link,
                           const std::function<db::BulkTransaction&()>& load,
                           const std::string& resumeCommand) {
    if (reader_.key().empty()) {
        db::BulkTransaction& tx = load();
        db::Statement remove(link.destination, tx, "DELETE FROM " + db::sqlName(table_.name));
        remove.execute(tx);
        tx.commitRetaining();
        reader_.open();
        return;
    }
    // The reservation first: it waits out the stopped run's load, whose last commit may still
    // be landing, so that the count below sees it. With the keys deferred nothing else would
    // stop this run from copying those rows again.
    load();
    const CommitPoints recorded = log_.recorded();
    start_ = resumePoint(table_, recorded, link.origin, link.snapshot, link.destination,
                         resumeCommand, reader_.within());
    // The count shows the stopped run's last commit done: it is confirmed. Not shown, it
    // stays pending: the server may still be carrying it out, and this run's first rows
    // then meet its rows and find the point again.
    if (recorded.pending && start_.rows == recorded.pending->rows)
        log_.confirmed();
    openAfterStart();
}

void TablePosition::openAfterStart() {
    if (start_.key.empty())
        reader_.open();
    else
        reader_.openAfter(keyMessage(start_.key));
}

void TablePosition::commitSent(std::int64_t rows, db::BulkTransaction& load) {
    const bool point = !reader_.key().empty() && rows > 0;
    if (point)
        log_.pending({start_.rows + committed_ + rows, keyOf(*lastRow_)});
    load.commitRetaining();
    if (point)
        log_.confirmed();
}

void TablePosition::reopenAfterCommitted() {
    lastRow_ = lastCommitted_;
    if (reader_.key().empty())
        // Without a key the order is the origin's own, the same in the same snapshot.
        reader_.openPast(committed_);
    else if (lastCommitted_)
        reader_.openAfter(*lastCommitted_);
    else
        openAfterStart();
}

} // namespace vessora::copy
