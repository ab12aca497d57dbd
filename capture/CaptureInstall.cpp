#include "Capture.h"
#include "CaptureFile.h"
#include "CaptureObjects.h"
#include "CatalogueReads.h"
#include "OlderTransactions.h"
#include "db/AtomicFile.h"
#include "db/Failure.h"
#include "db/Query.h"
#include "db/SqlText.h"
#include "db/Transaction.h"

namespace vessora::capture {
namespace {

/// A file of another capture, or objects of this one that no file records, are refused before
/// anything is written or made.
void refuseOthers(db::Connection& origin, const CaptureSet& set, const std::filesystem::path& file,
                  const std::optional<CaptureSet>& recorded) {
    if (recorded && *recorded != set)
        throw db::Failure("The capture file \"" + file.string() +
                          "\" records another capture than this one (other tables, or their "
                          "columns changed since): run vessora capture remove first");
    const std::string here = originIdentity(origin);
    if (set.origin != here)
        throw db::Failure("The capture was planned on another origin (" + set.origin +
                          ") than this one (" + here + ")");
    if (recorded)
        return;
    for (const auto& [kind, name] : set.objects)
        if (objectExists(origin, kind, name))
            throw db::Failure("The origin holds the " + kind + " " + db::shownName(name) +
                              " already, which no capture file here records: it is not this "
                              "capture's. Remove it with the capture file that names it, or "
                              "drop it");
}

void execute(db::Query& q, const std::string& sql) {
    q.setText(sql);
    q.execute();
}

/// The sequence, the change tables and their indexes, which the triggers write into.
void createLogs(db::Connection& origin, db::Query& q, const CaptureSet& set) {
    if (!objectExists(origin, "SEQUENCE", changeSequence))
        execute(q, createSequence());
    for (const CapturedTable& table : set.tables) {
        if (!objectExists(origin, "TABLE", table.changeTable))
            execute(q, createChangeTable(table, columnTypes(origin, table.table, table.key)));
        if (!objectExists(origin, "INDEX", changeIndexName(table.number)))
            execute(q, createChangeIndex(table));
    }
}

/// Every trigger with its grants (a grant to a trigger needs the trigger).
void createTriggers(db::Connection& origin, db::Query& q, const CaptureSet& set) {
    for (const CapturedTable& table : set.tables) {
        if (objectExists(origin, "TRIGGER", table.trigger))
            continue;
        execute(q, createTrigger(table));
        for (const std::string& grant : triggerGrants(table))
            execute(q, grant);
    }
}

} // namespace

void installCapture(db::Connection& origin, const CaptureSet& set,
                    const std::filesystem::path& file,
                    const std::function<void(const std::string&)>& progress) {
    const std::optional<CaptureSet> recorded = readCaptureFile(file);
    refuseOthers(origin, set, file, recorded);
    if (!recorded)
        db::writeFileAtomically(file, captureFileText(set), "the capture file");
    // One transaction: the server compiles a trigger that writes into a table made earlier in
    // the same transaction, so the capture of every table begins at one commit, and a stop
    // leaves all of it or none. An install after a stop makes only what is missing.
    db::Transaction t(origin);
    t.start();
    try {
        db::Query q(origin, t);
        createLogs(origin, q, set);
        createTriggers(origin, q, set);
        t.commit();
    } catch (...) {
        // Not left to the connection, which would commit the part made at its end.
        t.rollback();
        throw;
    }
    waitForOlderTransactions(origin, progress);
}

} // namespace vessora::capture
