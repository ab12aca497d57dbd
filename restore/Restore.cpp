#include "Restore.h"

#include "KeyViolations.h"
#include "catalogue/CheckConstraints.h"
#include "catalogue/KeyConstraints.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/Query.h"
#include "db/SqlText.h"
#include "db/Transaction.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace vessora::restore {
namespace {

using catalogue::ObjectKind;
using Clock = std::chrono::steady_clock;

/// What the catalogue says of one index or trigger now.
struct Present {
    std::string table;
    bool active = true;
};

/// The user indexes, triggers and constraints of the destination, by kind and name, and its
/// tables.
struct CatalogueState {
    std::map<std::string, Present> indexes;
    std::map<std::string, Present> triggers;
    /// A constraint in the catalogue is there, which for the restore is what active means.
    std::map<std::string, Present> constraints;
    std::set<std::string> tables;
    const std::map<std::string, Present>& of(ObjectKind kind) const {
        switch (kind) {
        case ObjectKind::Index:
            return indexes;
        case ObjectKind::Trigger:
            return triggers;
        case ObjectKind::Constraint:
            break;
        }
        return constraints;
    }
};

CatalogueState readState(db::Connection& connection) {
    db::Transaction transaction(connection, db::Access::ReadOnly);
    db::Query query(connection, transaction);
    CatalogueState state;
    auto read = [&](const char* sql, std::map<std::string, Present>& into) {
        query.setText(sql);
        query.open();
        for (std::size_t n = 0; n < query.rowCount(); ++n, query.next())
            into[query.fieldText("N")] = {query.fieldText("T"), query.fieldText("I") == "0"};
        query.close();
    };
    read("SELECT RDB$INDEX_NAME AS N, RDB$RELATION_NAME AS T, COALESCE(RDB$INDEX_INACTIVE, 0) "
         "AS I FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
         state.indexes);
    read("SELECT RDB$TRIGGER_NAME AS N, RDB$RELATION_NAME AS T, COALESCE(RDB$TRIGGER_INACTIVE, "
         "0) AS I FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
         state.triggers);
    read("SELECT RDB$CONSTRAINT_NAME AS N, RDB$RELATION_NAME AS T, 0 AS I "
         "FROM RDB$RELATION_CONSTRAINTS",
         state.constraints);
    query.setText("SELECT RDB$RELATION_NAME AS N FROM RDB$RELATIONS");
    query.open();
    for (std::size_t n = 0; n < query.rowCount(); ++n, query.next())
        state.tables.insert(query.fieldText("N"));
    query.close();
    return state;
}

std::string seconds(Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(d).count());
    return text;
}

/// One DDL statement in a transaction of its own, committed at once (an index is rebuilt at
/// the commit); rolled back when the server refuses it. Returns the time it took.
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

/// One table's work for a job: its keys or foreign keys to add back, its indexes to rebuild,
/// then its other active indexes' statistics.
struct TableWork {
    std::string table;
    std::vector<RestoreEntry> add;
    std::vector<RestoreEntry> rebuild;
    std::vector<std::string> statistics;
};

/// The report and the output, shared by the jobs; every access under one lock.
class Shared {
public:
    Shared(RestoreReport& report, const RestoreOutput& output, const StopRequest& stop)
        : report_(report), output_(output), stop_(stop) {}

    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (!ended_)
            output_(text);
    }
    void restored(const RestoreEntry& e) {
        std::lock_guard lock(mutex_);
        report_.restored.push_back(e);
    }
    void failed(const RestoreEntry& e, const std::string& table, const std::string& message) {
        std::lock_guard lock(mutex_);
        report_.failed.push_back({e, table, message});
    }
    /// Ends the restore for every job, keeping the first reason. After an interruption, a
    /// statement the server gave up on (cancelled, its attachment closing) fails with whatever
    /// the server says then: the reason is the interruption.
    void end(const std::string& why) {
        std::lock_guard lock(mutex_);
        if (!ended_)
            report_.error = stop_ && stop_() ? "interrupted" : why;
        ended_ = true;
    }
    bool ended() {
        std::lock_guard lock(mutex_);
        if (!ended_ && stop_ && stop_()) {
            report_.error = "interrupted";
            ended_ = true;
        }
        return ended_;
    }

private:
    std::mutex mutex_;
    RestoreReport& report_;
    const RestoreOutput& output_;
    const StopRequest& stop_;
    bool ended_ = false;
};

/// The line and the report for one statement; a refusal by the server is the object's failure.
void activate(db::Connection& connection, const RestoreEntry& e, const std::string& table,
              Shared& shared) {
    const std::string sql = activateStatement(e);
    try {
        const Clock::duration took = runDdl(connection, sql);
        shared.restored(e);
        shared.line(sql + ": " + seconds(took));
    } catch (const db::Failure& f) {
        if (!connection.connected())
            throw;
        shared.failed(e, table, f.what());
    }
}

std::string addStatement(const RestoreEntry& e) {
    return "ALTER TABLE " + db::sqlName(e.table) + " ADD CONSTRAINT " + db::sqlName(e.name);
}

/// The rows of a CHECK's table and those where its condition is false (not unknown: a CHECK
/// lets a row pass whose condition is null), in one read of the table.
std::pair<std::string, std::string> checkCounts(db::Connection& connection, const RestoreEntry& e) {
    db::Transaction transaction(connection, db::Access::ReadOnly);
    db::Query query(connection, transaction);
    // The line break ends a line comment the condition may end with.
    query.setText("SELECT COUNT(*) AS N, COUNT(CASE WHEN NOT " +
                  catalogue::checkCondition(e.definition) + "\n THEN 1 END) AS V FROM " +
                  db::sqlName(e.table));
    query.open();
    std::pair<std::string, std::string> counts{query.fieldText("N"), query.fieldText("V")};
    query.close();
    return counts;
}

/// Says how many rows of its table a CHECK constraint that is back does not let pass: the rows
/// the origin holds that the destination's metadata would refuse, which the server does not
/// look for when the constraint is added.
void reportViolations(db::Connection& connection, const RestoreEntry& e, Shared& shared) {
    try {
        const auto [rows, violating] = checkCounts(connection, e);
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

/// The server's refusal of a key, with the first rows that break it when a query finds them.
std::string keyRefusal(db::Connection& connection, const RestoreEntry& e,
                       const std::string& message) {
    const auto key = keyOf(e);
    if (!key)
        return message;
    try {
        const std::string found = firstViolation(connection, *key);
        return found.empty() ? message : message + "\n  " + found;
    } catch (const db::Failure& f) {
        if (!connection.connected())
            throw;
        return message + "\n  the rows that break it could not be looked for: " + f.what();
    }
}

/// Adds a deferred constraint back by its name and definition; a refusal by the server is the
/// constraint's failure, with the rows that break a key. A CHECK's rows are counted afterwards.
void addConstraint(db::Connection& connection, const RestoreEntry& e, Shared& shared) {
    const std::string sql = addStatement(e);
    try {
        const Clock::duration took = runDdl(connection, sql + " " + e.definition + "\n");
        shared.restored(e);
        shared.line(sql + ": " + seconds(took));
    } catch (const db::Failure& f) {
        if (!connection.connected())
            throw;
        shared.failed(e, e.table, keyRefusal(connection, e, f.what()));
        return;
    }
    if (!catalogue::isKeyDefinition(e.definition))
        reportViolations(connection, e, shared);
}

void runTable(db::Connection& connection, const TableWork& work, Shared& shared) {
    for (const RestoreEntry& e : work.add) {
        if (shared.ended())
            return;
        addConstraint(connection, e, shared);
    }
    for (const RestoreEntry& e : work.rebuild) {
        if (shared.ended())
            return;
        activate(connection, e, work.table, shared);
    }
    for (const std::string& index : work.statistics) {
        if (shared.ended())
            return;
        const std::string sql = "SET STATISTICS INDEX " + db::sqlName(index);
        try {
            shared.line(sql + ": " + seconds(runDdl(connection, sql)));
        } catch (const db::Failure& f) {
            // Statistics only guide the optimizer: a refusal is said, and nothing stays undone.
            if (!connection.connected())
                throw;
            shared.line(sql + ": not updated: " + f.what());
        }
    }
}

/// One job: an attachment of its own, taking the next table until none is left.
void runJob(const RestoreSettings& settings, const std::vector<TableWork>& tables,
            std::atomic<std::size_t>& next, Shared& shared) {
    try {
        db::Connection connection("Connection_Destino");
        connection.setErrorReporter([](const std::string&) {});
        connection.loadProfile(settings.profileFile);
        connection.nameSideOnRefusedLogin(settings.profileFile);
        connection.open();
        for (std::size_t i; !shared.ended() && (i = next++) < tables.size();)
            runTable(connection, tables[i], shared);
        connection.close();
    } catch (const std::exception& e) {
        shared.end(db::innermostMessage(e));
    }
}

/// Runs `tables` on up to `settings.jobs` attachments of their own, each job taking the next
/// table until none is left; returns when every job has ended.
void runPhase(const RestoreSettings& settings, const std::vector<TableWork>& tables,
              Shared& shared) {
    if (tables.empty())
        return;
    std::atomic<std::size_t> next{0};
    const std::size_t jobs =
        std::max<std::size_t>(1, std::min<std::size_t>(settings.jobs, tables.size()));
    std::vector<std::thread> workers;
    for (std::size_t j = 0; j < jobs; ++j)
        workers.emplace_back([&] { runJob(settings, tables, next, shared); });
    for (std::thread& w : workers)
        w.join();
}

/// The constraints to add back, a table's work for each of their tables, the tables with the
/// most first.
std::vector<TableWork> constraintTables(const std::vector<RestoreEntry>& constraints) {
    std::map<std::string, TableWork> byTable;
    for (const RestoreEntry& e : constraints) {
        byTable[e.table].table = e.table;
        byTable[e.table].add.push_back(e);
    }
    std::vector<TableWork> tables;
    for (auto& [table, work] : byTable)
        tables.push_back(std::move(work));
    std::stable_sort(tables.begin(), tables.end(), [](const TableWork& a, const TableWork& b) {
        return a.add.size() > b.add.size();
    });
    return tables;
}

/// The foreign keys of `foreign` whose referenced key is among `keys`, which were not added
/// back: the server cannot add them before it; each is failed, naming it. Returns the others.
std::vector<RestoreEntry> withoutTheirKey(const std::vector<RestoreEntry>& foreign,
                                          const std::vector<FailedObject>& keys, Shared& shared) {
    std::vector<RestoreEntry> addable;
    for (const RestoreEntry& e : foreign) {
        const auto fk = keyOf(e);
        const FailedObject* missing = nullptr;
        for (const FailedObject& f : keys) {
            const auto key = keyOf(f.entry);
            if (fk && key && key->kind != catalogue::KeyKind::Foreign && key->table == fk->parent &&
                (fk->parentColumns.empty() ? key->kind == catalogue::KeyKind::Primary
                                           : key->columns == fk->parentColumns))
                missing = &f;
        }
        if (missing)
            shared.failed(e, e.table,
                          "it refers to the key " + db::sqlName(missing->entry.name) +
                              " of table " + db::sqlName(missing->entry.table) +
                              ", which is not added back");
        else
            addable.push_back(e);
    }
    return addable;
}

/// `otherTables`: the tables of the triggers to re-activate and of the objects found active
/// already, whose indexes get fresh statistics as well: an index re-activated by hand before
/// the copy was built over rows that are no longer all there are.
std::vector<TableWork> planTables(const std::vector<RestoreEntry>& indexes,
                                  const std::vector<std::string>& otherTables,
                                  const CatalogueState& state) {
    std::map<std::string, TableWork> byTable;
    for (const RestoreEntry& e : indexes) {
        const std::string& table = state.indexes.at(e.name).table;
        byTable[table].table = table;
        byTable[table].rebuild.push_back(e);
    }
    for (const std::string& table : otherTables)
        byTable[table].table = table;
    // The indexes read as inactive are the ones rebuilt, which leaves the active ones.
    for (const auto& [name, present] : state.indexes) {
        auto t = byTable.find(present.table);
        if (t != byTable.end() && present.active)
            t->second.statistics.push_back(name);
    }
    std::vector<TableWork> tables;
    for (auto& [table, work] : byTable)
        tables.push_back(std::move(work));
    // The tables with the most to rebuild first, so that no long one starts last.
    std::stable_sort(tables.begin(), tables.end(), [](const TableWork& a, const TableWork& b) {
        return a.rebuild.size() > b.rebuild.size();
    });
    return tables;
}

} // namespace

std::vector<RestoreEntry> RestoreReport::remaining() const {
    std::vector<RestoreEntry> left;
    for (const FailedObject& f : failed)
        left.push_back(f.entry);
    return unionOf(std::move(left), untried);
}

RestoreReport restoreObjects(const std::vector<RestoreEntry>& wanted,
                             const RestoreSettings& settings, const RestoreOutput& output,
                             const StopRequest& stop) {
    RestoreReport report;
    db::Connection main("Connection_Destino");
    main.setErrorReporter([](const std::string&) {});
    main.loadProfile(settings.profileFile);
    main.nameSideOnRefusedLogin(settings.profileFile);
    main.open();
    const CatalogueState state = readState(main);

    std::vector<RestoreEntry> indexes;
    std::vector<RestoreEntry> keys;
    std::vector<RestoreEntry> foreign;
    std::vector<RestoreEntry> constraints;
    std::vector<RestoreEntry> triggers;
    std::vector<std::string> otherTables;
    Shared shared(report, output, stop);
    for (const RestoreEntry& e : wanted) {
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
            if (!found->second.table.empty())
                otherTables.push_back(found->second.table);
        }
    }

    // The keys, then the foreign keys that need them, then the plain indexes, each step's
    // tables in parallel.
    runPhase(settings, constraintTables(keys), shared);
    if (!shared.ended()) {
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
            activate(main, e, state.triggers.at(e.name).table, shared);
        }
        main.close();
    } catch (const std::exception& e) {
        shared.end(db::innermostMessage(e));
    }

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
