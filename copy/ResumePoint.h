#pragma once

#include "catalogue/CopyPlan.h"
#include "db/Bulk.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vessora::db {
class Connection;
}

namespace vessora::copy {

/// One field of a key as the origin's message holds it: its type, and its value's bytes (a
/// varying field's text without its count). Sent back as a parameter with that same type, the
/// value reaches the origin exactly, whatever its type and character set.
struct KeyField {
    db::Field type;
    std::vector<unsigned char> value;
};

/// Where the copy of a keyed table stands after one of its commits: the rows it committed so
/// far, and the key of the last of them in the origin's bytes, so that the rows after it are
/// asked of the origin in the origin's own order.
struct ResumePoint {
    std::int64_t rows = 0;
    std::vector<KeyField> key;
};

/// A keyed table's commits as the copy records them, each in two steps: the point is recorded
/// pending before the destination commits, and confirmed after. A stop between the two leaves
/// both; the destination's row count tells which one its data holds.
struct CommitPoints {
    /// The last commit known done; none before the first.
    std::optional<ResumePoint> committed;
    /// The commit under way when the copy stopped, if it did between the two steps.
    std::optional<ResumePoint> pending;
};

/// What a table's copy tells the copy state of its commits. Every function is called from the
/// table's own job.
struct CommitLog {
    /// The points recorded for the table by the copy that stopped.
    std::function<CommitPoints()> recorded;
    /// Before a commit: the point it makes.
    std::function<void(const ResumePoint&)> pending;
    /// After that commit, or when a resume finds the destination holding its rows.
    std::function<void()> confirmed;
};

/// The key fields `fields` of `row`, as a resume point holds them.
std::vector<KeyField> keyOf(const db::Message& row, const std::vector<unsigned>& fields);

/// Every field of `key` in turn, as a resume point holds them.
std::vector<KeyField> keyOf(const db::Message& key);

/// A message of the given key fields in turn (a field may appear more than once).
db::Message keyMessage(const std::vector<KeyField>& fields);

/// "(K1 > ?) OR (K1 = ? AND K2 > ?) OR ...": the rows after a key, and the order of the key
/// fields its parameters take.
std::string afterKey(const std::vector<std::string>& key, std::vector<unsigned>& order);

/// The key fields of `key` in the parameters' order of afterKey().
std::vector<KeyField> inOrder(const std::vector<KeyField>& key, const std::vector<unsigned>& order);

/// The key the copy reads `table` in the order of and resumes by: the destination's primary
/// key, when the copy fills all of its columns; else none (the table starts over).
std::vector<std::string> copiedKey(const catalogue::TableCopy& table);

/// The rows of `table` that `transaction` sees; only those `where` holds for, when given.
std::int64_t tableRows(db::Connection& connection, db::BulkTransaction& transaction,
                       const std::string& table, const std::string& where = {});

/// The point a stopped keyed table resumes from: the recorded point that the destination's row
/// count matches, with no destination row beyond it but those the copy wrote. A destination
/// holding rows the copy did not commit is refused (Failure) naming the table, its offending
/// key when one is found, and what to run (`command` with --truncate, to start over).
/// `snapshot` is the origin's transaction the copy reads in. With `within` (a range's
/// rangeCondition()), the rows counted and looked at are those of the range only.
ResumePoint resumePoint(const catalogue::TableCopy& table, const CommitPoints& recorded,
                        db::Connection& origin, db::BulkTransaction& snapshot,
                        db::Connection& destination, const std::string& command,
                        const std::string& within = {});

} // namespace vessora::copy
