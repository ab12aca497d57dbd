#pragma once

#include "support/TestServer.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vessora::test {

/// `profile` with the value of the first line named `name` replaced by `value` (the line is
/// added at the end when there is none).
std::string withValue(std::string profile, const std::string& name, const std::string& value);

/// `profile` without its lines named `name`.
std::string without(std::string profile, const std::string& name);

/// The names of the destination's inactive indexes, sorted.
std::vector<std::string> inactiveIndexes(const TestDatabase& db);
/// The names of the destination's inactive triggers, sorted.
std::vector<std::string> inactiveTriggers(const TestDatabase& db);

/// Every user index and trigger with its state, "INDEX name=0" (active) or "=1", sorted; names
/// keep their leading blanks.
std::vector<std::string> objectStates(const TestDatabase& db);

/// Every user index and trigger with the transaction that wrote its catalogue row last,
/// "INDEX name@1234", sorted: any ALTER INDEX, SET STATISTICS or ALTER TRIGGER that reached it
/// since, whatever it changed, gives it another. Seen from outside, without a DDL trigger
/// (which vessora's attachments do not fire).
std::vector<std::string> objectVersions(const TestDatabase& db);

/// The names of the objects of objectVersions() whose row `after` holds in another version
/// than `before`, "INDEX name", sorted.
std::vector<std::string> objectsReached(const std::vector<std::string>& before,
                                        const std::vector<std::string>& after);

/// A port on 127.0.0.1 on which nothing listens.
int closedPort();

/// DDL for `count` plain indexes IX_0000 ... over tables BIG0, BIG1, ... of 100 indexes each.
std::string manyIndexes(int count);

/// DDL for a table CUSTOMER (ID, CODE, NAME, a primary key and a UNIQUE), then `ordersTable` (a
/// statement that makes ORDERS with ID and TOTAL), then their indexes of every shape the
/// preparation sets inactive and the restore brings back: plain (IX_ORDERS_TOTAL), descending
/// (IX_ORDERS_DESC), computed (IX_ORDERS_COMPUTED), unique (IX_CUSTOMER_NAME) and one inactive
/// already (IX_ALREADY). Ends with a separator, for the DDL that follows.
std::string indexShapesDdl(const std::string& ordersTable);

/// DDL for a table T_AFTER with a trigger TR_AFTER: something for the preparation's trigger
/// phase after the indexes, which a run that stops in the indexes must not reach.
std::string triggerAfterIndexes();

/// Replaces the file of `to` by a copy of the file of `from`, as a DBA copies a database file
/// (`cp template.fdb dest.fdb`): its creation time and everything else come along. Neither may
/// be attached.
void copyDatabaseFile(const TestDatabase& from, const TestDatabase& to);

/// The whole of a file; "(no file)" when there is none.
std::string fileText(const std::filesystem::path& file);

/// The files of `dir` whose names are `name`, a dot and a UTC time stamp (20261217T031500Z):
/// those a start-over set aside.
std::vector<std::string> setAside(const std::filesystem::path& dir, const std::string& name);

/// The message of the db::Failure that `f` throws, or "(no failure)".
std::string failureOf(const std::function<void()>& f);

} // namespace vessora::test
