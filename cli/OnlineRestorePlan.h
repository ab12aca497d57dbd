#pragma once

#include "catalogue/Schema.h"
#include "restore/RestoreFile.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vessora::cli {

/// What the destination's catalogue says of an inactive index of the restore file.
struct IndexFacts {
    std::string table;
    bool unique = false;
};

/// What decides when an object of the restore file comes back in an online migration.
struct OnlineRestoreFacts {
    /// The tables the catch-up follows, each with the key it finds their rows by.
    std::map<std::string, std::vector<std::string>> capturedKeys;
    /// Tables in a foreign-key cycle or with a reference to themselves.
    std::set<std::string> cycleTables;
    /// The indexes of the restore file, by name.
    std::map<std::string, IndexFacts> indexes;
};

/// The objects of an online migration's restore file by when they come back.
struct OnlineRestorePlan {
    /// Before the first catch-up round: the key of each followed table, which the round's
    /// UPDATE OR INSERT ... MATCHING and DELETE find rows by.
    std::vector<restore::RestoreEntry> keys;
    /// After the first rounds and before the lag is called small, so that the downtime does
    /// not hold them: the plain indexes and the foreign keys of followed tables between
    /// followed tables, outside cycles, whose parent's key is back by then. A round writes
    /// parents first and deletes children first, and leaves the destination as one snapshot
    /// of the origin, so these hold between rounds.
    std::vector<restore::RestoreEntry> early;
    /// At the cut-over, after the last round: the rest. Other unique keys and unique indexes
    /// (a round that moves a value from one row to another would break them half way), CHECK
    /// constraints (the origin's rows may break them, and a round must not fail for it), the
    /// foreign keys of cycles, the objects of tables copied whole at the cut-over, and the
    /// triggers, last of all, so that no catch-up write fires them.
    std::vector<restore::RestoreEntry> late;
};

/// Splits `recorded` (each entry in exactly one list, the file's order kept in each).
OnlineRestorePlan planOnlineRestore(const std::vector<restore::RestoreEntry>& recorded,
                                    const OnlineRestoreFacts& facts);

/// The tables of `schema` that reach themselves along its foreign keys.
std::set<std::string> tablesInForeignKeyCycles(const catalogue::Schema& schema);

} // namespace vessora::cli
