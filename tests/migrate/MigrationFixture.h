#pragma once

#include "support/Fixtures.h"
#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessora::test {

using Lines = std::vector<std::string>;

/// The metadata of both sides of a migration: foreign keys (a chain, a self-reference),
/// text and binary blobs, an identity column, sequences, a table without a key, plain,
/// descending, computed and unique indexes, triggers that change every row they see, and an
/// index and a trigger already inactive. A trigger that fired during the copy, or an object
/// left in the wrong state, shows in the data or the catalogue afterwards.
std::string migrationDdl();

/// What only the destination has: a log of every ALTER INDEX and ALTER TRIGGER that reached
/// it (a DDL trigger into ALTER_LOG, a table the origin lacks, so that the copy leaves it).
std::string alterLogDdl();

/// Makes `index` (IX_LINE_QTY or IX_ORDERS_PLACED) anew, of the same name, table and
/// direction, as a computed index whose every build is held for a second and a half (not its
/// deactivation, nor its statistics), so that a run can be stopped while the index is being
/// rebuilt. A function of its key does it, not a DDL trigger, which vessora does not fire.
std::string slowRebuildDdl(const std::string& index);

/// Fills the origin: `orders` orders with a line each, a customer for every ten orders (every
/// seventh with a photo, one of 300 kB), 500 employees under each other and 5,000 rows without
/// a key; the sequences and the identity moved on. About 2.2 rows an order.
std::string migrationRows(int orders);

/// What a migration leaves, read by attachments of the test's own: the rows of every table as
/// the server renders them (blobs by length and hash), the state of every user index and
/// trigger, and the value of every sequence and identity column.
struct EndState {
    std::map<std::string, Lines> rows;
    Lines objects;
    Lines generators;
};

/// The state of `db` now (ALTER_LOG left out: it is the test's own record).
EndState endState(const TestDatabase& db);

/// Every sequence, "NAME=value", and every identity column, "identity TABLE.COLUMN=value"
/// (their generators' names are the server's own), sorted.
Lines generatorValues(const TestDatabase& db);

/// The differences of `actual` from `expected`, a line each (the first differing row of a
/// table, not all of them); empty when they are the same.
std::string differences(const EndState& expected, const EndState& actual);

/// An origin filled with migrationRows(orders), read-only to the tests that share it.
struct MigrationOrigin {
    explicit MigrationOrigin(int orders, ServerVersion on = mainServer());
    TestDatabase db;
    /// Its end state: what every destination must hold after a migration, but for the objects,
    /// which must be as they were in the destination before it.
    EndState state;
};

/// A working folder and a fresh destination (migrationDdl and alterLogDdl) for `origin`.
struct MigrationRun {
    explicit MigrationRun(const TestDatabase& origin, const std::string& destinationDdl = {},
                          ServerVersion destinationOn = mainServer());
    WorkingDirectory dir;
    TestDatabase destination;
    /// The destination's objects before any migration.
    Lines objectsBefore;
    /// Their catalogue rows' versions then (objectVersions).
    Lines versionsBefore;

    /// Runs `vessora -C DIR args...` as `launch` says.
    PrepResult run(Lines args, PrepLaunch launch = {}) const;
    /// What a migration must leave: the origin's rows and generators, and the objects as they
    /// were before.
    EndState expected(const EndState& origin) const;
};

/// The names of the files in the working folder, sorted.
Lines filesIn(const WorkingDirectory& dir);

/// A run that a signal was sent to, `at` after its start (unless it ended before).
struct SignalledRun {
    PrepResult result;
    /// When the signal went, from the start; nothing when the run had ended before.
    std::optional<std::chrono::duration<double>> sentAt;
    /// The last step heading ("== copy") the run printed.
    std::string step;
};
SignalledRun runSignalledAt(const MigrationRun& m, Lines args, std::chrono::duration<double> at,
                            int signal);

} // namespace vessora::test
