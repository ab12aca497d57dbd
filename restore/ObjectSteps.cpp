/*
 * Carries out single restore steps on one connection: a timed DDL statement in its own
 * transaction, reactivating an index or trigger, adding a constraint back, counting the rows a
 * CHECK refuses, and setting forced writes back on. Each step reports to SharedReport as restored,
 * with a timed line, or as failed, with the server's message. A failure stays the object's own
 * only while the connection is attached; once the connection is lost, the failure is rethrown to
 * the caller.
 */
#include "ObjectSteps.h"

#include "KeyViolations.h"
#include "catalogue/CheckConstraints.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/Query.h"
#include "db/ServerErrors.h"
#include "db/ServiceManager.h"
#include "db/SqlText.h"
#include "db/Transaction.h"

#include <cstdio>

namespace vessora::restore {

std::string seconds(Clock::duration d) {
    char text[32];
    // Two decimals of seconds: 1250 ms gives "1.25 s".
    std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(d).count());
    return text;
}

Clock::duration runDdl(db::Connection& connection, const std::string& sql) {
    const auto started = Clock::now();
    db::Transaction transaction(connection);
    db::Query query(connection, transaction);
    transaction.start();
    try {
        query.setText(sql);
        query.execute();
        transaction.commit();
    } catch (...) {
        try {
            transaction.rollback();
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
    return Clock::now() - started;
}

std::string activateStatement(const RestoreEntry& e) {
    return catalogue::alterKeywords(e.kind) + " " + db::sqlName(e.name) + " ACTIVE";
}

void activate(db::Connection& connection, const RestoreEntry& e, const std::string& table,
              SharedReport& shared) {
    const std::string sql = activateStatement(e);
    try {
        const Clock::duration took = runDdl(connection, sql);
        shared.restored(e);
        shared.line(sql + ": " + seconds(took));
    } catch (const db::Failure& f) {
        // A lost connection would make every later step fail too, so the failure leaves this
        // object and goes to the caller instead.
        if (!connection.connected())
            throw;
        shared.failed(e, table, f.what());
    }
}

void setForcedWritesOn(db::Connection& connection, const std::string& profileFile,
                       const RestoreEntry& e, SharedReport& shared) {
    // Already synchronous: counted as restored without touching the service manager, so no special
    // rights are needed.
    if (db::readWriteMode(connection) == db::WriteMode::Synchronous) {
        shared.restored(e);
        shared.line("forced writes: on already");
        return;
    }
    const auto started = Clock::now();
    try {
        // A service manager attachment built from the connection's own options, so it uses the
        // same login and the same database.
        db::ServiceManager service(connection.options());
        service.setWriteMode(connection.options().database, db::WriteMode::Synchronous);
    } catch (const db::Failure& f) {
        std::string message = f.what();
        // Only a refusal of the user gets the advice on who may change the write mode; any other
        // failure keeps the bare message.
        if (db::refusedTheUser(f))
            message += "\nOnly SYSDBA, the database's owner and a user in its RDB$ADMIN role may "
                       "change its write mode: log in as one of them in " +
                       profileFile +
                       " (RoleName=RDB$ADMIN for a user granted the role) and run the restore "
                       "again, or run gfix -write sync on the database";
        shared.failed(e, {}, message);
        return;
    }
    shared.restored(e);
    shared.line("forced writes on (synchronous writes): " + seconds(Clock::now() - started));
}

std::string addStatement(const RestoreEntry& e) {
    return "ALTER TABLE " + db::sqlName(e.table) + " ADD CONSTRAINT " + db::sqlName(e.name);
}

namespace {

/// The rows of a CHECK's table and those where its condition is false (not unknown: a CHECK
/// lets a row pass whose condition is null), in one read of the table.
std::pair<std::string, std::string> checkCounts(db::Connection& connection, const RestoreEntry& e) {
    db::Transaction transaction(connection, db::Access::ReadOnly);
    db::Query query(connection, transaction);
    // The line break ends a line comment the condition may end with.
    query.setText("SELECT COUNT(*) AS N, COUNT(CASE WHEN NOT " +
                  catalogue::checkCondition(e.definition) + "\n THEN 1 END) AS V FROM " +
                  db::sqlName(e.table));
    // NOT of a null condition is null, which the CASE treats as no match, so V counts only rows
    // whose condition is false; both counts come back as text.
    query.open();
    std::pair<std::string, std::string> counts{query.fieldText("N"), query.fieldText("V")};
    query.close();
    return counts;
}

} // namespace

void reportViolations(db::Connection& connection, const RestoreEntry& e, SharedReport& shared) {
    try {
        const auto [rows, violating] = checkCounts(connection, e);
        // The counts are compared as text: nothing is said for "0", and "1" picks the singular, as
        // in "1 of 40 rows does not satisfy it".
        if (violating != "0")
            shared.line(
                "CHECK " + e.name + " on " + e.table + ": " + violating + " of " + rows +
                (violating == "1" ? " rows does not satisfy it" : " rows do not satisfy it") +
                "; kept as the origin holds it");
    } catch (const db::Failure& f) {
        // The constraint is back; only the count is missing, which is said.
        if (!connection.connected())
            throw;
        shared.line("CHECK " + e.name + " on " + e.table +
                    ": the rows that do not satisfy it could not be counted: " + f.what());
    }
}

std::optional<catalogue::KeyConstraint> keyOf(const RestoreEntry& e) {
    return catalogue::parseKeyDefinition(e.table, e.name, e.definition);
}

namespace {

/// The server's refusal of a key, with the first rows that break it when a query finds them.
std::string keyRefusal(db::Connection& connection, const RestoreEntry& e,
                       const db::Failure& refusal) {
    const std::string message = refusal.what();
    const auto key = keyOf(e);
    // A definition with no key to look for keeps the server's refusal as it came.
    if (!key)
        return message;
    try {
        const std::string found = firstViolation(connection, *key);
        // The noDuplicate explanation only fits a non-foreign key the server refused as a
        // duplicate, and only when the natural read found no duplicated group.
        if (found.empty() && key->kind != catalogue::KeyKind::Foreign &&
            db::classify(refusal) == db::ServerFailure::DuplicateKey)
            return message + "\n  " + noDuplicate(*key);
        return found.empty() ? message : message + "\n  " + found;
    } catch (const db::Failure& f) {
        if (!connection.connected())
            throw;
        // The look-up failing still leaves the refusal to report, together with why the rows are
        // not named.
        return message + "\n  the rows that break it could not be looked for: " + f.what();
    }
}

} // namespace

void addConstraint(db::Connection& connection, const RestoreEntry& e, SharedReport& shared) {
    const std::string sql = addStatement(e);
    try {
        const Clock::duration took = runDdl(connection, sql + " " + e.definition + "\n");
        shared.restored(e);
        shared.line(sql + ": " + seconds(took));
    } catch (const db::Failure& f) {
        // As in activate, a lost connection goes to the caller; any other refusal becomes the
        // constraint's failure, with the rows that break it.
        if (!connection.connected())
            throw;
        shared.failed(e, e.table, keyRefusal(connection, e, f));
        return;
    }
    // Reached only after a successful add, and only a non-key definition, a CHECK, has its rows
    // counted.
    if (!catalogue::isKeyDefinition(e.definition))
        reportViolations(connection, e, shared);
}

} // namespace vessora::restore
