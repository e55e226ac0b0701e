#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace ostrel {

// A thread that sleeps until the earliest of its owner's deadlines and then has the owner expire
// what is due, so that no thread of the owner's waits on a clock. It asks the owner for the
// earliest deadline (next) whenever it looks again: at its start, after each expiry, and when told
// of a new deadline (reschedule).
//
// Threading: reschedule() and stop() may be called from any thread. next and expire run on this
// thread; next is called with the thread's own lock held, so whatever lock next takes is taken
// after it, never before it by a caller of reschedule(). The owner calls stop() in its destructor
// before the state next and expire read goes.
class DeadlineThread {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // next: the earliest deadline now, none to sleep until rescheduled. expire: a deadline passed.
    DeadlineThread(std::function<std::optional<TimePoint>()> next, std::function<void()> expire);
    ~DeadlineThread();

    DeadlineThread(const DeadlineThread&) = delete;
    DeadlineThread& operator=(const DeadlineThread&) = delete;

    // A deadline came: the thread asks next() again.
    void reschedule();
    // Ends the thread and waits for it; nothing expires after it.
    void stop();

private:
    void loop();

    const std::function<std::optional<TimePoint>()> next_;
    const std::function<void()> expire_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false; // guarded by lock_
    std::thread thread_;    // last: started once everything above is ready
};

} // namespace ostrel
