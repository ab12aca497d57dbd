#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vessora::db {
class Connection;
}

/// What an online migration adds to the origin to follow the application's writes: one
/// sequence, and per table a change table, its index and a trigger that logs the key of every
/// row written. A row of a change table means only "the row of the table with this key may
/// have changed: look again".
namespace vessora::capture {

/// One table the capture follows, and the objects that follow it.
struct CapturedTable {
    /// 1-based, in the order of the capture file; the objects' names end with it.
    unsigned number = 0;
    std::string table;
    /// The key the changes are logged by: the primary key, else the first unique constraint
    /// (by name) over NOT NULL columns; in the index's order.
    std::vector<std::string> key;
    /// The table's columns as the capture began (columnFingerprint()).
    std::string fingerprint;
    /// VESSORA$CHANGES_<number> and VESSORA$CAPTURE_<number>.
    std::string changeTable;
    std::string trigger;

    bool operator==(const CapturedTable&) const = default;
};

/// A whole capture, as its file records it.
struct CaptureSet {
    /// The origin's identity (originIdentity()): a capture file is never applied to another.
    std::string origin;
    std::vector<CapturedTable> tables;
    /// Every object of the capture, (kind, name), in the order of creation: kind is SEQUENCE,
    /// TABLE, INDEX or TRIGGER.
    std::vector<std::pair<std::string, std::string>> objects;

    bool operator==(const CaptureSet&) const = default;
};

inline constexpr const char* captureFileName = "vessora-capture.txt";
inline constexpr const char* changeSequence = "VESSORA$CHANGE_ID";
/// The column of every change table that orders its rows (from changeSequence).
inline constexpr const char* changeIdColumn = "VESSORA$ID";

/// The names of the objects of the table numbered `number`.
std::string changeTableName(unsigned number);
std::string changeIndexName(unsigned number);
std::string triggerName(unsigned number);

/// The origin's identity as the capture file records it: "created <MON$CREATION_DATE>", which
/// a database keeps however it is reached and which another database does not share.
std::string originIdentity(db::Connection& origin);

/// The key the capture would log changes of `table` by (see CapturedTable::key); empty when the
/// table has none ("keyless"). Throws db::Failure when the origin has no such table.
std::vector<std::string> captureKey(db::Connection& origin, const std::string& table);

/// A hash (xxHash64, 16 hex digits) of the table's columns: their names, types, lengths,
/// scales, character sets, nullability and order. Any column added, dropped, renamed or
/// retyped gives another. Empty when the origin has no such table.
std::string columnFingerprint(db::Connection& origin, const std::string& table);

/// Tables of `tables` with no usable key, in the given order.
std::vector<std::string> keylessTables(db::Connection& origin,
                                       const std::vector<std::string>& tables);

/// A table the capture cannot follow, which an online migration copies whole during the
/// cut-over, and what that moves.
struct KeylessTable {
    std::string table;
    std::uint64_t rows = 0;
    /// The bytes of its stored values as the origin holds them now: each text's and blob's
    /// octets, each other value's size, nulls and computed columns nothing. One scan of the
    /// table, as counting its rows is.
    std::uint64_t bytes = 0;
};

/// The tables of keylessTables(), each with its rows and size.
std::vector<KeylessTable> keylessTableSizes(db::Connection& origin,
                                            const std::vector<std::string>& tables);

/// What the capture of `tables` will be (keys, fingerprints, names); throws naming a keyless
/// table.
CaptureSet planCapture(db::Connection& origin, const std::vector<std::string>& tables);

/// Records `set` in `file` (atomically), creates what of it does not exist yet, commits, then
/// waits until every origin transaction that started before that commit has ended (saying on
/// `progress` which attachment it waits for, every few seconds). Safe to call again after a
/// kill. Read-only transactions are not waited for: they cannot write a row the capture would
/// miss. Throws db::Failure when `file` records another capture, or when an object of `set`
/// exists while no file records it (it is not this capture's).
void installCapture(db::Connection& origin, const CaptureSet& set,
                    const std::filesystem::path& file,
                    const std::function<void(const std::string&)>& progress);

/// The capture `file` records; nothing when there is no file. Throws db::Failure naming the
/// file and the line when it is damaged.
std::optional<CaptureSet> readCaptureFile(const std::filesystem::path& file);

/// What removeCapture() found of each object its file names, (kind, name), in the order it
/// dropped them.
struct CaptureRemoval {
    /// Whether there was a capture file at all.
    bool hadFile = false;
    std::vector<std::pair<std::string, std::string>> dropped;
    std::vector<std::pair<std::string, std::string>> alreadyGone;
};

/// Drops every object `file` names that exists (triggers first), then removes the file. No
/// file: nothing is done. Throws db::Failure, dropping nothing, when the file records the
/// capture of another origin.
CaptureRemoval removeCapture(db::Connection& origin, const std::filesystem::path& file);

/// Throws db::Failure naming each table whose columns differ from its fingerprint or that is
/// gone.
void refuseChangedMetadata(db::Connection& origin, const CaptureSet& set);

} // namespace vessora::capture
