/*
 * Splits the restore file's entries into the three stages of an online migration from facts
 * gathered elsewhere: the key each captured table is followed by, the tables caught in foreign-key
 * cycles, and what the catalogue says of each index. Key constraints are parsed once up front into
 * a list, so a foreign key's parent key can be judged wherever it sits in the file, and parsed
 * again per entry to pick its stage. Anything not matched by a rule falls to the late stage, so
 * each entry lands in exactly one list in file order.
 */
#include "OnlineRestorePlan.h"

#include "catalogue/KeyConstraints.h"

#include <functional>

namespace vessora::cli {
namespace {

using catalogue::KeyKind;
using restore::RestoreEntry;

// Only a non-foreign key on a captured table whose columns equal the captured key, in the same
// order, counts: with a captured key {ID}, a key over {ID, CODE} or {CODE, ID} is not the followed
// one.
bool isFollowedKey(const catalogue::KeyConstraint& key, const OnlineRestoreFacts& facts) {
    const auto captured = facts.capturedKeys.find(key.table);
    return key.kind != KeyKind::Foreign && captured != facts.capturedKeys.end() &&
           captured->second == key.columns;
}

/// Whether the key of `parent` over `columns` is active when the early objects come back:
/// the followed key, or one the restore file does not hold (active all along).
bool parentKeyBack(const std::string& parent, const std::vector<std::string>& columns,
                   const std::vector<catalogue::KeyConstraint>& fileKeys,
                   const OnlineRestoreFacts& facts) {
    // The first non-foreign key of the file over exactly these parent columns decides, and it is
    // back early only when it is itself the followed key that the keys stage restores.
    for (const catalogue::KeyConstraint& k : fileKeys)
        if (k.kind != KeyKind::Foreign && k.table == parent && k.columns == columns)
            return isFollowedKey(k, facts);
    // No key of the file covers these columns, so the parent's key was never made inactive and
    // stands all along.
    return true;
}

} // namespace

OnlineRestorePlan planOnlineRestore(const std::vector<RestoreEntry>& recorded,
                                    const OnlineRestoreFacts& facts) {
    std::vector<catalogue::KeyConstraint> fileKeys;
    for (const RestoreEntry& e : recorded)
        if (e.kind == catalogue::ObjectKind::Constraint)
            if (auto k = catalogue::parseKeyDefinition(e.table, e.name, e.definition))
                fileKeys.push_back(*k);
    const auto followed = [&](const std::string& table) {
        return facts.capturedKeys.count(table) > 0;
    };
    OnlineRestorePlan plan;
    for (const RestoreEntry& e : recorded) {
        // Late by default: triggers and every other kind, unique indexes, indexes the catalogue
        // does not know, and constraints that do not parse.
        std::vector<RestoreEntry>* into = &plan.late;
        if (e.kind == catalogue::ObjectKind::Index) {
            const auto index = facts.indexes.find(e.name);
            if (index != facts.indexes.end() && !index->second.unique &&
                followed(index->second.table))
                into = &plan.early;
        } else if (e.kind == catalogue::ObjectKind::Constraint) {
            const auto key = catalogue::parseKeyDefinition(e.table, e.name, e.definition);
            // A foreign key goes early only when both ends are followed, neither end is in a
            // cycle, and the parent's key is already back.
            if (key && isFollowedKey(*key, facts))
                into = &plan.keys;
            else if (key && key->kind == KeyKind::Foreign && followed(key->table) &&
                     followed(key->parent) && !facts.cycleTables.count(key->table) &&
                     !facts.cycleTables.count(key->parent) &&
                     parentKeyBack(key->parent, key->parentColumns, fileKeys, facts))
                into = &plan.early;
        }
        into->push_back(e);
    }
    return plan;
}

std::set<std::string> tablesInForeignKeyCycles(const catalogue::Schema& schema) {
    std::set<std::string> inCycles;
    for (const auto& entry : schema.tables) {
        // Not a structured binding: clang before 16 cannot capture one in a lambda.
        const std::string& name = entry.first;
        std::set<std::string> seen;
        // Depth-first search from `from` that succeeds as soon as a foreign key points at `name`.
        // `seen` enters each parent only once, so a cycle that does not pass through `name` still
        // ends. A self-reference is found on the first call.
        const std::function<bool(const std::string&)> reaches = [&](const std::string& from) {
            const auto t = schema.tables.find(from);
            // A parent missing from the schema has no foreign keys to follow.
            if (t == schema.tables.end())
                return false;
            for (const catalogue::ForeignKey& fk : t->second.foreignKeys) {
                if (fk.parent == name)
                    return true;
                if (seen.insert(fk.parent).second && reaches(fk.parent))
                    return true;
            }
            return false;
        };
        if (reaches(name))
            inCycles.insert(name);
    }
    return inCycles;
}

} // namespace vessora::cli
