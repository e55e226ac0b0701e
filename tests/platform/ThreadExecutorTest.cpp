/*
 * Tests ThreadExecutor and SystemRuntime against the real SystemClock and real threads. Because
 * tasks run on another thread, the tests synchronise through futures: drain posts a marker task
 * and waits for it, and Blocker parks the executor's thread inside a task until released, so
 * everything posted meanwhile sits in the queue together and its order depends only on the queue.
 * The fixture's record task appends names under a mutex and seen reads them back. Further cases
 * cover the cancellation paths, clock jumps through a settable clock, draining on destruction, and
 * the runtime's shutdown order.
 */
#include "platform/SystemRuntime.hpp"
#include "platform/ThreadExecutor.hpp"
#include "support/TestDeadline.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Generous: only a hung executor gets near it.
const auto taskDeadline = test::testDeadline(std::chrono::seconds(30));

// Posts a task that completes a future and waits for it: everything posted before has run.
void drain(Executor& executor) {
    // The promise lives on this stack frame. A failed ASSERT returns only from drain, but gtest
    // still records the failure for the calling test.
    std::promise<void> done;
    auto future = done.get_future();
    executor.post([&] { done.set_value(); });
    ASSERT_EQ(future.wait_for(taskDeadline), std::future_status::ready) << executor.label() << " hung";
}

// Holds the executor's thread until released, so that what is posted meanwhile is still queued.
class Blocker {
public:
    // The task signals that it started and then blocks on the shared release future. Waiting for
    // that signal means that, on return, the executor's thread is known to be inside the task.
    // started is shared so the task holds it alive on its own.
    explicit Blocker(Executor& executor) {
        auto started = std::make_shared<std::promise<void>>();
        auto running = started->get_future();
        executor.post([started, release = release_.get_future().share()] {
            started->set_value();
            release.wait();
        });
        EXPECT_EQ(running.wait_for(taskDeadline), std::future_status::ready);
    }
    // Releasing in the destructor frees the thread even when a test leaves the scope early, for
    // example on a failed ASSERT.
    ~Blocker() { release(); }
    void release() {
        // Guarded because a std::promise's value can be set only once; a second set_value throws.
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }

private:
    std::promise<void> release_;
    bool released_ = false;
};

class ThreadExecutorTest : public ::testing::Test {
protected:
    SystemClock clock;
    // The label has 20 characters, more than a thread name can hold, which the first test uses to
    // check the name it gets.
    ThreadExecutor executor{"Ostrel.accessibility", clock};
    std::mutex lock;
    std::vector<std::string> ran;

    // The returned Task runs on the executor's thread while the test thread may read through seen,
    // hence the lock.
    Task record(std::string name) {
        return [this, name = std::move(name)] {
            std::lock_guard guard(lock);
            ran.push_back(name);
        };
    }
    // Returns a copy taken under the lock, so the caller can inspect it while tasks may still be
    // appending.
    std::vector<std::string> seen() {
        std::lock_guard guard(lock);
        return ran;
    }
};

TEST_F(ThreadExecutorTest, RunsPostsInOrderOnItsOwnNamedThread) {
    std::vector<std::string> expected;
    for (int index = 0; index < 200; ++index) {
        executor.post(record(std::to_string(index)));
        expected.push_back(std::to_string(index));
    }
    std::string threadName;
    bool current = false;
    executor.post([&] {
        // A thread name holds at most 15 characters plus the terminator, so 16 bytes is enough.
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        threadName = name;
        current = executor.isCurrent();
    });
    drain(executor);
    EXPECT_THAT(seen(), ElementsAreArray(expected));
    // The label cut to its first 15 characters.
    EXPECT_EQ(threadName, "Ostrel.accessib");
    EXPECT_TRUE(current);
    // Checked from the test thread, which is not the executor's.
    EXPECT_FALSE(executor.isCurrent());
}

TEST_F(ThreadExecutorTest, DueTimersRunInDeadlineOrderThenPostingOrder) {
    std::vector<TaskHandle> handles;
    {
        // Everything falls due while the thread is held, so the order is the queue's, not the race's.
        Blocker blocker(executor);
        // Three timers on three clocks plus one plain post, all queued while the thread is held:
        // wall10 is due at +0.01, boot20 at +0.02 and mono30 at +0.03.
        handles.push_back(executor.postAfter(0.03, record("mono30")));
        handles.push_back(executor.postAt(clock.now() + 0.01, record("wall10")));
        handles.push_back(executor.postAfter(0.02, record("boot20"), TimeBase::boot));
        executor.post(record("posted"));
        std::promise<void> passed;
        auto future = passed.get_future();
        // Busy-waits on its own thread until 0.05 s of monotonic time have passed, beyond the
        // latest deadline of 0.03, before the blocker's destructor frees the executor.
        std::thread waiter([&] {
            const double until = clock.monotonic() + 0.05;
            while (clock.monotonic() < until) {
                std::this_thread::yield();
            }
            passed.set_value();
        });
        ASSERT_EQ(future.wait_for(taskDeadline), std::future_status::ready);
        waiter.join();
    }
    drain(executor);
    // The post was due first: it was queued at a moment before any deadline.
    EXPECT_THAT(seen(), ElementsAre("posted", "wall10", "boot20", "mono30"));
}

TEST_F(ThreadExecutorTest, TimersNeverRunEarly) {
    // Readings of all three clocks taken when a timer fired.
    struct Fired {
        double monotonic = 0, boot = 0;
        Date wall = 0;
    };
    std::promise<Fired> monotonic, boot, wall;
    // The due instants are read before posting, so they lie at or before the executor's own
    // deadlines; a firing reading at or past them means no timer ran early.
    const double monotonicDue = clock.monotonic() + 0.05;
    const double bootDue = clock.boot() + 0.05;
    const Date wallDue = clock.now() + 0.05;
    // Each timer reports all three clocks when it fires; only the reading of its own clock is
    // checked below.
    auto fire = [this](std::promise<Fired>& promise) {
        return [this, &promise] { promise.set_value({clock.monotonic(), clock.boot(), clock.now()}); };
    };
    auto a = executor.postAfter(0.05, fire(monotonic));
    auto b = executor.postAfter(0.05, fire(boot), TimeBase::boot);
    auto c = executor.postAt(wallDue, fire(wall));
    auto monotonicFired = monotonic.get_future();
    auto bootFired = boot.get_future();
    auto wallFired = wall.get_future();
    ASSERT_EQ(monotonicFired.wait_for(taskDeadline), std::future_status::ready);
    ASSERT_EQ(bootFired.wait_for(taskDeadline), std::future_status::ready);
    ASSERT_EQ(wallFired.wait_for(taskDeadline), std::future_status::ready);
    EXPECT_GE(monotonicFired.get().monotonic, monotonicDue);
    EXPECT_GE(bootFired.get().boot, bootDue);
    EXPECT_GE(wallFired.get().wall, wallDue);
}

TEST_F(ThreadExecutorTest, AWallDeadlineInThePastRunsAtOnce) {
    std::promise<void> done;
    auto future = done.get_future();
    // An hour in the past. The handle is kept because destroying it would cancel the task.
    auto handle = executor.postAt(clock.now() - 3600, [&] { done.set_value(); });
    EXPECT_EQ(future.wait_for(taskDeadline), std::future_status::ready);
}

// The four ways a queued task can be dropped, each run as one parameter of the test below.
enum class HowCancelled { byCancel, byDestroyingTheHandle, byOrphaningTheGuard, fromAnotherTask };

class ThreadExecutorCancel : public ThreadExecutorTest, public ::testing::WithParamInterface<HowCancelled> {};

TEST_P(ThreadExecutorCancel, CancelledTasksNeverRun) {
    // Lives through the blocker scope unless the orphaning case resets it while the wrapped task
    // is still queued.
    auto guard = std::make_unique<LifetimeGuard>();
    {
        // Due at once but held back, so each is cancelled while queued and due.
        Blocker blocker(executor);
        TaskHandle handle;
        switch (GetParam()) {
        case HowCancelled::byCancel:
            handle = executor.postAfter(0, record("cancelled"));
            handle.cancel();
            break;
        case HowCancelled::byDestroyingTheHandle:
            // The returned handle is a temporary destroyed at the end of this statement, which
            // cancels the task.
            executor.postAt(clock.now(), record("cancelled"));
            break;
        case HowCancelled::byOrphaningTheGuard:
            executor.post(guard->wrap(record("cancelled")));
            // Destroying the guard leaves the wrapped task queued but stops its body from running.
            guard.reset();
            break;
        case HowCancelled::fromAnotherTask: {
            auto shared = std::make_shared<TaskHandle>();
            // This canceller is queued before the timer and runs first once the thread is
            // released. The handle is shared because the timer's handle is assigned into it only
            // after this post.
            executor.post([shared] { shared->cancel(); });
            *shared = executor.postAfter(0, record("cancelled"));
            break;
        }
        }
        // Queued last, so its run shows the queue carried on past the cancelled entry.
        executor.post(record("kept"));
    }
    drain(executor);
    EXPECT_THAT(seen(), ElementsAre("kept"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadExecutorCancel,
                         ::testing::Values(HowCancelled::byCancel, HowCancelled::byDestroyingTheHandle,
                                           HowCancelled::byOrphaningTheGuard, HowCancelled::fromAnotherTask));

TEST_F(ThreadExecutorTest, AHandleReadsScheduledUntilItsTaskStarts) {
    TaskHandle handle;
    {
        Blocker blocker(executor);
        handle = executor.postAfter(0, record("timer"));
        // Still scheduled: due at once but held back behind the blocker.
        EXPECT_TRUE(handle.isScheduled());
    }
    drain(executor);
    EXPECT_THAT(seen(), ElementsAre("timer"));
    // Reads false once its task has started; here it has also finished.
    EXPECT_FALSE(handle.isScheduled());
}

TEST_F(ThreadExecutorTest, ATaskThatThrowsDoesNotStopTheQueue) {
    // The throw does not end the executor's thread: the next post still runs.
    executor.post([] { throw std::runtime_error("failed"); });
    executor.post(record("after"));
    drain(executor);
    EXPECT_THAT(seen(), ElementsAre("after"));
}

// A clock the test sets, standing in for a suspend or a change of the wall clock that a
// condition variable's wait cannot see. Counts how often the executor read it, so that the test
// knows the executor has looked at a reading without sleeping for a fixed time.
class SetClock final : public Clock {
public:
    // Only wall and boot reads are counted; monotonic is not, so waitForReads follows just the
    // checks of those two clocks.
    Date now() const override { return counted(wall_); }
    double monotonic() const override { return monotonic_.load(); }
    double boot() const override { return counted(boot_); }

    // Picks wall or boot by the flag; the monotonic reading never moves in this clock.
    void set(bool wall, double reading) { (wall ? wall_ : boot_).store(reading); }
    // Waits until the wall and boot clocks were read `times` more times from now on.
    bool waitForReads(int times) {
        std::unique_lock lock(lock_);
        const long until = reads_ + times;
        // The predicate is rechecked on each notify from counted. The wait gives up at
        // taskDeadline and then returns false.
        return read_.wait_for(lock, taskDeadline, [&] { return reads_ >= until; });
    }

private:
    // Counts under the mutex, then notifies after unlocking so that a woken waiter does not block
    // on it at once.
    double counted(const std::atomic<double>& reading) const {
        {
            std::lock_guard guard(lock_);
            ++reads_;
        }
        read_.notify_all();
        return reading.load();
    }

    // Fixed starting readings; the tests only add offsets to them.
    std::atomic<double> wall_ = 1'757'916'000.0;
    std::atomic<double> monotonic_ = 100.0;
    std::atomic<double> boot_ = 100.0;
    mutable std::mutex lock_;
    mutable std::condition_variable read_;
    // mutable because counted runs from the const read methods.
    mutable long reads_ = 0;
};

struct JumpCase {
    std::string title;
    bool onWall; // else on boot time
};

class ThreadExecutorJump : public ::testing::TestWithParam<JumpCase> {};

TEST_P(ThreadExecutorJump, ADeadlineReachedByAJumpFiresAtTheNextRecheckNeverBefore) {
    SetClock clock;
    ThreadExecutor executor("jump", clock);
    std::promise<double> fired;
    auto future = fired.get_future();
    const bool onWall = GetParam().onWall;
    // An hour ahead, far beyond any recheck, so only a jump of the clock can make it due.
    const double due = (onWall ? clock.now() : clock.boot()) + 3600;
    auto read = [&clock, onWall] { return onWall ? clock.now() : clock.boot(); };
    // Wall deadlines take an absolute time and boot ones a delay. Both land at due, because the
    // boot reading does not move between the two reads.
    auto handle = onWall ? executor.postAt(due, [&] { fired.set_value(read()); })
                         : executor.postAfter(3600, [&] { fired.set_value(read()); }, TimeBase::boot);
    // Nearly there: the executor looks again (its wait is capped at the recheck interval, not the
    // hour left) and must not fire it.
    clock.set(onWall, due - 1);
    ASSERT_TRUE(clock.waitForReads(3)); // a whole loop after the change
    // A zero wait only polls: the task must not have fired at due - 1.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // The clock jumps past the deadline while the executor waits: only a recheck notices.
    clock.set(onWall, due + 5);
    ASSERT_EQ(future.wait_for(taskDeadline), std::future_status::ready);
    // The reading at firing is the jumped value, due + 5.
    EXPECT_GE(future.get(), due);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadExecutorJump,
                         ::testing::Values(JumpCase{"Wall", true}, JumpCase{"Boot", false}),
                         [](const auto& info) { return info.param.title; });

TEST(ThreadExecutor, DestructionRunsWhatWasPostedButNotFutureTimers) {
    SystemClock clock;
    std::atomic<int> posted = 0;
    std::atomic<bool> timerRan = false;
    std::atomic<bool> cancelledRan = false;
    std::atomic<bool> followUpRan = false;
    {
        // Held in a unique_ptr so that reset can destroy the executor at a chosen moment, inside
        // the blocker's scope.
        auto executor = std::make_unique<ThreadExecutor>("drain", clock);
        Blocker blocker(*executor);
        for (int index = 0; index < 50; ++index) {
            executor->post([&] { ++posted; });
        }
        Executor& raw = *executor;
        // Runs on the executor's thread and posts again from there while the executor is being
        // torn down; that follow-up work is still expected to run.
        executor->post([&] { raw.post([&] { followUpRan = true; }); });
        // Detached, so no handle cancels these hour-long timers, yet destruction does not wait for
        // them to fall due.
        executor->postAfter(3600, [&] { timerRan = true; }, TimeBase::boot).detach();
        executor->postAt(clock.now() + 3600, [&] { timerRan = true; }).detach();
        auto cancelled = executor->postAfter(0, [&] { cancelledRan = true; });
        cancelled.cancel();
        // Released before reset. Destruction runs the queued posts, which could never happen while
        // the blocking task holds the thread.
        blocker.release();
        executor.reset();
    }
    // All 50 posts queued before destruction ran.
    EXPECT_EQ(posted.load(), 50);
    EXPECT_TRUE(followUpRan.load());
    EXPECT_FALSE(timerRan.load());
    EXPECT_FALSE(cancelledRan.load());
}

TEST(SystemRuntime, RunsEachExecutorOnItsOwnThreadAndKeepsQueuesByLabel) {
    SystemRuntime runtime;
    EXPECT_EQ(runtime.main().label(), "main");
    EXPECT_EQ(runtime.worker().label(), "worker");
    Executor& calendar = runtime.queue("Ostrel.calendar");
    // The same label returns the same executor, and a different label returns a different one.
    EXPECT_EQ(&runtime.queue("Ostrel.calendar"), &calendar);
    EXPECT_NE(&runtime.queue("Ostrel.audio"), &calendar);

    std::thread::id mainThread, workerThread, calendarThread;
    bool mainCurrent = false;
    runtime.main().post([&] {
        mainThread = std::this_thread::get_id();
        mainCurrent = runtime.main().isCurrent() && !runtime.worker().isCurrent();
    });
    runtime.worker().post([&] { workerThread = std::this_thread::get_id(); });
    calendar.post([&] { calendarThread = std::this_thread::get_id(); });
    drain(runtime.main());
    drain(runtime.worker());
    drain(calendar);
    EXPECT_TRUE(mainCurrent);
    EXPECT_NE(mainThread, workerThread);
    EXPECT_NE(workerThread, calendarThread);
    // main runs on its own thread, not on the thread that built the runtime.
    EXPECT_NE(mainThread, std::this_thread::get_id());
}

// The worker and the named queues stop before main, so what they hand to main while they drain
// still reaches a live executor and runs.
TEST(SystemRuntime, TakesItsMainFromTheMakerAndStopsItLast) {
    std::atomic<int> handedOver = 0;
    const Clock* makerClock = nullptr;
    {
        // The maker receives the runtime's clock and supplies the main executor.
        SystemRuntime runtime([&](const Clock& clock) {
            makerClock = &clock;
            return std::make_unique<ThreadExecutor>("loop", clock);
        });
        EXPECT_EQ(makerClock, &runtime.clock());
        EXPECT_EQ(runtime.main().label(), "loop");
        Executor& main = runtime.main();
        // The worker and the queue are held until their handoff posts are queued, then released
        // just before the runtime leaves scope, so the handoffs to main happen during shutdown.
        Blocker worker(runtime.worker());
        Blocker queue(runtime.queue("Ostrel.audio"));
        runtime.worker().post([&] { main.post([&] { ++handedOver; }); });
        runtime.queue("Ostrel.audio").post([&] { main.post([&] { ++handedOver; }); });
        worker.release();
        queue.release();
    }
    EXPECT_EQ(handedOver.load(), 2);
    // A maker that returns no executor makes the constructor throw.
    EXPECT_THROW(SystemRuntime([](const Clock&) { return std::unique_ptr<Executor>(); }), std::invalid_argument);
}

} // namespace
} // namespace ostrel
