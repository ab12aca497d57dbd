#include "Completeness.h"

#include "ResumePoint.h"
#include "db/Failure.h"
#include "db/SqlText.h"

namespace vessora::copy {

std::int64_t expectComplete(const WorkerLink& link, const catalogue::TableCopy& t,
                            const std::string& resumeCommand) {
    const std::int64_t read = tableRows(link.origin, link.snapshot, t.name);
    db::BulkTransaction look(link.destination, db::TransactionOptions::readOnlySnapshot());
    const std::int64_t held = tableRows(link.destination, look, t.name);
    look.commit();
    if (held != read)
        throw db::Failure("The copy of table " + db::sqlName(t.name) +
                          " is not complete: the destination holds " + std::to_string(held) +
                          " rows, the origin's snapshot " + std::to_string(read) +
                          ". Find what else writes into it, then run " + resumeCommand +
                          " --truncate to copy it again");
    return held;
}

} // namespace vessora::copy
