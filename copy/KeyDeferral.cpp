/*
 * Chooses which destination keys a copy drops for the load, records them in the restore file and
 * drops them, and reads them back from that file. keysToDefer filters and orders the keys.
 * deferKeys opens the destination, builds restore entries and drop records from that choice and
 * hands both to deferToRestore. deferredKeys parses the file's constraint entries, and
 * withDeferredKeys puts them back into a schema read after the drop.
 */
#include "KeyDeferral.h"

#include "RestoreDeferral.h"
#include "db/Connection.h"
#include "restore/RestoreFile.h"

#include <algorithm>
#include <set>

namespace vessora::copy {

using catalogue::KeyConstraint;
using catalogue::KeyKind;

std::vector<KeyConstraint> keysToDefer(const std::vector<KeyConstraint>& keys,
                                       const catalogue::CopyPlan& plan,
                                       const std::vector<catalogue::KeyOverMinimum>& overMinimum) {
    // Tables that a foreign key of a table outside the plan refers to; their keys stay in force.
    std::set<std::string> keep;
    for (const KeyConstraint& k : keys)
        if (k.kind == KeyKind::Foreign && !plan.table(k.table))
            keep.insert(k.parent);
    std::vector<KeyConstraint> foreign;
    std::vector<KeyConstraint> own;
    for (const KeyConstraint& k : keys) {
        const catalogue::TableCopy* t = plan.table(k.table);
        // Keys of tables the plan does not fill are left alone.
        if (!t)
            continue;
        if (k.kind == KeyKind::Foreign)
            foreign.push_back(k);
        else if (!keep.count(k.table) && !(k.kind == KeyKind::Primary && !t->deferred.empty()) &&
                 !catalogue::holdsMinimum(overMinimum, catalogue::ObjectKind::Constraint, k.table,
                                          k.name))
            own.push_back(k);
    }
    // Foreign keys first, so they are dropped before the keys they refer to.
    foreign.insert(foreign.end(), own.begin(), own.end());
    return foreign;
}

void deferKeys(const catalogue::CopyPlan& plan, const std::string& destinationProfile,
               db::DatabaseTriggers triggers, const std::filesystem::path& restoreFile,
               const std::vector<catalogue::KeyOverMinimum>& overMinimum,
               const std::function<void(const std::string&)>& output) {
    db::Connection destination("Connection_Destino");
    openForDeferral(destination, destinationProfile, triggers);
    const std::vector<KeyConstraint> keys =
        keysToDefer(catalogue::readKeyConstraints(destination), plan, overMinimum);
    // Nothing to drop: the restore file is not touched.
    if (keys.empty()) {
        destination.close();
        return;
    }
    // In the file the keys come before the foreign keys, in the order the restore adds them.
    std::vector<restore::RestoreEntry> deferred;
    // Within each kind the entries keep keysToDefer's order.
    for (const bool foreign : {false, true})
        for (const KeyConstraint& k : keys)
            if ((k.kind == KeyKind::Foreign) == foreign)
                deferred.push_back(
                    restore::constraintEntry(k.table, k.name, catalogue::keyDefinition(k)));
    std::vector<DeferredConstraint> dropped;
    // The drops keep keysToDefer's order, foreign keys first, the reverse of the file's kinds.
    for (const KeyConstraint& k : keys)
        dropped.push_back({k.table, k.name,
                           k.kind == KeyKind::Primary  ? "PRIMARY KEY"
                           : k.kind == KeyKind::Unique ? "UNIQUE"
                                                       : "FOREIGN KEY"});
    deferToRestore(destination, restoreFile, deferred, dropped, output);
    destination.close();
}

std::vector<KeyConstraint> deferredKeys(const std::filesystem::path& restoreFile) {
    std::vector<KeyConstraint> keys;
    const auto entries = restore::readRestoreFile(restoreFile);
    // No file gives no keys.
    if (!entries)
        return keys;
    for (const restore::RestoreEntry& e : *entries)
        if (e.kind == catalogue::ObjectKind::Constraint)
            if (auto k = catalogue::parseKeyDefinition(e.table, e.name, e.definition))
                keys.push_back(std::move(*k));
    return keys;
}

catalogue::Schema withDeferredKeys(catalogue::Schema destination,
                                   const std::filesystem::path& restoreFile) {
    return catalogue::withKeys(std::move(destination), deferredKeys(restoreFile));
}

} // namespace vessora::copy
