/*
 * Tests QtExecutor, which runs posted and timed tasks on the Qt main loop, and QtRuntime, which
 * hands out the main executor and named executors on threads of their own. Most tests build an
 * executor on a ShiftedClock and post tasks, often from other threads. They then run the loop
 * through QTest::qWaitFor until an atomic flag is set, and check the order, thread, timing,
 * cancellation and logging of what ran. ShiftedClock moves only the wall and boot readings, so a
 * test can put one time base past or before a deadline while the monotonic clock and Qt's timers
 * stay where they are. The lifetime, system-clock and runtime tests build their own executors
 * instead of the fixture's.
 */
#include "ui/QtExecutor.hpp"
#include "ui/QtRuntime.hpp"

#include "support/LogCapture.hpp"
#include "support/TestDeadline.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using ::testing::ElementsAreArray;

// Only a hung executor gets near it.
const int deadlineMs = test::testDeadlineMs(std::chrono::seconds(20));

// The system's clocks with the wall and boot readings moved by hand: a clock set back or forward,
// or a sleep the monotonic clock did not see.
class ShiftedClock final : public Clock {
public:
    // Only now() and boot() take a shift; monotonic() stays the system's, so monotonic deadlines
    // and Qt's own timers never see a shift a test makes.
    Date now() const override { return system_.now() + wallShift.load(); }
    double monotonic() const override { return system_.monotonic(); }
    double boot() const override { return system_.boot() + bootShift.load(); }

    // Public so a test writes them directly, e.g. wallShift = -3600 sets the wall clock back an
    // hour from the next read on.
    std::atomic<double> wallShift = 0;
    std::atomic<double> bootShift = 0;

private:
    SystemClock system_;
};

// True only on the thread that owns the QCoreApplication, which is the loop these executors post
// to.
bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs the loop until flag is set; false when the deadline passed first.
bool waitFor(const std::atomic<bool>& flag) {
    // qWaitFor processes events while it polls, so tasks queued on the loop do run during the
    // wait; false once deadlineMs has passed.
    return QTest::qWaitFor([&] { return flag.load(); }, deadlineMs);
}

class QtExecutorTest : public testing::Test {
protected:
    ShiftedClock clock;
    // Declared after clock, so the clock is built first and destroyed last, outliving every use
    // the executor makes of it.
    QtExecutor executor{"main", clock};
};

TEST_F(QtExecutorTest, RunsPostsOnTheMainLoopInTheOrderPosted) {
    std::vector<int> order;
    std::atomic<bool> done = false;
    bool allOnMain = true;
    for (int index = 0; index < 200; ++index) {
        executor.post([&, index] {
            order.push_back(index);
            allOnMain = allOnMain && onMainThread() && executor.isCurrent();
        });
    }
    executor.post([&] { done = true; });
    // post only queues: nothing may run until the loop does, which the waitFor below gives it.
    EXPECT_TRUE(order.empty()) << "post ran a task before the loop did";
    ASSERT_TRUE(waitFor(done));
    std::vector<int> expected(200);
    std::iota(expected.begin(), expected.end(), 0);
    // Indices 0..199 in order, so 200 posts from one thread run first in, first out.
    EXPECT_THAT(order, ElementsAreArray(expected));
    EXPECT_TRUE(allOnMain);
}

// Work cut into tasks that each take a few milliseconds and post the next: the loop's own events
// (a frame, a key) come between them long before the chain ends, though it is far shorter than
// the tasks a turn may run.
TEST_F(QtExecutorTest, SlowTasksRepostingThemselvesLeaveTheLoopItsTurns) {
    constexpr int chain = 20;
    // Keeps the chain under one turn's task budget, so anything that ends a turn early here is
    // time, not the task count.
    static_assert(chain < QtExecutor::tasksPerTurn);
    // Each link spins for 0.4 of turnSeconds: after two links 0.8 of the budget is spent, the
    // third starts inside it and ends at 1.2, and then the turn yields.
    const auto busy = std::chrono::duration<double>(QtExecutor::turnSeconds / 2.5);
    std::vector<int> order;
    std::vector<std::size_t> seenByEvents;
    std::atomic<bool> done = false;
    QObject receiver;
    std::function<void(int)> link = [&](int index) {
        const auto until = std::chrono::steady_clock::now() + busy;
        while (std::chrono::steady_clock::now() < until) {
        }
        order.push_back(index);
        // An event of the loop's own, queued behind the executor's wake-up.
        QMetaObject::invokeMethod(&receiver, [&] { seenByEvents.push_back(order.size()); }, Qt::QueuedConnection);
        if (index + 1 < chain) {
            executor.post([&link, index] { link(index + 1); });
        } else {
            done = true;
        }
    };
    executor.post([&link] { link(0); });
    ASSERT_TRUE(waitFor(done));
    // Lets the events queued by the last links run before their counts are read.
    QCoreApplication::processEvents();
    std::vector<int> expected(chain);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_THAT(order, ElementsAreArray(expected));
    ASSERT_FALSE(seenByEvents.empty());
    // The first loop event must see fewer than all 20 links done, or the chain held the loop from
    // start to end.
    EXPECT_LT(seenByEvents.front(), static_cast<std::size_t>(chain))
        << "the loop's events waited for the whole chain";
    // At most a budget's worth of tasks (three of these, the third started inside it) per turn.
    std::size_t before = 0;
    for (const std::size_t at : seenByEvents) {
        // The gap between two events' counts is the number of links run in one turn between them,
        // at most three per the budget above.
        EXPECT_LE(at - before, 3U);
        before = at;
    }
}

TEST_F(QtExecutorTest, PostsFromOtherThreadsRunOnTheMainThreadInEachThreadsOrder) {
    constexpr int perThread = 300;
    std::vector<std::pair<int, int>> ran; // (thread, index), touched on the main thread only
    std::atomic<int> count = 0;
    bool allOnMain = true;
    std::vector<std::thread> posters;
    for (int thread = 0; thread < 3; ++thread) {
        // Each thread posts 300 tasks; how threads interleave is free, only each thread's own
        // order is checked below.
        posters.emplace_back([&, thread] {
            for (int index = 0; index < perThread; ++index) {
                executor.post([&, thread, index] {
                    ran.emplace_back(thread, index);
                    allOnMain = allOnMain && onMainThread();
                    ++count;
                });
            }
        });
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    // All 900 tasks must have run; count is atomic although it is only incremented on the main
    // thread, since the lambda reads it here too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count.load() == 3 * perThread; }, deadlineMs));
    EXPECT_TRUE(allOnMain);
    for (int thread = 0; thread < 3; ++thread) {
        std::vector<int> indices;
        for (const auto& [from, index] : ran) {
            if (from == thread) {
                indices.push_back(index);
            }
        }
        std::vector<int> expected(perThread);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_THAT(indices, ElementsAreArray(expected)) << "thread " << thread;
    }
}

TEST_F(QtExecutorTest, TimersFireInDeadlineOrderThenInTheOrderPostedAndNeverEarly) {
    struct Case {
        const char* name;
        std::vector<double> delays;
    };
    // Each case lists delays in seconds per posted task; ties test that equal deadlines keep the
    // posting order.
    const Case cases[] = {
        // Apart by far more than posting takes, so the deadlines keep the delays' order.
        {"reversed", {0.15, 0.1, 0.05, 0.0}},
        {"shuffled", {0.1, 0.0, 0.15, 0.05}},
        {"ties keep the posting order", {0.05, 0.0, 0.05, 0.0, 0.0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<int> order;
        std::vector<double> lateness;
        std::vector<TaskHandle> handles;
        const double posted = clock.monotonic();
        for (int index = 0; index < static_cast<int>(test.delays.size()); ++index) {
            const double due = posted + test.delays[index];
            // due is taken from one reading before any post, so lateness is measured against the
            // earliest the task could fairly run.
            handles.push_back(executor.postAfter(test.delays[index], [&, index, due] {
                order.push_back(index);
                lateness.push_back(clock.monotonic() - due);
            }));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == test.delays.size(); }, deadlineMs));
        std::vector<int> expected(test.delays.size());
        std::iota(expected.begin(), expected.end(), 0);
        // stable_sort by delay gives the expected order, e.g. {0.05, 0, 0.05, 0, 0} becomes 1, 3,
        // 4, 0, 2.
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int left, int right) { return test.delays[left] < test.delays[right]; });
        EXPECT_THAT(order, ElementsAreArray(expected));
        for (double late : lateness) {
            EXPECT_GE(late, 0.0) << "a timer ran before its deadline";
        }
        // A handle whose task has run reports nothing scheduled.
        for (const TaskHandle& handle : handles) {
            EXPECT_FALSE(handle.isScheduled());
        }
    }
}

TEST_F(QtExecutorTest, ACancelledTaskNeverRuns) {
    std::atomic<bool> cancelledRan = false, droppedRan = false, detachedRan = false, marker = false;
    TaskHandle cancelled = executor.postAfter(0.01, [&] { cancelledRan = true; });
    EXPECT_TRUE(cancelled.isScheduled());
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isScheduled());
    { TaskHandle dropped = executor.postAt(clock.now(), [&] { droppedRan = true; }); }
    // detach lets the task run though no handle is kept.
    executor.postAfter(0.01, [&] { detachedRan = true; }).detach();
    TaskHandle cancelledFromAnotherThread = executor.postAfter(0.02, [&] { cancelledRan = true; });
    // Cancelled from another thread and joined before the loop turns, so it is gone before its
    // 0.02 s deadline.
    std::thread([&] { cancelledFromAnotherThread.cancel(); }).join();
    // The marker's 0.05 s is past every other deadline here, so when it runs the others have had
    // their chance to fire.
    executor.postAfter(0.05, [&] { marker = true; }).detach();

    ASSERT_TRUE(waitFor(marker));
    EXPECT_FALSE(cancelledRan.load());
    EXPECT_FALSE(droppedRan.load());
    EXPECT_TRUE(detachedRan.load());
}

TEST_F(QtExecutorTest, AWallDeadlineWaitsForTheClockWhenItIsSetBack) {
    std::atomic<bool> ran = false, marker = false;
    Date ranAt = 0;
    const Date deadline = clock.now() + 0.05;
    TaskHandle handle = executor.postAt(deadline, [&] {
        ranAt = clock.now();
        ran = true;
    });
    // The deadline now lies an hour ahead on the wall clock, though only 0.05 s passes on the
    // monotonic one.
    clock.wallShift = -3600; // the user set the clock back an hour
    // 0.3 s on the monotonic clock is long past the deadline's original moment, so a wall task
    // that followed monotonic time would have run by then.
    executor.postAfter(0.3, [&] { marker = true; }).detach();
    ASSERT_TRUE(waitFor(marker));
    EXPECT_FALSE(ran.load()) << "ran while the wall clock read before its deadline";
    EXPECT_TRUE(handle.isScheduled());

    // With the shift gone the deadline is behind the wall clock, and the waiting task must now run
    // without a new post.
    clock.wallShift = 0;
    ASSERT_TRUE(waitFor(ran));
    EXPECT_GE(ranAt, deadline);
}

TEST_F(QtExecutorTest, ABootDelayIsNotHeldBackBySleep) {
    std::atomic<bool> ran = false;
    // Ten minutes on the boot clock, far beyond this test's own deadline unless the boot reading
    // moves.
    TaskHandle handle = executor.postAfter(600, [&] { ran = true; }, TimeBase::boot);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());
    // The boot reading jumps 601 s past posting while the monotonic clock stays, so the task is
    // due at once and only a boot-aware wait sees it.
    clock.bootShift = 601; // ten minutes asleep: the monotonic clock and Qt's timers did not move
    ASSERT_TRUE(waitFor(ran));
}

// On the system's own clock, wall and boot deadlines wait in kernel timers beside the loop: each
// fires at its moment, not before, in deadline order across the clocks, and a monotonic timer
// between them still fires in its place.
TEST(QtExecutorSystemClock, WallAndBootDeadlinesFireAtTheirMomentsInOrderAcrossTheClocks) {
    SystemClock clock;
    QtExecutor executor("system", clock);
    std::vector<std::string> order;
    Date wallAt = 0;
    double bootAt = 0;
    std::atomic<bool> done = false;
    // Deadlines fall boot at +0.05 s, monotonic at +0.1 s and wall at +0.15 s, giving the expected
    // order boot, monotonic, wall.
    const Date wallDeadline = clock.now() + 0.15;
    const double bootDeadline = clock.boot() + 0.05;
    executor.postAt(wallDeadline, [&] {
        wallAt = clock.now();
        order.emplace_back("wall");
        // The wall task is due last, so its flag means all three have had their moment.
        done = true;
    }).detach();
    executor.postAfter(0.05, [&] {
        bootAt = clock.boot();
        order.emplace_back("boot");
    }, TimeBase::boot).detach();
    executor.postAfter(0.1, [&] { order.emplace_back("monotonic"); }).detach();
    ASSERT_TRUE(waitFor(done));
    EXPECT_THAT(order, ::testing::ElementsAre("boot", "monotonic", "wall"));
    EXPECT_GE(wallAt, wallDeadline);
    EXPECT_GE(bootAt, bootDeadline);
}

TEST_F(QtExecutorTest, IsCurrentOnlyInsideItsOwnTasksOnTheMainThread) {
    // A second executor on the same thread and clock, to show isCurrent tells executors apart.
    QtExecutor other("other", clock);
    std::atomic<bool> done = false;
    bool inside = false, otherInside = true, fromAnotherThread = true;
    executor.post([&] {
        inside = executor.isCurrent();
        otherInside = other.isCurrent();
        // Asked from another thread while the task still runs, isCurrent must be false.
        std::thread([&] { fromAnotherThread = executor.isCurrent(); }).join();
        done = true;
    });
    // Outside any task, even on the main thread, isCurrent is false.
    EXPECT_FALSE(executor.isCurrent());
    ASSERT_TRUE(waitFor(done));
    EXPECT_TRUE(inside);
    EXPECT_FALSE(otherInside);
    EXPECT_FALSE(fromAnotherThread);
    EXPECT_FALSE(executor.isCurrent());
}

TEST_F(QtExecutorTest, ATaskThatThrowsIsLoggedAndTheLoopGoesOn) {
    // Collects log entries while it lives, so only this test's entries are counted.
    test::LogCapture log;
    std::atomic<bool> after = false;
    executor.post([] { throw std::runtime_error("boom"); });
    executor.post([&] { after = true; });
    ASSERT_TRUE(waitFor(after));
    const auto entries = log.entries();
    // Exactly one entry in the runtime category: the throw is logged once and the next post still
    // runs.
    ASSERT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const LogEntry& entry) { return entry.category == "runtime"; }),
              1);
}

TEST(QtExecutorLifetime, DestructionDropsWhatHasNotRun) {
    ShiftedClock clock;
    // Each closure below holds a copy of token, so its use count tells whether the closures are
    // still alive.
    auto token = std::make_shared<int>(0);
    std::atomic<bool> ran = false;
    {
        QtExecutor executor("main", clock);
        executor.post([&ran, token] { ran = true; });
        executor.postAfter(0, [&ran, token] { ran = true; }).detach();
        executor.postAt(clock.now() + 3600, [&ran, token] { ran = true; }).detach();
        // A post from another thread must be dropped at destruction like the rest.
        std::thread([&] { executor.post([&ran, token] { ran = true; }); }).join();
    }
    // A count of 1 leaves only the local copy, so every one of the four closures was destroyed
    // with the executor.
    EXPECT_EQ(token.use_count(), 1) << "a dropped task still holds what it captured";
    // Delivers any wake-up still queued on the loop; none may run a task of the destroyed
    // executor.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran.load());
}

TEST(QtRuntime, MainIsTheLoopAndTheOthersAreThreadsOfTheirOwn) {
    QtRuntime runtime;
    Executor& calendar = runtime.queue("Ostrel.calendar");
    // Looking up a name a second time gives the same executor, not a new one.
    EXPECT_EQ(&runtime.queue("Ostrel.calendar"), &calendar);
    // The main executor reads the runtime's own clock.
    EXPECT_EQ(&runtime.main().clock(), &runtime.clock());

    std::atomic<bool> mainRan = false, workerRan = false, calendarRan = false;
    bool mainOnLoop = false, workerOnLoop = true, calendarOnLoop = true;
    runtime.main().post([&] {
        mainOnLoop = onMainThread() && runtime.main().isCurrent();
        mainRan = true;
    });
    runtime.worker().post([&] {
        workerOnLoop = onMainThread();
        // Results come back to the loop.
        runtime.main().post([&] { workerRan = true; });
    });
    calendar.post([&] {
        calendarOnLoop = onMainThread();
        calendarRan = true;
    });
    ASSERT_TRUE(waitFor(mainRan));
    ASSERT_TRUE(waitFor(workerRan));
    ASSERT_TRUE(waitFor(calendarRan));
    EXPECT_TRUE(mainOnLoop);
    EXPECT_FALSE(workerOnLoop);
    EXPECT_FALSE(calendarOnLoop);
}

} // namespace
} // namespace ostrel::ui
