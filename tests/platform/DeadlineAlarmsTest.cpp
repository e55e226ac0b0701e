#include "platform/DeadlineAlarms.hpp"
#include "support/StoppedClock.hpp"
#include "support/TestDeadline.hpp"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

constexpr double recheck = 1.0;

void noop() {}

// Queues a task on the clock given, at `ahead` seconds past that clock's reading now.
void queueAt(TimerQueue& queue, const ClockReadings& now, TimerBase base, double ahead) {
    queue.push(base, now.on(base) + ahead, {noop, nullptr, nullptr});
}

// Whether one of the descriptors reads as ready within the limit.
bool anyReady(const std::vector<int>& descriptors, int limitMs) {
    std::vector<pollfd> watched;
    for (const int fd : descriptors) {
        watched.push_back({fd, POLLIN, 0});
    }
    return ::poll(watched.data(), watched.size(), limitMs) > 0;
}

struct WaitCase {
    std::string title;
    bool kernelClock;                  // the system's clock, else one that only a reading shows
    std::vector<TimerBase> hourAhead;  // the clocks with a deadline an hour ahead
    std::optional<double> monotonicIn; // a monotonic deadline this far ahead, if any
    std::optional<double> wait;        // what the executor may wait on its own clock
};

class DeadlineAlarmsWait : public ::testing::TestWithParam<WaitCase> {};

// With the kernel's clocks a far wall or boot deadline costs the executor no wake-up before it;
// with any other clock it is looked at every recheck interval, since nothing else can see a jump.
TEST_P(DeadlineAlarmsWait, TheExecutorWaitsOnItsOwnClockOnlyForWhatNoKernelTimerCovers) {
    const WaitCase& given = GetParam();
    SystemClock system;
    test::StoppedClock stopped(1'757'916'000.0);
    const Clock& clock = given.kernelClock ? static_cast<const Clock&>(system) : stopped;
    DeadlineAlarms alarms(clock, recheck);
    EXPECT_EQ(alarms.usesKernelTimers(), given.kernelClock);
    EXPECT_EQ(alarms.descriptors().size(), given.kernelClock ? 2u : 0u);

    const ClockReadings now = ClockReadings::of(clock);
    TimerQueue queue;
    for (const TimerBase base : given.hourAhead) {
        queueAt(queue, now, base, 3600);
    }
    if (given.monotonicIn) {
        queueAt(queue, now, TimerBase::monotonic, *given.monotonicIn);
    }
    const std::optional<double> wait = alarms.arm(queue, now);
    ASSERT_EQ(wait.has_value(), given.wait.has_value());
    if (given.wait) {
        EXPECT_DOUBLE_EQ(*wait, *given.wait);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeadlineAlarmsWait,
    ::testing::Values(
        WaitCase{"NothingQueued", true, {}, std::nullopt, std::nullopt},
        WaitCase{"KernelWallAndBoot", true, {TimerBase::wall, TimerBase::boot}, std::nullopt, std::nullopt},
        WaitCase{"KernelWallBesideAMonotonicDelay", true, {TimerBase::wall}, 90.0, 90.0},
        WaitCase{"OtherClockWall", false, {TimerBase::wall}, std::nullopt, recheck},
        WaitCase{"OtherClockBoot", false, {TimerBase::boot}, std::nullopt, recheck},
        WaitCase{"OtherClockMonotonicSooner", false, {TimerBase::wall}, 0.25, 0.25},
        WaitCase{"OtherClockNothingQueued", false, {}, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.title; });

// Kernel timers on the system's clock, for a deadline on the clock of the case.
class DeadlineAlarmsFire : public ::testing::TestWithParam<TimerBase> {
protected:
    const TimerBase base = GetParam();
    SystemClock clock;
    DeadlineAlarms alarms{clock, recheck};
    TimerQueue queue;
    const ClockReadings now = ClockReadings::of(clock);
};

// The kernel timer wakes a poll at the deadline and not before, and reads as quiet once cleared.
TEST_P(DeadlineAlarmsFire, AKernelTimerWakesThePollAtItsDeadlineNeverBefore) {
    const double due = now.on(base) + 0.05;
    queue.push(base, due, {noop, nullptr, nullptr});
    EXPECT_FALSE(alarms.arm(queue, now).has_value());

    ASSERT_TRUE(anyReady(alarms.descriptors(), test::testDeadlineMs(std::chrono::seconds(10))));
    EXPECT_GE(ClockReadings::of(clock).on(base), due);
    alarms.clear();
    EXPECT_FALSE(anyReady(alarms.descriptors(), 0)) << "a spent timer still reads as ready";
}

// A deadline taken out of the queue (its task cancelled) disarms its timer, even one that fired
// and was not read yet: nothing wakes the executor for it.
TEST_P(DeadlineAlarmsFire, ADeadlineNoLongerQueuedDisarmsItsTimer) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Already due: the timer reads as ready as soon as it is armed.
    queue.push(base, now.on(base) - 1, {noop, cancelled, nullptr});
    alarms.arm(queue, now);
    ASSERT_TRUE(anyReady(alarms.descriptors(), test::testDeadlineMs(std::chrono::seconds(10))));

    cancelled->store(true);
    EXPECT_FALSE(alarms.arm(queue, now).has_value());
    EXPECT_FALSE(anyReady(alarms.descriptors(), 0)) << "the cancelled deadline's timer still fires";
}

INSTANTIATE_TEST_SUITE_P(Clocks, DeadlineAlarmsFire, ::testing::Values(TimerBase::wall, TimerBase::boot),
                         [](const auto& info) { return info.param == TimerBase::wall ? "Wall" : "Boot"; });

} // namespace
} // namespace ostrel
