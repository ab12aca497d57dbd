#pragma once

#include "CatalogueState.h"
#include "Restore.h"
#include "SharedReport.h"

#include <string>
#include <vector>

namespace vessora::restore {

/// One table's work for a job: its keys or foreign keys to add back, its indexes to rebuild,
/// then its other active indexes' statistics.
struct TableWork {
    std::string table;
    std::vector<RestoreEntry> add;
    std::vector<RestoreEntry> rebuild;
    std::vector<std::string> statistics;
};

/// Runs `tables` on up to `settings.jobs` attachments of their own, each job taking the next
/// table until none is left; returns when every job has ended.
void runPhase(const RestoreSettings& settings, const std::vector<TableWork>& tables,
              SharedReport& shared);

/// The constraints to add back, a table's work for each of their tables, the tables with the
/// most first.
std::vector<TableWork> constraintTables(const std::vector<RestoreEntry>& constraints);

/// The foreign keys of `foreign` whose referenced key is among `keys`, which were not added
/// back: the server cannot add them before it; each is failed, naming it. Returns the others.
std::vector<RestoreEntry> withoutTheirKey(const std::vector<RestoreEntry>& foreign,
                                          const std::vector<FailedObject>& keys,
                                          SharedReport& shared);

/// The indexes to rebuild, a table's work for each of their tables and of `otherTables`: the
/// tables of the triggers to re-activate and of the objects found active already, whose
/// indexes get fresh statistics as well: an index re-activated by hand before the copy was
/// built over rows that are no longer all there are.
std::vector<TableWork> planTables(const std::vector<RestoreEntry>& indexes,
                                  const std::vector<std::string>& otherTables,
                                  const CatalogueState& state);

} // namespace vessora::restore
