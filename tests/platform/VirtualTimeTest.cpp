/*
 * Tests VirtualTime, where executors share one simulated queue and nothing runs until the test
 * drives time with settle, advance, advanceTo or sleep. advance runs every task due up to its
 * target in deadline order across executors and clocks, with equal deadlines in posting order, and
 * each task sees every clock at its deadline. sleep moves boot and wall but holds monotonic, so
 * monotonic delays stall while the others fall due at wake; setWall moves the wall clock alone.
 * Further cases cover cancellation, handle state, flushers through which another thread posts
 * back, refusal of re-entrant driving and bad durations, and reading the clock from another
 * thread.
 */
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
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

// Start readings. Monotonic and boot both begin at startBoot, which the tests compare against.
constexpr Date startWall = 1'757'916'000.0;
constexpr double startBoot = 3600.0;

// What ran, and where the clocks stood when it did.
struct Ran {
    std::string name;
    double monotonic = 0;
    double boot = 0;
    Date wall = 0;
};

class VirtualTimeTest : public ::testing::Test {
protected:
    // Built from both start readings; main and other are made from it afterwards, in member order.
    VirtualTime time{startWall, startBoot};
    Executor& main = time.makeExecutor("main");
    Executor& other = time.makeExecutor("other");
    std::vector<Ran> runs;

    // Records the task's name together with all three clock readings at the moment it runs.
    Task record(std::string name) {
        return [this, name = std::move(name)] {
            const Clock& clock = time.clock();
            runs.push_back({name, clock.monotonic(), clock.boot(), clock.now()});
        };
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& run : runs) {
            result.push_back(run.name);
        }
        return result;
    }
};

enum class ClockKind { monotonic, boot, wall };

// One timer of the ordering test. delay is a monotonic or boot delay, or, for wall, an offset
// added to startWall.
struct Timer {
    std::string name;
    bool onOther = false;
    ClockKind kind = ClockKind::monotonic;
    double delay = 0;
};

struct DeadlineOrderCase {
    std::string title;
    std::vector<Timer> timers;
    std::vector<std::string> expected;
};

class DeadlineOrder : public VirtualTimeTest, public ::testing::WithParamInterface<DeadlineOrderCase> {};

TEST_P(DeadlineOrder, TimersFireInDeadlineOrderAcrossExecutorsAndClocks) {
    std::vector<TaskHandle> handles;
    for (const auto& timer : GetParam().timers) {
        Executor& executor = timer.onOther ? other : main;
        switch (timer.kind) {
        case ClockKind::monotonic:
            handles.push_back(executor.postAfter(timer.delay, record(timer.name), TimeBase::monotonic));
            break;
        case ClockKind::boot:
            handles.push_back(executor.postAfter(timer.delay, record(timer.name), TimeBase::boot));
            break;
        case ClockKind::wall:
            handles.push_back(executor.postAt(startWall + timer.delay, record(timer.name)));
            break;
        }
    }
    // Every deadline except 100.5 lies within 100 s, so this advance runs them all.
    time.advance(100);
    EXPECT_THAT(names(), ElementsAreArray(GetParam().expected));
    // Each ran with every clock reading its deadline: awake, the clocks move together.
    for (const auto& run : runs) {
        const auto timer = std::find_if(GetParam().timers.begin(), GetParam().timers.end(),
                                        [&](const Timer& candidate) { return candidate.name == run.name; });
        ASSERT_NE(timer, GetParam().timers.end());
        // No sleep happened, so monotonic and boot both equal startBoot plus the delay; for
        // example, boot5 runs at 3605.
        EXPECT_DOUBLE_EQ(run.monotonic, startBoot + timer->delay) << run.name;
        EXPECT_DOUBLE_EQ(run.boot, startBoot + timer->delay) << run.name;
        EXPECT_DOUBLE_EQ(run.wall, startWall + timer->delay) << run.name;
    }
    EXPECT_DOUBLE_EQ(time.clock().monotonic(), startBoot + 100);
    EXPECT_DOUBLE_EQ(time.clock().now(), startWall + 100);
    // Timers missing from expected are still queued; in BeyondTheAdvance, late remains, 2 - 1 = 1.
    EXPECT_EQ(time.pending(), GetParam().timers.size() - GetParam().expected.size());
}

// In MixedClocks, wall1 at +1 runs first although it was posted last, because order follows the
// deadline, not the clock or the executor.
INSTANTIATE_TEST_SUITE_P(Cases, DeadlineOrder,
                         ::testing::Values(DeadlineOrderCase{"ReversePostingOrder",
                                                             {{"c", false, ClockKind::monotonic, 30},
                                                              {"b", true, ClockKind::monotonic, 20},
                                                              {"a", false, ClockKind::monotonic, 10}},
                                                             {"a", "b", "c"}},
                                           DeadlineOrderCase{
                                               "MixedClocks",
                                               {{"wall40", true, ClockKind::wall, 40},
                                                {"boot5", false, ClockKind::boot, 5},
                                                {"mono25", true, ClockKind::monotonic, 25},
                                                {"boot30", true, ClockKind::boot, 30},
                                                {"wall1", false, ClockKind::wall, 1}},
                                               {"wall1", "boot5", "mono25", "boot30", "wall40"}},
                                           DeadlineOrderCase{"EqualDeadlinesInPostingOrder",
                                                             {{"first", true, ClockKind::boot, 7},
                                                              {"second", false, ClockKind::monotonic, 7},
                                                              {"third", true, ClockKind::wall, 7},
                                                              {"fourth", false, ClockKind::monotonic, 7}},
                                                             {"first", "second", "third", "fourth"}},
                                           DeadlineOrderCase{"BeyondTheAdvanceStaysPending",
                                                             {{"late", false, ClockKind::monotonic, 100.5},
                                                              {"early", true, ClockKind::boot, 99.5}},
                                                             {"early"}}),
                         [](const auto& info) { return info.param.title; });

TEST_F(VirtualTimeTest, BeyondTheAdvanceWaitsForTheNextOne) {
    // 100.5 s lies half a second past the first advance, so the task stays pending until the
    // second.
    auto handle = main.postAfter(100.5, record("late"));
    time.advance(100);
    EXPECT_THAT(runs, IsEmpty());
    EXPECT_EQ(time.pending(), 1u);
    time.advance(0.5);
    EXPECT_THAT(names(), ElementsAre("late"));
}

TEST_F(VirtualTimeTest, PostsRunInPostingOrderAcrossExecutors) {
    main.post(record("a"));
    other.post(record("b"));
    // A zero delay is ordered among the plain posts by posting time, here third.
    main.postAfter(0, record("c")).detach();
    other.post(record("d"));
    main.post(record("e"));
    // The detached zero-delay timer counts as pending, like the posts.
    EXPECT_EQ(time.pending(), 5u);
    EXPECT_THAT(runs, IsEmpty()) << "nothing runs before time is driven";
    time.settle();
    EXPECT_THAT(names(), ElementsAre("a", "b", "c", "d", "e"));
    EXPECT_EQ(time.pending(), 0u);
}

TEST_F(VirtualTimeTest, WorkPostedByATimerRunsAfterTheTimersDueWithIt) {
    auto first = main.postAfter(5, [this] {
        record("first")();
        other.post(record("posted by first"));
    });
    auto second = other.postAfter(5, record("second"));
    auto later = main.postAfter(6, record("later"));
    time.advance(10);
    // first and second are both due at 5. The post made by first runs after second but before
    // later, which is due at 6.
    EXPECT_THAT(names(), ElementsAre("first", "second", "posted by first", "later"));
    EXPECT_DOUBLE_EQ(runs[2].monotonic, startBoot + 5) << "posted work runs at once, not at the next deadline";
}

TEST_F(VirtualTimeTest, ARepeatingTimerFiresAtEachStep) {
    std::function<void()> tick;
    TaskHandle handle;
    // Each tick re-arms one second ahead by assigning to handle while its own task runs.
    tick = [&] {
        record("tick")();
        handle = main.postAfter(1, tick);
    };
    handle = main.postAfter(1, tick);
    time.advance(10);
    // Ticks at 1 through 10 fall within the advance of 10; the last arms an eleventh, which stays
    // pending.
    ASSERT_EQ(runs.size(), 10u);
    for (std::size_t index = 0; index < runs.size(); ++index) {
        // Tick n, counted from 0, runs at startBoot + 1 + n.
        EXPECT_DOUBLE_EQ(runs[index].monotonic, startBoot + 1.0 + static_cast<double>(index));
    }
    EXPECT_EQ(time.pending(), 1u);
}

struct SleepCase {
    std::string title;
    ClockKind kind;
    bool runsAtWake;
};

class SleepTest : public VirtualTimeTest, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(SleepTest, MonotonicDelaysAreHeldBackBySleepOthersAreNot) {
    TaskHandle handle;
    switch (GetParam().kind) {
    case ClockKind::monotonic:
        handle = main.postAfter(10, record("timer"), TimeBase::monotonic);
        break;
    case ClockKind::boot:
        handle = main.postAfter(10, record("timer"), TimeBase::boot);
        break;
    case ClockKind::wall:
        handle = main.postAt(startWall + 10, record("timer"));
        break;
    }
    // An hour asleep: boot and wall move by 3600, monotonic does not.
    time.sleep(3600);
    EXPECT_DOUBLE_EQ(time.clock().monotonic(), startBoot);
    EXPECT_DOUBLE_EQ(time.clock().boot(), startBoot + 3600);
    EXPECT_DOUBLE_EQ(time.clock().now(), startWall + 3600);
    // Boot and wall timers fell due during the sleep and run at wake, where the wall already reads
    // its wake value.
    if (GetParam().runsAtWake) {
        ASSERT_EQ(runs.size(), 1u);
        // At wake, not while asleep.
        EXPECT_DOUBLE_EQ(runs[0].wall, startWall + 3600);
        EXPECT_EQ(time.pending(), 0u);
        return;
    }
    EXPECT_THAT(runs, IsEmpty());
    // The monotonic delay still needs its full 10 s of awake time, so 9.5 s is not enough.
    time.advance(9.5);
    EXPECT_THAT(runs, IsEmpty());
    time.advance(0.5);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_DOUBLE_EQ(runs[0].monotonic, startBoot + 10);
    // Wall has moved by the sleep plus the 10 s awake, 3600 + 10.
    EXPECT_DOUBLE_EQ(runs[0].wall, startWall + 3610);
}

INSTANTIATE_TEST_SUITE_P(Cases, SleepTest,
                         ::testing::Values(SleepCase{"Monotonic", ClockKind::monotonic, false},
                                           SleepCase{"Boot", ClockKind::boot, true},
                                           SleepCase{"Wall", ClockKind::wall, true}),
                         [](const auto& info) { return info.param.title; });

TEST_F(VirtualTimeTest, WhatFellDueAsleepRunsAtWakeInDeadlineOrder) {
    // wall100 and boot200 fall due during the hour of sleep, mono50 is stalled by it, and boot7200
    // falls due only after it.
    auto boot = main.postAfter(200, record("boot200"), TimeBase::boot);
    auto wall = other.postAt(startWall + 100, record("wall100"));
    auto awake = main.postAfter(50, record("mono50"));
    auto afterWake = main.postAfter(7200, record("boot7200"), TimeBase::boot);
    main.post(record("before sleep"));
    time.sleep(3600);
    // The plain post ran before sleeping; the two that fell due asleep ran at wake in deadline
    // order.
    EXPECT_THAT(names(), ElementsAre("before sleep", "wall100", "boot200"));
    EXPECT_DOUBLE_EQ(runs[0].boot, startBoot) << "what was ready ran before the machine slept";
    time.advance(3600);
    EXPECT_THAT(names(), ElementsAre("before sleep", "wall100", "boot200", "mono50", "boot7200"));
    // mono50 ran 50 s into the advance; boot7200 ran at 3600 s asleep plus 3600 s awake.
    EXPECT_DOUBLE_EQ(runs[3].monotonic, startBoot + 50);
    EXPECT_DOUBLE_EQ(runs[4].boot, startBoot + 7200);
}

TEST_F(VirtualTimeTest, AWallDeadlineIsNeverEarlyAfterTheClockIsSetBack) {
    auto handle = main.postAt(startWall + 60, record("deadline"));
    // Wall set an hour back, so the deadline now needs 3660 s of awake time.
    time.setWall(startWall - 3600);
    time.advance(60);
    EXPECT_THAT(runs, IsEmpty());
    time.advance(3600);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_DOUBLE_EQ(runs[0].wall, startWall + 60);
    // Monotonic shows the 60 + 3600 s that had to pass.
    EXPECT_DOUBLE_EQ(runs[0].monotonic, startBoot + 3660);
}

TEST_F(VirtualTimeTest, AWallDeadlineJumpedOverRunsAtTheNextSettle) {
    auto handle = main.postAt(startWall + 600, record("deadline"));
    auto monotonic = main.postAfter(600, record("monotonic"));
    // Jumps wall past the wall deadline, but no awake time passes for the 600 s monotonic timer.
    time.setWall(startWall + 3600);
    EXPECT_THAT(runs, IsEmpty()) << "setting the clock runs nothing by itself";
    time.settle();
    EXPECT_THAT(names(), ElementsAre("deadline"));
    // settle runs what is due without moving time.
    EXPECT_DOUBLE_EQ(time.clock().monotonic(), startBoot);
}

TEST_F(VirtualTimeTest, AdvanceToAWallTimeStopsThere) {
    auto handle = main.postAt(startWall + 30, record("at30"));
    time.advanceTo(startWall + 20);
    EXPECT_THAT(runs, IsEmpty());
    EXPECT_DOUBLE_EQ(time.clock().now(), startWall + 20);
    // A target already passed is ignored rather than moving the clock back.
    time.advanceTo(startWall + 10); // passed: no time moves
    EXPECT_DOUBLE_EQ(time.clock().now(), startWall + 20);
    time.advanceTo(startWall + 30);
    EXPECT_THAT(names(), ElementsAre("at30"));
}

enum class Cancel { byCancel, byDestroyingTheHandle, byReassigningTheHandle, byOrphaningTheGuard, fromInsideATask };

struct CancelCase {
    std::string title;
    Cancel how;
    std::size_t pending; // before time moves
};

class CancelTest : public VirtualTimeTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, CancelledTimersNeverRunAndAreNotPending) {
    auto guard = std::make_unique<LifetimeGuard>();
    auto kept = main.postAfter(20, record("kept"));
    // Optional because some cases need no handle; the reassigning and in-task cases use it.
    std::optional<TaskHandle> handle;
    switch (GetParam().how) {
    case Cancel::byCancel:
        handle = main.postAfter(10, record("cancelled"));
        handle->cancel();
        EXPECT_FALSE(handle->isScheduled());
        break;
    case Cancel::byDestroyingTheHandle:
        main.postAfter(10, record("cancelled"));
        break;
    case Cancel::byReassigningTheHandle:
        handle = other.postAfter(10, record("cancelled"), TimeBase::boot);
        *handle = main.postAfter(30, record("replacement"));
        break;
    case Cancel::byOrphaningTheGuard:
        // Detached, so only the guard's destruction stops its body; the wrapped task stays queued.
        main.postAfter(10, guard->wrap(record("cancelled"))).detach();
        guard.reset();
        break;
    case Cancel::fromInsideATask:
        handle = main.postAt(startWall + 10, record("cancelled"));
        // Runs at 5, before the wall timer due at +10, and cancels it through handle.
        main.postAfter(5, [&] { handle->cancel(); }).detach();
        break;
    }
    EXPECT_EQ(time.pending(), GetParam().pending);
    time.advance(60);
    for (const auto& run : runs) {
        EXPECT_NE(run.name, "cancelled");
    }
    const auto ran = names();
    // kept runs exactly once, at 20.
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "kept"), 1);
    // By 60 even the orphaned guard's empty task has run, leaving nothing queued.
    EXPECT_EQ(time.pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelTest,
                         ::testing::Values(CancelCase{"Cancel", Cancel::byCancel, 1},
                                           CancelCase{"DestroyedHandle", Cancel::byDestroyingTheHandle, 1},
                                           // kept and the replacement
                                           CancelCase{"ReassignedHandle", Cancel::byReassigningTheHandle, 2},
                                           // the wrapped task stays queued and does nothing
                                           CancelCase{"OrphanedGuard", Cancel::byOrphaningTheGuard, 2},
                                           // kept, the victim and the task cancelling it
                                           CancelCase{"FromInsideATask", Cancel::fromInsideATask, 3}),
                         [](const auto& info) { return info.param.title; });

TEST_F(VirtualTimeTest, AHandleReadsScheduledUntilItsTaskStarts) {
    // A debounce re-arms only when nothing is scheduled: a handle that still read as scheduled
    // after its task ran would stop it for good.
    bool scheduledWhileRunning = true;
    TaskHandle handle;
    // The task reads its own handle while running; it must read false then.
    handle = main.postAfter(10, [&] { scheduledWhileRunning = handle.isScheduled(); });
    time.advance(9);
    EXPECT_TRUE(handle.isScheduled());
    time.advance(1);
    EXPECT_FALSE(scheduledWhileRunning);
    EXPECT_FALSE(handle.isScheduled());
}

TEST_F(VirtualTimeTest, ADetachedTimerRunsWithoutItsHandle) {
    main.postAfter(10, record("detached")).detach();
    time.advance(10);
    EXPECT_THAT(names(), ElementsAre("detached"));
}

TEST_F(VirtualTimeTest, IsCurrentOnlyWhileItsOwnTaskRuns) {
    std::vector<std::pair<bool, bool>> seen; // main current, other current
    EXPECT_FALSE(main.isCurrent());
    main.post([&] { seen.emplace_back(main.isCurrent(), other.isCurrent()); });
    other.post([&] { seen.emplace_back(main.isCurrent(), other.isCurrent()); });
    time.settle();
    EXPECT_THAT(seen, ElementsAre(std::pair{true, false}, std::pair{false, true}));
    EXPECT_FALSE(main.isCurrent());
    EXPECT_FALSE(other.isCurrent());
}

// A stand-in for the observation writer: tasks hand it items, its own thread delivers them on
// flush and posts a callback for each to the main executor, as the writer's completions do.
class ThreadedSink {
public:
    // Keeps a reference to the executor that flush posts to, so that executor must outlive the
    // sink.
    explicit ThreadedSink(Executor& executor) : executor_(executor) {}
    void add(std::string item) {
        std::lock_guard guard(lock_);
        buffer_.push_back(std::move(item));
    }
    // Takes the buffer under the lock, then posts each item from a fresh thread and joins it, so
    // every post has been made when flush returns.
    void flush(std::vector<std::string>& delivered) {
        std::vector<std::string> items;
        {
            std::lock_guard guard(lock_);
            items.swap(buffer_);
        }
        std::thread writer([&] {
            for (auto& item : items) {
                // Each callback holds its own copy of the item and pushes it into delivered on the
                // executor, not on the writer thread.
                executor_.post([&delivered, item] { delivered.push_back(item); });
            }
        });
        writer.join();
        ++flushes;
    }
    int flushes = 0;

private:
    Executor& executor_;
    std::mutex lock_;
    std::vector<std::string> buffer_;
};

TEST_F(VirtualTimeTest, FlushersRunAfterRoundsUntilNothingIsLeft) {
    ThreadedSink sink(main);
    std::vector<std::string> delivered;
    // settle calls the flusher after each round that ran a task, as the counts below show.
    time.addFlusher([&] { sink.flush(delivered); });

    time.settle();
    EXPECT_EQ(sink.flushes, 0) << "no task ran, so no flush";

    other.post([&] { sink.add("a"); });
    // Due at 5, so this settle leaves it queued; it runs during the advance.
    auto timer = other.postAfter(5, [&] { sink.add("b"); });
    time.settle();
    EXPECT_THAT(delivered, ElementsAre("a"));
    // Round 1 ran the post, round 2 the callback; round 3 ran nothing.
    EXPECT_EQ(sink.flushes, 2);

    // A callback that writes again is flushed in the same settle.
    main.post([&] {
        sink.add("c");
        delivered.push_back("posted");
    });
    time.advance(10);
    // The main post adds "posted" and buffers c, the flush after that round delivers c, and then
    // the timer at 5 buffers b, which the next flush delivers.
    EXPECT_THAT(delivered, ElementsAre("a", "posted", "c", "b"));
    EXPECT_EQ(time.pending(), 0u);
}

TEST_F(VirtualTimeTest, ATaskThatRepostsItselfForeverStopsTheSettleWithAnError) {
    // The task posts itself again each time it runs, so the queue never empties.
    std::function<void()> again = [&] { main.post(again); };
    main.post(again);
    // settle gives up with VirtualTimeError instead of looping without end.
    EXPECT_THROW(time.settle(), VirtualTimeError);
}

TEST_F(VirtualTimeTest, DrivingTimeFromATaskIsRefused) {
    std::vector<std::string> errors;
    main.post([&] {
        try {
            // Driving time from inside a running task throws; it is caught here so that settle
            // itself completes.
            time.advance(1);
        } catch (const VirtualTimeError& error) {
            errors.emplace_back(error.what());
        }
    });
    time.settle();
    EXPECT_EQ(errors.size(), 1u);
    // The refused advance moved no time.
    EXPECT_DOUBLE_EQ(time.clock().monotonic(), startBoot);
    // A failed drive leaves time usable.
    auto timer = main.postAfter(1, record("after"));
    time.advance(1);
    EXPECT_THAT(names(), ElementsAre("after"));
}

TEST_F(VirtualTimeTest, RefusesDurationsThatAreNotTimes) {
    // Negative, infinite and NaN durations are each refused with invalid_argument, both for
    // driving time and for posting.
    EXPECT_THROW(time.advance(-1), std::invalid_argument);
    EXPECT_THROW(time.sleep(std::numeric_limits<double>::infinity()), std::invalid_argument);
    EXPECT_THROW(time.advance(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    EXPECT_THROW(main.postAfter(std::numeric_limits<double>::quiet_NaN(), [] {}), std::invalid_argument);
    // None of the refused calls moved the clock.
    EXPECT_DOUBLE_EQ(time.clock().monotonic(), startBoot);
}

TEST_F(VirtualTimeTest, ATaskThatThrowsLeavesTheRestQueued) {
    main.post([] { throw std::runtime_error("task failed"); });
    main.post(record("next"));
    // The throw propagates out of settle and next stays queued.
    EXPECT_THROW(time.settle(), std::runtime_error);
    // The executor is not left marked current after the throw.
    EXPECT_FALSE(main.isCurrent());
    time.settle();
    EXPECT_THAT(names(), ElementsAre("next"));
}

TEST_F(VirtualTimeTest, TheClockIsReadableFromAnotherThreadWhileTimeMoves) {
    std::vector<TaskHandle> handles;
    for (int index = 1; index <= 1000; ++index) {
        // A thousand timers, one per second, so the advance takes a thousand steps while the
        // reader polls.
        handles.push_back(main.postAfter(index, [] {}));
    }
    std::atomic<bool> done = false;
    std::atomic<bool> wentBack = false;
    std::thread reader([&] {
        double last = time.clock().monotonic();
        while (!done.load()) {
            const double now = time.clock().monotonic();
            // Sticky flag: once monotonic is seen stepping back from this thread, it stays set.
            wentBack = wentBack || now < last;
            last = now;
        }
    });
    time.advance(1000);
    done = true;
    reader.join();
    EXPECT_FALSE(wentBack.load());
    EXPECT_DOUBLE_EQ(time.clock().monotonic(), startBoot + 1000);
}

TEST(VirtualRuntime, KeepsOneQueuePerLabelAllRunningInVirtualTime) {
    VirtualTime time;
    VirtualRuntime runtime(time);
    EXPECT_EQ(runtime.main().label(), "main");
    EXPECT_EQ(runtime.worker().label(), "worker");
    Executor& accessibility = runtime.queue("Ostrel.accessibility");
    EXPECT_EQ(&runtime.queue("Ostrel.accessibility"), &accessibility);
    EXPECT_NE(&runtime.queue("Ostrel.calendar"), &accessibility);
    // The runtime's clock is the VirtualTime's own clock.
    EXPECT_EQ(&runtime.clock(), &time.clock());

    std::vector<std::string> ran;
    auto later = runtime.worker().postAfter(2, [&] { ran.push_back("worker"); });
    accessibility.post([&] { ran.push_back("accessibility"); });
    runtime.main().postAfter(1, [&] { ran.push_back("main"); }).detach();
    time.advance(5);
    // accessibility was posted with no delay; main at 1 and worker at 2 follow in deadline order.
    EXPECT_THAT(ran, ElementsAre("accessibility", "main", "worker"));
}

} // namespace
} // namespace ostrel
