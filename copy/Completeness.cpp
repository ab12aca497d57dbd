#include "Completeness.h"

#include "ResumePoint.h"
#include "db/Failure.h"
#include "db/SqlText.h"

namespace vessora::copy {

std::int64_t expectComplete(const WorkerLink& link, const catalogue::TableCopy& t, bool resumed,
                            const CopySettings& settings) {
    const std::string& resumeCommand = settings.resumeCommand;
    const std::int64_t read = tableRows(link.origin, link.snapshot, t.name);
    db::BulkTransaction look(link.destination, db::TransactionOptions::readOnlySnapshot());
    const std::int64_t held = tableRows(link.destination, look, t.name);
    look.commit();
    // A resumed table of a followed origin differs by the changes since the run that stopped,
    // which the catch-up applies after the copy.
    if (held == read || (resumed && settings.changesFollowed))
        return held;
    const std::string counts = "The copy of table " + db::sqlName(t.name) +
                               " is not complete: the destination holds " + std::to_string(held) +
                               " rows, the origin's snapshot " + std::to_string(read);
    // More rows than the copy read came from a stopped run, of rows the origin deleted since,
    // or from another writer; fewer, from reads of the origin that did not give every row its
    // count finds (nothing else deletes under the reservation).
    if (held > read && resumed)
        throw db::Failure(counts + ": the origin changed since the copy stopped, its count " +
                          "short of the rows the copy had taken from it then (or something " +
                          "else writes into the destination). Run " + resumeCommand +
                          " --truncate to copy it again");
    if (held > read)
        throw db::Failure(counts + ". Find what else writes into it, then run " + resumeCommand +
                          " --truncate to copy it again");
    throw db::Failure(counts + ": the copy's reads of the origin, by its key, did not give " +
                      std::to_string(read - held) + " of the rows its count finds. Run " +
                      resumeCommand + " --truncate --jobs 1 to copy it again whole");
}

} // namespace vessora::copy
