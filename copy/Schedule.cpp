/*
 * Hands copy units to jobs under one mutex. next() returns the first untaken unit whose every
 * `after` table is in done_, marking it taken. Otherwise it waits on changed_, which finished()
 * and end() signal. end() wakes every waiter for good.
 */
#include "Schedule.h"

#include <algorithm>

namespace vessora::copy {

const CopyUnit* Schedule::next() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (ended_)
            return nullptr;
        bool left = false;
        for (std::size_t i = 0; i < units_.size(); ++i) {
            const CopyUnit& u = units_[i];
            if (taken_[i])
                continue;
            left = true;
            if (std::all_of(u.after.begin(), u.after.end(),
                            [&](const std::string& p) { return done_.count(p) > 0; })) {
                taken_[i] = true;
                return &u;
            }
        }
        // Every unit is taken, so this job stops even while others are still copying.
        if (!left)
            return nullptr;
        changed_.wait(lock);
    }
}

void Schedule::finished(const std::string& table) {
    std::lock_guard lock(mutex_);
    done_.insert(table);
    changed_.notify_all();
}

void Schedule::end(std::exception_ptr why) {
    std::lock_guard lock(mutex_);
    // Only the first end() sets the reason, and later ones keep it.
    if (!ended_)
        failure_ = why;
    ended_ = true;
    changed_.notify_all();
}

std::exception_ptr Schedule::failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

} // namespace vessora::copy
