/*
 * Runs the table-by-table steps of a restore in parallel. The planning functions group entries by
 * table into TableWork: constraints to add, indexes to rebuild, and active indexes whose
 * statistics are set. They then order the tables longest first. runPhase starts up to
 * settings.jobs threads. Each opens its own attachment and takes the next table from a shared
 * atomic counter. Jobs report through one SharedReport and check ended() before each object, so a
 * job that calls end() stops the others at their next step.
 */
#include "RestorePhases.h"

#include "ObjectSteps.h"
#include "db/Connection.h"
#include "db/Failure.h"
#include "db/SqlText.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

namespace vessora::restore {

namespace {

// Within one table, constraints are added before indexes are rebuilt, and statistics come last.
void runTable(db::Connection& connection, const TableWork& work, SharedReport& shared) {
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
            std::atomic<std::size_t>& next, SharedReport& shared) {
    try {
        db::Connection connection("Connection_Destino");
        // The reporter drops its messages; failures reach runJob and runTable as exceptions
        // instead.
        connection.setErrorReporter([](const std::string&) {});
        connection.setDatabaseTriggers(settings.databaseTriggers);
        connection.loadProfile(settings.profileFile);
        connection.nameSideInAttachFailures(settings.profileFile);
        connection.open();
        // next++ hands each table index to exactly one job. With 3 tables and 2 jobs, the jobs
        // draw 0 and 1, the first to finish draws 2, and each later draw of 3 or more ends that
        // job.
        for (std::size_t i; !shared.ended() && (i = next++) < tables.size();)
            runTable(connection, tables[i], shared);
        connection.close();
    } catch (const std::exception& e) {
        // Any exception here ends every job, including a failed attach or a rethrown lost
        // attachment. The report keeps the innermost message.
        shared.end(db::innermostMessage(e));
    }
}

/// The work of the tables of `byTable`, those with the most entries in `list` first, so that
/// no long one starts last; ties in the tables' order.
std::vector<TableWork> longestFirst(std::map<std::string, TableWork>& byTable,
                                    std::vector<RestoreEntry> TableWork::*list) {
    std::vector<TableWork> tables;
    for (auto& [table, work] : byTable)
        tables.push_back(std::move(work));
    // stable_sort keeps the map's name order among ties. Tables A(1), B(3) and C(1) run as B, A,
    // C.
    std::stable_sort(tables.begin(), tables.end(), [&](const TableWork& a, const TableWork& b) {
        return (a.*list).size() > (b.*list).size();
    });
    return tables;
}

} // namespace

void runPhase(const RestoreSettings& settings, const std::vector<TableWork>& tables,
              SharedReport& shared) {
    if (tables.empty())
        return;
    std::atomic<std::size_t> next{0};
    // The job count is kept between 1 and the number of tables. Jobs 0 gives 1 thread, and 8 jobs
    // over 3 tables give 3.
    const std::size_t jobs =
        std::max<std::size_t>(1, std::min<std::size_t>(settings.jobs, tables.size()));
    std::vector<std::thread> workers;
    for (std::size_t j = 0; j < jobs; ++j)
        workers.emplace_back([&] { runJob(settings, tables, next, shared); });
    for (std::thread& w : workers)
        w.join();
}

std::vector<TableWork> constraintTables(const std::vector<RestoreEntry>& constraints) {
    std::map<std::string, TableWork> byTable;
    for (const RestoreEntry& e : constraints) {
        byTable[e.table].table = e.table;
        byTable[e.table].add.push_back(e);
    }
    return longestFirst(byTable, &TableWork::add);
}

std::vector<RestoreEntry> withoutTheirKey(const std::vector<RestoreEntry>& foreign,
                                          const std::vector<FailedObject>& keys,
                                          SharedReport& shared) {
    std::vector<RestoreEntry> addable;
    for (const RestoreEntry& e : foreign) {
        const auto fk = keyOf(e);
        const FailedObject* missing = nullptr;
        for (const FailedObject& f : keys) {
            const auto key = keyOf(f.entry);
            // A foreign key without parent columns refers to its parent's primary key; otherwise a
            // failed key of the parent with equal columns blocks it. When several match, the last
            // one found is named.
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
        // Statistics go only to tables already planned: those with an index to rebuild, or those
        // named in otherTables.
        if (t != byTable.end() && present.active)
            t->second.statistics.push_back(name);
    }
    return longestFirst(byTable, &TableWork::rebuild);
}

} // namespace vessora::restore
