/*
 * Lists what still needs restoring by comparing the restore file's entries with one read of the
 * destination's catalogue. It then adds the objects readInactiveObjects reports for reactivation
 * that the file does not list. An entry whose object is gone from the catalogue adds nothing.
 */
#include "Pending.h"

#include "CatalogueState.h"
#include "catalogue/InactiveObjects.h"
#include "db/ServiceManager.h"

#include <algorithm>

namespace vessora::restore {

using catalogue::ObjectKind;

std::vector<PendingObject> pendingObjects(const std::vector<RestoreEntry>& recorded,
                                          db::Connection& origin, db::Connection& destination) {
    const CatalogueState state = readState(destination);
    std::vector<PendingObject> pending;
    for (const RestoreEntry& e : recorded) {
        if (e.kind == ObjectKind::ForcedWrites) {
            // The write mode is asked of the server for each forced-writes entry; a synchronous
            // destination means the entry is already back.
            if (db::readWriteMode(destination) == db::WriteMode::Asynchronous)
                pending.push_back({e, {}, true});
            continue;
        }
        const auto& present = state.of(e.kind);
        const auto found = present.find(e.name);
        if (e.kind == ObjectKind::Constraint) {
            if (found == present.end() && state.tables.count(e.table))
                pending.push_back({e, e.table, true});
        } else if (found != present.end() && !found->second.active) {
            pending.push_back({e, found->second.table, true});
        }
    }
    for (const catalogue::InactiveObject& o : catalogue::readInactiveObjects(origin, destination)) {
        const RestoreEntry e{o.object.kind, o.object.name};
        // sameObject decides whether the file already lists the object, so an object that is
        // recorded and also inactive is not added twice.
        const bool listed = std::any_of(recorded.begin(), recorded.end(),
                                        [&](const RestoreEntry& r) { return sameObject(r, e); });
        if (o.toReactivate() && !listed)
            pending.push_back({e, o.object.table, false});
    }
    return pending;
}

} // namespace vessora::restore
