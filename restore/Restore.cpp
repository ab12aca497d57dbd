/*
 * Restores recorded objects on the destination. It reads the catalogue once and sorts each wanted
 * entry into restored, missing, or one of the work lists. Keys, foreign keys and indexes then run
 * in parallel phases, while CHECK constraints, triggers and forced writes run in turn on the main
 * connection. An entry left in none of restored, missing or failed ends as untried.
 */
#include "Restore.h"

#include "CatalogueState.h"
#include "ObjectSteps.h"
#include "RestorePhases.h"
#include "SharedReport.h"
#include "catalogue/KeyConstraints.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/SqlText.h"

#include <algorithm>
#include <optional>

namespace vessora::restore {

using catalogue::ObjectKind;

std::vector<RestoreEntry> RestoreReport::remaining() const {
    std::vector<RestoreEntry> left;
    for (const FailedObject& f : failed)
        left.push_back(f.entry);
    // Failed entries first, then the untried ones, merged through unionOf.
    return unionOf(std::move(left), untried);
}

RestoreReport restoreObjects(const std::vector<RestoreEntry>& wanted,
                             const RestoreSettings& settings, const RestoreOutput& output,
                             const StopRequest& stop) {
    RestoreReport report;
    db::Connection main("Connection_Destino");
    main.setErrorReporter([](const std::string&) {});
    main.setDatabaseTriggers(settings.databaseTriggers);
    main.loadProfile(settings.profileFile);
    main.nameSideInAttachFailures(settings.profileFile);
    main.open();
    // This single reading of the catalogue decides every entry below; the changes the steps make
    // are not read back.
    const CatalogueState state = readState(main);

    std::vector<RestoreEntry> indexes;
    std::vector<RestoreEntry> keys;
    std::vector<RestoreEntry> foreign;
    std::vector<RestoreEntry> constraints;
    std::vector<RestoreEntry> triggers;
    std::vector<std::string> otherTables;
    std::optional<RestoreEntry> forcedWrites;
    SharedReport shared(report, output, stop);
    for (const RestoreEntry& e : wanted) {
        if (e.kind == ObjectKind::ForcedWrites) {
            // Only the last forced-writes entry is kept; it is handled after everything else.
            forcedWrites = e;
            continue;
        }
        const auto& present = state.of(e.kind);
        const auto found = present.find(e.name);
        if (e.kind == ObjectKind::Constraint) {
            if (found != present.end()) {
                // Added back by a restore stopped before it could update its file.
                report.restored.push_back(e);
                output(addStatement(e) + ": already there");
                if (!catalogue::isKeyDefinition(e.definition))
                    reportViolations(main, e, shared);
            } else if (!state.tables.count(e.table)) {
                report.missing.push_back(e);
                output("constraint " + db::sqlName(e.name) + ": its table " + db::sqlName(e.table) +
                       " no longer exists, skipped");
            } else if (const auto key = keyOf(e)) {
                (key->kind == catalogue::KeyKind::Foreign ? foreign : keys).push_back(e);
            } else {
                constraints.push_back(e);
            }
        } else if (found == present.end()) {
            report.missing.push_back(e);
            output(catalogue::kindWord(e.kind) + " " + db::sqlName(e.name) +
                   ": no longer exists, skipped");
        } else if (found->second.active) {
            // Activated since by someone else: nothing to rebuild, and done.
            report.restored.push_back(e);
            output(activateStatement(e) + ": already active");
            if (!found->second.table.empty())
                otherTables.push_back(found->second.table);
        } else if (e.kind == ObjectKind::Index) {
            indexes.push_back(e);
        } else {
            triggers.push_back(e);
            // The tables of triggers and of already active objects are passed to planTables along
            // with the indexes.
            if (!found->second.table.empty())
                otherTables.push_back(found->second.table);
        }
    }

    // The keys, then the foreign keys that need them, then the plain indexes, each step's
    // tables in parallel.
    runPhase(settings, constraintTables(keys), shared);
    if (!shared.ended()) {
        // A copy of the failures as they stand right after the key phase, handed to
        // withoutTheirKey with the foreign keys.
        const std::vector<FailedObject> failedKeys = report.failed;
        runPhase(settings, constraintTables(withoutTheirKey(foreign, failedKeys, shared)), shared);
    }
    if (!shared.ended())
        runPhase(settings, planTables(indexes, otherTables, state), shared);

    try {
        // The CHECK constraints after the indexes, which their conditions may read through.
        for (const RestoreEntry& e : constraints) {
            if (shared.ended())
                break;
            addConstraint(main, e, shared);
        }
        for (const RestoreEntry& e : triggers) {
            if (shared.ended())
                break;
            // at() cannot miss here: an entry reaches triggers only when the catalogue read found
            // it.
            activate(main, e, state.triggers.at(e.name).table, shared);
        }
        // Last, as a restore from a backup sets them: the index builds before went without
        // waiting for each page, and with anything left to mend they stay off (and recorded)
        // for the next restore.
        if (forcedWrites && !shared.ended()) {
            if (report.failed.empty())
                setForcedWritesOn(main, settings.profileFile, *forcedWrites, shared);
            else
                output("forced writes: stay off until the objects above are back");
        }
        main.close();
    } catch (const std::exception& e) {
        // A failure thrown in this block, such as a lost connection rethrown by a step, ends the
        // run with its innermost message instead of leaving the function, so the report below is
        // still completed.
        shared.end(db::innermostMessage(e));
    }

    // Entries are matched by equality against each list; one found in none of them, because the
    // run ended first or no step took it, is untried.
    for (const RestoreEntry& e : wanted) {
        auto is = [&](const RestoreEntry& x) { return x == e; };
        const bool done = std::any_of(report.restored.begin(), report.restored.end(), is) ||
                          std::any_of(report.missing.begin(), report.missing.end(), is) ||
                          std::any_of(report.failed.begin(), report.failed.end(),
                                      [&](const FailedObject& f) { return f.entry == e; });
        if (!done)
            report.untried.push_back(e);
    }
    return report;
}

} // namespace vessora::restore
