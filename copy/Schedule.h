#pragma once

#include "KeyRange.h"
#include "catalogue/CopyPlan.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vessora::copy {

/// One piece of the first pass that one job copies: a whole table, or one range of its key.
struct CopyUnit {
    const catalogue::TableCopy* table = nullptr;
    /// 0: the whole table; else the number of the range among the table's ranges, from 1.
    std::size_t range = 0;
    KeyRange bounds;
    /// A copy that stopped had started it: it goes on after what that copy committed.
    bool resume = false;
    /// The origin's rows it is expected to copy.
    std::int64_t rows = 0;
    /// The tables that must be done before it starts.
    std::vector<std::string> after;
};

/// The units that may start now, in the order given: not taken, every table they wait for
/// done. A table is done when the job that copied its last unit says so.
class Schedule {
public:
    Schedule(std::vector<CopyUnit> units, const std::set<std::string>& done)
        : units_(std::move(units)), taken_(units_.size(), false), done_(done) {}

    /// The next unit to copy; nothing when every unit is taken or the copy ends. Waits while
    /// the units left must follow a table not done yet.
    const CopyUnit* next();
    void finished(const std::string& table);
    /// Ends the copy for every job (a failure), keeping the first reason.
    void end(std::exception_ptr why);
    std::exception_ptr failure();

private:
    const std::vector<CopyUnit> units_;
    std::vector<bool> taken_;
    std::set<std::string> done_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::exception_ptr failure_;
};

} // namespace vessora::copy
