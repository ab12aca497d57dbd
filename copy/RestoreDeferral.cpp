/*
 * Prepares the destination for a load without some constraints, and records how to add them back.
 * openForDeferral() attaches with the given profile and triggers. deferToRestore() first writes
 * the merged restore file, and only then drops the constraints.
 */
#include "RestoreDeferral.h"

#include "db/AtomicFile.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "db/SqlText.h"
#include "db/Transaction.h"

namespace vessora::copy {

void openForDeferral(db::Connection& destination, const std::string& profileFile,
                     db::DatabaseTriggers triggers) {
    destination.setErrorReporter([](const std::string&) {});
    destination.setDatabaseTriggers(triggers);
    destination.loadProfile(profileFile);
    destination.open();
}

void deferToRestore(db::Connection& destination, const std::filesystem::path& restoreFile,
                    const std::vector<restore::RestoreEntry>& entries,
                    const std::vector<DeferredConstraint>& dropped,
                    const std::function<void(const std::string&)>& output) {
    // An empty result counts as no recorded entries, so the file then holds only the new entries.
    const auto recorded = restore::readRestoreFile(restoreFile);
    // Written before any drop, so a failure between the two leaves every constraint either in
    // place or recorded.
    db::writeFileAtomically(
        restoreFile,
        restore::renderRestoreFile(
            restore::unionOf(recorded.value_or(std::vector<restore::RestoreEntry>{}), entries),
            db::databaseString(destination.options())),
        "the restore file");

    db::Transaction transaction(destination);
    db::Query statement(destination, transaction);
    transaction.start();
    for (const DeferredConstraint& c : dropped) {
        const std::string sql =
            "ALTER TABLE " + db::sqlName(c.table) + " DROP CONSTRAINT " + db::sqlName(c.name);
        statement.setText(sql);
        statement.execute();
        output(sql + " (" + c.kind + " deferred to the restore; the restore file has it)");
    }
    // One commit covers every drop; a statement that throws stops the loop before this commit.
    transaction.commit();
}

} // namespace vessora::copy
