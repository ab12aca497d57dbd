#pragma once

#include "catalogue/PreparedObjects.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessora::restore {

/// One object the restore file brings back: an index or a trigger it re-activates, or a
/// constraint it adds back (ALTER TABLE "table" ADD CONSTRAINT "name" definition;): a CHECK,
/// a PRIMARY KEY, a UNIQUE or a FOREIGN KEY constraint.
struct RestoreEntry {
    RestoreEntry() = default;
    RestoreEntry(catalogue::ObjectKind kind, std::string name, std::string table = {},
                 std::string definition = {})
        : kind(kind), name(std::move(name)), table(std::move(table)),
          definition(std::move(definition)) {}

    catalogue::ObjectKind kind = catalogue::ObjectKind::Index;
    /// The name as the catalogue stores it (without its delimiting quotes).
    std::string name;
    /// A constraint's table; empty for an index or a trigger.
    std::string table;
    /// A constraint's definition, what ADD CONSTRAINT "name" takes after the name, exactly as
    /// the catalogue holds it ("CHECK (V > 0)", which may span lines and hold ';', quotes and
    /// comments); empty for an index or a trigger.
    std::string definition;

    bool operator==(const RestoreEntry&) const = default;
};

/// Whether `a` and `b` are the same object: the same kind and name (a constraint's name is
/// unique in its database), whatever else they hold.
bool sameObject(const RestoreEntry& a, const RestoreEntry& b);

/// The entry that adds back the CHECK constraint `name` of `table` whose source is `source`.
RestoreEntry checkEntry(const std::string& table, const std::string& name,
                        const std::string& source);

/// The entry that adds back the constraint `name` of `table` by `definition`: a CHECK's
/// source or a key's definition (catalogue::keyDefinition).
RestoreEntry constraintEntry(const std::string& table, const std::string& name,
                             const std::string& definition);

/// The entry that records the destination's forced writes as set off for the load, for the
/// restore to set back on once everything else is back.
RestoreEntry forcedWritesEntry();

/// The line that records it: a comment, so that isql runs the file as before, which names the
/// way back for a DBA who reads the file or runs it through isql.
inline constexpr std::string_view forcedWritesLine =
    "-- vessora: forced writes were on; they are set back by vessora restore (or gfix -write "
    "sync)";

/// The file's name when none is given, in the working folder.
inline constexpr std::string_view defaultRestoreFileName = "vessora-restore.sql";

/// The objects of a restore file's text, in order, each once. Accepts what renderRestoreFile
/// writes and what an editor may make of it: comment lines ("--"), blank lines, statements
/// removed, CR LF line ends, keywords in any case and blanks between words. A comment line that
/// begins as forcedWritesLine does ("-- vessora: forced writes were on", blanks around the
/// "--" as they come) is the forcedWritesEntry(), first whatever line it is on. An ADD CONSTRAINT
/// statement begins on a line of its own and ends at the first ";" outside its literals,
/// delimited names and comments, as isql reads it; its definition is read byte for byte.
/// Anything else (another statement, a statement cut short, a second statement on one line) is
/// refused with a Failure naming `fileName` and the line number.
std::vector<RestoreEntry> parseRestoreFile(std::string_view text, const std::string& fileName);

/// The text of a restore file for `database` (the destination's database string) holding
/// `entries`: a comment line with the database and the time, forcedWritesLine when they hold
/// forcedWritesEntry(), one ALTER ... ACTIVE statement a
/// line for the indexes and triggers, an ALTER TABLE ... ADD CONSTRAINT statement for each
/// constraint (its definition as it stands, a line break added before the ";" only where the
/// definition ends in a line comment), and COMMIT. Throws Failure for a definition that no
/// statement can hold (an unterminated literal or comment, a ";" outside them).
std::string renderRestoreFile(const std::vector<RestoreEntry>& entries,
                              const std::string& database);

/// `first`, then the entries of `second` that are not the same object as one of `first`.
std::vector<RestoreEntry> unionOf(std::vector<RestoreEntry> first,
                                  const std::vector<RestoreEntry>& second);

/// The file's objects; nothing when it does not exist. Throws Failure when it cannot be read
/// or parsed (see parseRestoreFile); a file that is not a regular one is refused.
std::optional<std::vector<RestoreEntry>> readRestoreFile(const std::filesystem::path& file);

} // namespace vessora::restore
