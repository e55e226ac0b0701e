#pragma once

#include "core/foundation/FileDescriptor.hpp"
#include "platform/DeadlineAlarms.hpp"
#include "platform/QueuedExecutor.hpp"
#include "platform/TimerQueue.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ostrel {

// A serial queue on a thread of its own, named after the label (cut to the 15 characters the
// system keeps). The thread sleeps in poll() until a task is posted (an eventfd) or its earliest
// deadline: monotonic deadlines as the poll's time-out, wall and boot deadlines through kernel
// timers when the clock reads the kernel's clocks (DeadlineAlarms), so an idle queue does not wake
// at all. With another clock, boot and wall deadlines re-check the clock at least every
// recheckSeconds, since the poll's wait follows neither a suspend nor a change of the wall clock.
// Either way a wall deadline never fires early and at most about a second late.
//
// Destruction runs what is already posted and whatever timers are due, and what those post, then
// joins; timers not yet due are dropped without running. Never destroy it from one of its own tasks.
// A task that throws is logged and the queue goes on.
class ThreadExecutor final : public QueuedExecutor {
public:
    static constexpr double recheckSeconds = 1.0;

    ThreadExecutor(std::string label, const Clock& clock);
    ~ThreadExecutor() override;

    ThreadExecutor(const ThreadExecutor&) = delete;
    ThreadExecutor& operator=(const ThreadExecutor&) = delete;

    const std::string& label() const override { return label_; }
    const Clock& clock() const override { return clock_; }


    bool isCurrent() const override;

private:
    void push(TimerBase base, double deadline, TimerQueue::Entry entry) override;
    void run();
    // Wakes the thread from its poll.
    void wake();
    // Outside the lock: sleeps until woken, an alarm fires, or seconds (when given) pass.
    void sleep(std::optional<double> seconds);

    const std::string label_;
    const Clock& clock_;
    std::mutex lock_;
    FileDescriptor wake_;     // an eventfd: push() and the destructor write to it
    DeadlineAlarms alarms_;   // on the thread only
    TimerQueue queue_;
    bool stopping_ = false;
    std::thread thread_; // last: starts once everything above is ready
};

} // namespace ostrel
