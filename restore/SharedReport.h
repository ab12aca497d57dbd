#pragma once

#include "Restore.h"

#include <mutex>
#include <string>

namespace vessora::restore {

/// The report and the output, shared by the jobs; every access under one lock.
class SharedReport {
public:
    SharedReport(RestoreReport& report, const RestoreOutput& output, const StopRequest& stop)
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
    /// statement the server gave up on fails with whatever the server says then: the reason is
    /// the interruption.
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

} // namespace vessora::restore
