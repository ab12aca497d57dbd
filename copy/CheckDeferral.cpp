#include "CheckDeferral.h"

#include "db/AtomicFile.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "db/SqlText.h"
#include "db/Transaction.h"
#include "restore/RestoreFile.h"

#include <algorithm>

namespace vessora::copy {

std::vector<catalogue::CheckConstraint>
checksOfPlan(const std::vector<catalogue::CheckConstraint>& checks,
             const catalogue::CopyPlan& plan) {
    std::vector<catalogue::CheckConstraint> ofPlan;
    std::copy_if(checks.begin(), checks.end(), std::back_inserter(ofPlan),
                 [&](const catalogue::CheckConstraint& c) { return plan.table(c.table); });
    return ofPlan;
}

void deferChecks(const catalogue::CopyPlan& plan, const std::string& destinationProfile,
                 const std::filesystem::path& restoreFile,
                 const std::function<void(const std::string&)>& output) {
    // The attachment the restore adds them back with: the same profile, the same character set,
    // so that a source's text crosses both ways unchanged.
    db::Connection destination("Connection_Destino");
    destination.setErrorReporter([](const std::string&) {});
    destination.loadProfile(destinationProfile);
    destination.open();
    const std::vector<catalogue::CheckConstraint> checks =
        checksOfPlan(catalogue::readCheckConstraints(destination), plan);
    if (checks.empty()) {
        destination.close();
        return;
    }
    std::vector<restore::RestoreEntry> deferred;
    for (const catalogue::CheckConstraint& c : checks)
        deferred.push_back(restore::checkEntry(c.table, c.name, c.source));
    const auto recorded = restore::readRestoreFile(restoreFile);
    db::writeFileAtomically(
        restoreFile,
        restore::renderRestoreFile(
            restore::unionOf(recorded.value_or(std::vector<restore::RestoreEntry>{}), deferred),
            db::databaseString(destination.options())),
        "the restore file");

    db::Transaction transaction(destination);
    db::Query statement(destination, transaction);
    transaction.start();
    for (const catalogue::CheckConstraint& c : checks) {
        const std::string sql =
            "ALTER TABLE " + db::sqlName(c.table) + " DROP CONSTRAINT " + db::sqlName(c.name);
        statement.setText(sql);
        statement.execute();
        output(sql + " (CHECK deferred to the restore; the restore file has it)");
    }
    transaction.commit();
    destination.close();
}

std::string checkViolationAdvice(const std::string& message, const std::string& resumeCommand) {
    // "Operation violates CHECK constraint INTEG_80 on view or table SALES".
    constexpr std::string_view before = "CHECK constraint ";
    std::string name;
    if (const std::size_t at = message.find(before); at != std::string::npos) {
        const std::size_t start = at + before.size();
        name = message.substr(start, message.find(' ', start) - start) + " ";
    }
    const std::string how = resumeCommand == "vessora copy"
                                ? "copy with --defer-checks, or run vessora migrate"
                                : "run " + resumeCommand + " without --keep-constraints";
    return "\nThe CHECK constraint " + name + "refuses a row that the origin holds: " + how +
           ", which drops the CHECK constraints for the load, adds them back after it and "
           "counts the rows that do not satisfy them";
}

} // namespace vessora::copy
