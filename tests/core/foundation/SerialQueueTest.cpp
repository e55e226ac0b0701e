#include "core/foundation/SerialQueue.hpp"

#include "support/LogCapture.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(SerialQueue, RunsJobsOneAtATimeInSubmissionOrderFromManyThreads) {
    std::vector<int> seen;
    std::atomic<int> running = 0;
    bool overlapped = false;
    {
        SerialQueue queue("Ostrel.test");
        std::vector<std::thread> producers;
        for (int p = 0; p < 4; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < 500; ++i) {
                    queue.async([&, p, i] {
                        overlapped |= running.fetch_add(1) != 0;
                        seen.push_back(p * 1000 + i);
                        running.fetch_sub(1);
                    });
                }
            });
        }
        for (auto& producer : producers) {
            producer.join();
        }
    } // destruction drains
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), 2000u);
    std::vector<int> last(4, -1);
    for (const int value : seen) {
        EXPECT_GT(value % 1000, last[value / 1000]) << "each producer's jobs run in its order";
        last[value / 1000] = value % 1000;
    }
}

TEST(SerialQueue, SyncWaitsForEarlierJobsAndRunsAtOnceOnItsOwnQueue) {
    SerialQueue queue("Ostrel.test");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> order;
    std::mutex orderLock;
    auto note = [&](int n) {
        std::lock_guard guard(orderLock);
        order.push_back(n);
    };

    queue.async([&] {
        released.wait();
        note(1);
    });
    std::thread releaser([&] { release.set_value(); });
    queue.sync([&] { note(2); });
    releaser.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // On its own queue a sync job would wait for itself; it runs in place instead.
    bool ranInside = false;
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        queue.sync([&] { ranInside = true; });
    });
    EXPECT_TRUE(ranInside);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, SyncRethrowsTheJobsErrorAndAnAsyncJobsErrorIsLogged) {
    test::LogCapture capture(/*revealPrivate=*/true);
    SerialQueue queue("Ostrel.test");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue goes on after a failing job.
    int value = 0;
    queue.async([] { throw std::runtime_error("ignored"); });
    queue.sync([&] { value = 1; });
    EXPECT_EQ(value, 1);
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::fault);
    EXPECT_EQ(entries[0].message, "A job on Ostrel.test threw: ignored");
}

TEST(SerialQueue, DestructionRunsEveryQueuedJobIncludingOnesQueuedByJobs) {
    std::atomic<int> count = 0;
    std::promise<void> allQueued;
    {
        SerialQueue queue("Ostrel.test");
        // Holds the queue until the others are queued behind it, so that destruction starts with
        // them still waiting.
        queue.async([&, queued = allQueued.get_future().share()] {
            queued.wait();
            ++count;
            queue.async([&] { ++count; });
        });
        for (int i = 0; i < 10; ++i) {
            queue.async([&] { ++count; });
        }
        allQueued.set_value();
    }
    EXPECT_EQ(count.load(), 12);
}

// A queue without a thread: nothing runs until it is drained, then everything waiting (and what
// those jobs queue) runs in order on the draining thread, as the queue; a failing job is logged and
// the rest still run, sync runs after what waits and rethrows its own error, and destruction drains.
TEST(SerialQueue, AQueueThatRunsWhenDrainedRunsItsJobsOnTheDrainingThreadInOrder) {
    test::LogCapture capture(/*revealPrivate=*/true);
    std::vector<int> order;
    {
        SerialQueue queue("Ostrel.test", SerialQueue::Runs::whenDrained);
        const auto here = std::this_thread::get_id();
        queue.async([&] {
            EXPECT_TRUE(queue.isCurrent());
            EXPECT_EQ(std::this_thread::get_id(), here);
            order.push_back(1);
            queue.async([&] { order.push_back(3); });
            queue.drain(); // from its own job: does nothing, the job above waits its turn
            order.push_back(2);
        });
        queue.async([] { throw std::runtime_error("ignored"); });
        EXPECT_TRUE(order.empty()) << "nothing runs before the queue is drained";
        EXPECT_FALSE(queue.isCurrent());

        queue.drain();
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
        EXPECT_FALSE(queue.isCurrent()) << "the draining thread is itself again afterwards";

        queue.async([&] { order.push_back(4); });
        queue.sync([&] { order.push_back(5); });
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);

        queue.async([&] { order.push_back(6); });
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6})) << "destruction drains what still waits";
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "A job on Ostrel.test threw: ignored");
}

} // namespace
} // namespace ostrel
