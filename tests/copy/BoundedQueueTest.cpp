// The queue between a job's origin reader and its destination writer, without a server: it
// never holds more than its bounds, hands the items over in order, lets the producer run ahead
// only when asked to, carries the producer's error to the consumer after the items before it,
// and lets either side stop without leaving the other waiting.

#include "copy/BoundedQueue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vessora::copy;
using namespace std::chrono_literals;

namespace {

/// Fails (instead of hanging the test) when `f` is not done within a few seconds.
void expectDone(std::future<void>& f, const char* what) {
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready) << what << " still waits";
    f.get();
}

struct Bounded {
    const char* name;
    QueueBounds bounds;
    std::size_t itemBytes;
    /// The most the queue may hold at once, and must reach with a slow consumer.
    std::size_t peakItems;
    std::size_t peakBytes;
};

class QueueBoundsHold : public testing::TestWithParam<Bounded> {};

TEST_P(QueueBoundsHold, WithASlowConsumerItFillsToItsBoundsAndNoFurther) {
    const Bounded& c = GetParam();
    BoundedQueue<int> q(c.bounds);
    constexpr int n = 40;
    std::thread producer([&] {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(q.push(i, c.itemBytes));
        q.finish();
    });
    std::vector<int> got;
    for (;;) {
        // The producer has time to fill the queue before each item is taken.
        std::this_thread::sleep_for(2ms);
        const std::optional<int> item = q.pop();
        if (!item)
            break;
        got.push_back(*item);
    }
    producer.join();
    std::vector<int> expected(n);
    for (int i = 0; i < n; ++i)
        expected[i] = i;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(q.peakItems(), c.peakItems);
    EXPECT_EQ(q.peakBytes(), c.peakBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Queue, QueueBoundsHold,
    testing::Values(Bounded{"items", {.items = 3, .bytes = 1000}, 10, 3, 30},
                    Bounded{"bytes", {.items = 8, .bytes = 100}, 30, 3, 90},
                    // An item larger than the byte bound still goes, alone.
                    Bounded{"oversized", {.items = 8, .bytes = 100}, 250, 1, 250},
                    // Without read-ahead the producer hands over one item, when it is asked.
                    Bounded{
                        "taking turns", {.items = 8, .bytes = 1000, .ahead = false}, 10, 1, 10}),
    [](const testing::TestParamInfo<Bounded>& i) {
        std::string name = i.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST(Queue, WithoutReadAheadTheProducerWaitsUntilTheConsumerAsks) {
    BoundedQueue<int> q({.items = 8, .bytes = 1000, .ahead = false});
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (int i = 0; i < 5; ++i) {
            if (!q.push(i, 1))
                return;
            ++pushed;
        }
        q.finish();
    });
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(20ms);
        // Nothing is read while the consumer does something else.
        EXPECT_EQ(pushed.load(), i);
        EXPECT_EQ(q.pop(), std::optional<int>(i));
    }
    EXPECT_EQ(q.pop(), std::nullopt);
    producer.join();
}

TEST(Queue, TheProducersErrorComesAfterTheItemsBeforeItAndOnce) {
    BoundedQueue<int> q({});
    q.push(1, 1);
    q.push(2, 1);
    q.finish(std::make_exception_ptr(std::runtime_error("origin lost")));
    EXPECT_EQ(q.pop(), std::optional<int>(1));
    EXPECT_EQ(q.pop(), std::optional<int>(2));
    try {
        q.pop();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "origin lost");
    }
    EXPECT_EQ(q.pop(), std::nullopt);
}

TEST(Queue, EitherSideStoppingLetsTheOtherGo) {
    {
        // The consumer stops while the producer waits for room: the push gives up, and the
        // producer's later pushes do not wait.
        BoundedQueue<int> q({.items = 1, .bytes = 100});
        ASSERT_TRUE(q.push(0, 1));
        std::promise<bool> refused;
        auto producer = std::async(std::launch::async, [&] {
            refused.set_value(!q.push(1, 1));
            EXPECT_FALSE(q.push(2, 1));
        });
        EXPECT_EQ(producer.wait_for(50ms), std::future_status::timeout) << "no room, no wait";
        q.cancel();
        expectDone(producer, "the producer");
        EXPECT_TRUE(refused.get_future().get());
        EXPECT_EQ(q.pop(), std::nullopt) << "what it held is dropped";
    }
    {
        // The producer ends while the consumer waits: the consumer is told there is no more.
        BoundedQueue<int> q({});
        auto consumer = std::async(std::launch::async, [&] { EXPECT_EQ(q.pop(), std::nullopt); });
        EXPECT_EQ(consumer.wait_for(50ms), std::future_status::timeout) << "nothing, no wait";
        q.finish();
        expectDone(consumer, "the consumer");
    }
    {
        // The consumer stops while it waits itself (from another thread of its side).
        BoundedQueue<int> q({});
        auto consumer = std::async(std::launch::async, [&] { EXPECT_EQ(q.pop(), std::nullopt); });
        std::this_thread::sleep_for(20ms);
        q.cancel();
        expectDone(consumer, "the consumer");
        EXPECT_FALSE(q.push(1, 1));
    }
}

} // namespace
