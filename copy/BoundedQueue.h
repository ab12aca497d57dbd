#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace vessora::copy {

/// How much a BoundedQueue holds at most, and whether its producer may run ahead at all.
struct QueueBounds {
    std::size_t items = 8;
    std::size_t bytes = 8u << 20;
    /// Off: the producer hands an item over only once the consumer waits for it with nothing
    /// held, so that the two sides take turns (what a copy without read-ahead does).
    bool ahead = true;
};

/// Items handed from one producer thread to one consumer thread, at most `items` of them and
/// `bytes` bytes held at once (an item larger than `bytes` goes alone, so that it goes at all).
/// Either side may stop: the producer by finish() (with the error that ends it, for the
/// consumer to meet once the items before it are taken), the consumer by cancel(), which wakes
/// a producer waiting for room. Neither side then waits for the other again.
template <typename T> class BoundedQueue {
public:
    explicit BoundedQueue(QueueBounds bounds) : bounds_(bounds) {}

    /// Waits for room and hands `item` over, counted as `bytes`. False once the consumer
    /// cancelled: the item is dropped, and the producer should stop.
    bool push(T item, std::size_t bytes) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return cancelled_ || fits(bytes); });
        if (cancelled_)
            return false;
        items_.emplace_back(std::move(item), bytes);
        bytes_ += bytes;
        peakItems_ = std::max(peakItems_, items_.size());
        peakBytes_ = std::max(peakBytes_, bytes_);
        filled_.notify_one();
        return true;
    }

    /// The producer hands over nothing more; `error` (if any) is what ended it.
    void finish(std::exception_ptr error = nullptr) {
        std::lock_guard lock(mutex_);
        finished_ = true;
        error_ = std::move(error);
        filled_.notify_one();
    }

    /// Waits for the next item. None once the producer finished and every item is taken; the
    /// producer's error is thrown there instead, once.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        room_.notify_one();
        filled_.wait(lock, [&] { return !items_.empty() || finished_ || cancelled_; });
        --waiting_;
        if (items_.empty()) {
            if (error_)
                std::rethrow_exception(std::exchange(error_, nullptr));
            return std::nullopt;
        }
        T item = std::move(items_.front().first);
        bytes_ -= items_.front().second;
        items_.pop_front();
        room_.notify_one();
        return item;
    }

    /// The consumer takes nothing more: what is held is dropped and the producer is let go.
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        items_.clear();
        bytes_ = 0;
        room_.notify_all();
        filled_.notify_all();
    }

    /// The most items and bytes held at once so far.
    std::size_t peakItems() const {
        std::lock_guard lock(mutex_);
        return peakItems_;
    }
    std::size_t peakBytes() const {
        std::lock_guard lock(mutex_);
        return peakBytes_;
    }

private:
    bool fits(std::size_t bytes) const {
        if (!bounds_.ahead)
            return items_.empty() && waiting_ > 0;
        return items_.empty() || (items_.size() < bounds_.items && bytes_ + bytes <= bounds_.bytes);
    }

    const QueueBounds bounds_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::condition_variable filled_;
    std::deque<std::pair<T, std::size_t>> items_;
    std::size_t bytes_ = 0;
    std::size_t waiting_ = 0;
    std::size_t peakItems_ = 0;
    std::size_t peakBytes_ = 0;
    bool finished_ = false;
    bool cancelled_ = false;
    std::exception_ptr error_;
};

} // namespace vessora::copy
