#pragma once

#include "core/foundation/FileDescriptor.hpp"
#include "platform/Clock.hpp"
#include "platform/TimerQueue.hpp"

#include <optional>
#include <vector>

namespace ostrel {

// Lets an executor sleep until its next deadline instead of looking at the clock every second.
//
// An executor's own wait (a condition variable, a poll timeout, a Qt timer) follows the monotonic
// clock, which stops while the machine sleeps and knows nothing of the wall clock being set, so a
// wall or boot deadline has to be looked at again every recheck interval: an idle application
// then wakes once a second for a deadline hours away. When the executor's clock is SystemClock
// (the kernel's own clocks), this arms two kernel timers (timerfd) instead: one at the earliest
// wall deadline, which also fires the moment the wall clock is set (a deadline moved nearer by the
// change is seen at once), and one at the earliest boot deadline, which counts the time asleep.
// The executor polls their descriptors beside its own wake-up and waits on the monotonic clock
// only for its monotonic deadlines. With any other clock (virtual or shifted time), no kernel
// timer can follow it, and wall and boot deadlines are looked at every recheck interval.
//
// Threading: used by one executor at a time, under its lock or on its own thread.
class DeadlineAlarms {
public:
    // Throws std::system_error when the kernel gives no timer.
    DeadlineAlarms(const Clock& clock, double recheckSeconds);

    DeadlineAlarms(const DeadlineAlarms&) = delete;
    DeadlineAlarms& operator=(const DeadlineAlarms&) = delete;

    // Arms the kernel timers for the queue's earliest wall and boot deadlines (disarms one whose
    // clock has none) and gives how many seconds the executor may wait on the monotonic clock:
    // until its earliest monotonic deadline, or, without kernel timers, until a wall or boot
    // deadline or the next recheck, whichever comes first. Nothing: wait until woken. The wait may
    // be zero or less when something is due.
    std::optional<double> arm(TimerQueue& queue, const ClockReadings& now);

    // The descriptors to poll for reading; none without kernel timers.
    std::vector<int> descriptors() const;

    // Reads out what fired (a deadline or a change of the wall clock), so that the descriptors no
    // longer read as ready; the next arm() sets them again.
    void clear();

    bool usesKernelTimers() const { return kernel_; }

private:
    struct Alarm {
        FileDescriptor fd{-1};
        std::optional<double> armed; // the deadline set, if any
    };
    void set(Alarm& alarm, TimerBase base, std::optional<double> deadline);

    const bool kernel_;
    const double recheckSeconds_;
    Alarm wall_;
    Alarm boot_;
};

} // namespace ostrel
