#include "Verify.h"

#include "TableComparison.h"
#include "catalogue/TableSelection.h"
#include "db/Bulk.h"
#include "db/Connection.h"
#include "db/Failure.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace vessora::verify {
namespace {

using catalogue::TableCopy;

/// What the jobs share: the next table to take, the results and the first failure.
struct Jobs {
    const VerifySettings& settings;
    const StopRequest& stop;
    const std::vector<const TableCopy*>& tables;
    std::vector<TableResult>& results;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::exception_ptr failure;

    /// One job: its own attachments on both sides, the next table until none is left.
    void run() {
        try {
            auto origin = db::openBulkConnection("Connection_Origem", settings.originProfile,
                                                 settings.databaseTriggers);
            auto destination = db::openBulkConnection(
                "Connection_Destino", settings.destinationProfile, settings.databaseTriggers);
            const JobLink link{*origin, *destination};
            // Another job's failure ends this one too, between rows.
            const StopRequest halt = [this] { return failed.load() || (stop && stop()); };
            for (std::size_t i = next++; i < tables.size() && !failed; i = next++)
                results[i] = compareTable(link, *tables[i], settings.rows, halt);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failed.exchange(true))
                failure = std::current_exception();
        }
    }
};

} // namespace

bool VerifyReport::equal() const {
    return std::all_of(tables.begin(), tables.end(),
                       [](const TableResult& t) { return t.equal(); });
}

VerifyReport verifyTables(const VerifySettings& settings, const StopRequest& stop) {
    VerifyReport report;
    catalogue::TableSelection selection;
    // Held open until the jobs end: when the last attachment of a database closes, the server
    // shuts the database down, and a job attaching meanwhile waits for it (about a second).
    auto origin = db::openBulkConnection("Connection_Origem", settings.originProfile,
                                         settings.databaseTriggers);
    auto destination = db::openBulkConnection("Connection_Destino", settings.destinationProfile,
                                              settings.databaseTriggers);
    {
        const catalogue::CopyPlan plan = catalogue::makeCopyPlan(
            catalogue::readSchema(*origin), catalogue::readSchema(*destination));
        selection = catalogue::selectTables(plan, settings.tables, catalogue::SelectionUse::Verify);
        report.originLacks = selection.originLacks;
        for (const std::string& t : selection.destinationLacks)
            report.destinationLacks.push_back({t, catalogue::rowCount(*origin, t)});
    }
    std::vector<const TableCopy*> tables;
    for (const TableCopy& t : selection.tables)
        tables.push_back(&t);
    report.tables.resize(tables.size());
    Jobs jobs{settings, stop, tables, report.tables, {}, {}, {}, {}};
    const std::size_t count = std::min<std::size_t>(std::max(1u, settings.jobs), tables.size());
    {
        std::vector<std::jthread> threads;
        for (std::size_t j = 0; j < count; ++j)
            threads.emplace_back([&] { jobs.run(); });
    }
    // The first failure: the jobs it ended stop as "interrupted", which is not the reason.
    if (jobs.failure)
        std::rethrow_exception(jobs.failure);
    return report;
}

} // namespace vessora::verify
