/*
 * Picks the destination's CHECK constraints on the tables a copy plan fills, records them for a
 * later restore and drops them through deferToRestore, and words the advice for a copy that a
 * CHECK refused. deferChecks opens its own destination attachment, reads every CHECK there,
 * filters them with checksOfPlan and hands two lists built from the same constraints to
 * deferToRestore. checkViolationAdvice works only on the server's message text and the resume
 * command.
 */
#include "CheckDeferral.h"

#include "RestoreDeferral.h"
#include "db/Connection.h"
#include "restore/RestoreFile.h"

#include <algorithm>

namespace vessora::copy {

std::vector<catalogue::CheckConstraint>
checksOfPlan(const std::vector<catalogue::CheckConstraint>& checks,
             const catalogue::CopyPlan& plan) {
    std::vector<catalogue::CheckConstraint> ofPlan;
    // A constraint is kept when plan.table finds its table, so CHECKs on tables the plan does not
    // fill stay on the destination.
    std::copy_if(checks.begin(), checks.end(), std::back_inserter(ofPlan),
                 [&](const catalogue::CheckConstraint& c) { return plan.table(c.table); });
    return ofPlan;
}

void deferChecks(const catalogue::CopyPlan& plan, const std::string& destinationProfile,
                 db::DatabaseTriggers triggers, const std::filesystem::path& restoreFile,
                 const std::function<void(const std::string&)>& output) {
    db::Connection destination("Connection_Destino");
    openForDeferral(destination, destinationProfile, triggers);
    const std::vector<catalogue::CheckConstraint> checks =
        checksOfPlan(catalogue::readCheckConstraints(destination), plan);
    // With no constraint left to drop, nothing reaches deferToRestore and the restore file is left
    // as it is.
    if (checks.empty()) {
        destination.close();
        return;
    }
    // Both lists are built from the same constraints in the same order: one for the restore file
    // to add back, one naming each as a dropped CHECK.
    std::vector<restore::RestoreEntry> deferred;
    for (const catalogue::CheckConstraint& c : checks)
        deferred.push_back(restore::checkEntry(c.table, c.name, c.source));
    std::vector<DeferredConstraint> dropped;
    for (const catalogue::CheckConstraint& c : checks)
        dropped.push_back({c.table, c.name, "CHECK"});
    deferToRestore(destination, restoreFile, deferred, dropped, output);
    destination.close();
}

std::string checkViolationAdvice(const std::string& message, const std::string& resumeCommand) {
    // "Operation violates CHECK constraint INTEG_80 on view or table SALES".
    constexpr std::string_view before = "CHECK constraint ";
    std::string name;
    // For "violates CHECK constraint INTEG_80 on view or table SALES", start points at "INTEG_80"
    // and the name becomes "INTEG_80 ". With no space after it, find gives npos and substr takes
    // the rest of the message. Without the phrase, the name stays empty.
    if (const std::size_t at = message.find(before); at != std::string::npos) {
        const std::size_t start = at + before.size();
        name = message.substr(start, message.find(' ', start) - start) + " ";
    }
    // Only the copy command itself is told about --defer-checks; any other command is told to run
    // without --keep-constraints.
    const std::string how = resumeCommand == "vessora copy"
                                ? "copy with --defer-checks, or run vessora migrate"
                                : "run " + resumeCommand + " without --keep-constraints";
    return "\nThe CHECK constraint " + name + "refuses a row that the origin holds: " + how +
           ", which drops the CHECK constraints for the load, adds them back after it and "
           "counts the rows that do not satisfy them";
}

} // namespace vessora::copy
