#include "Verify.h"

#include "TableComparison.h"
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

/// How the plan says that the origin lacks a destination table.
const char* const originHasNoSuchTable = "the origin has no such table";

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool named(const std::vector<std::string>& names, const std::string& name) {
    return names.empty() || contains(names, name);
}

/// The tables to compare, in copy order, and those either side lacks; only those named when
/// names are given, every one of which must be one of these.
std::vector<const TableCopy*> selected(const catalogue::CopyPlan& plan,
                                       const std::vector<std::string>& names, VerifyReport& report,
                                       std::vector<std::string>& behind) {
    std::vector<const TableCopy*> tables;
    for (const TableCopy& t : plan.tables)
        if (named(names, t.name))
            tables.push_back(&t);
    for (const catalogue::LeftOut& l : plan.leftOut)
        if (l.why == originHasNoSuchTable && named(names, l.table))
            report.originLacks.push_back(l.table);
    for (const std::string& t : plan.destinationLacks)
        if (named(names, t))
            behind.push_back(t);
    std::vector<std::string> unknown;
    for (const std::string& n : names)
        if (!plan.table(n) && !contains(report.originLacks, n) && !contains(behind, n))
            unknown.push_back(n);
    if (!unknown.empty())
        throw db::Failure("The copy fills no table named " + joined(unknown) +
                          " (vessora plan lists the tables it fills)");
    return tables;
}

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
            auto origin = db::openBulkConnection("Connection_Origem", settings.originProfile);
            auto destination =
                db::openBulkConnection("Connection_Destino", settings.destinationProfile);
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
    catalogue::CopyPlan plan;
    VerifyReport report;
    std::vector<const TableCopy*> tables;
    {
        auto origin = db::openBulkConnection("Connection_Origem", settings.originProfile);
        auto destination =
            db::openBulkConnection("Connection_Destino", settings.destinationProfile);
        plan = catalogue::makeCopyPlan(catalogue::readSchema(*origin),
                                       catalogue::readSchema(*destination));
        std::vector<std::string> behind;
        tables = selected(plan, settings.tables, report, behind);
        for (const std::string& t : behind)
            report.destinationLacks.push_back({t, catalogue::rowCount(*origin, t)});
    }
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
