/*
 * Runs the deadline loop: the thread holds lock_ except while expiring, asks next() on every pass,
 * and sleeps on wake_ until that deadline, a reschedule or a stop.
 */
#include "platform/linux/x11/DeadlineThread.hpp"

#include <utility>

namespace ostrel {

DeadlineThread::DeadlineThread(std::function<std::optional<TimePoint>()> next, std::function<void()> expire)
    : next_(std::move(next)), expire_(std::move(expire)), thread_([this] { loop(); }) {}

DeadlineThread::~DeadlineThread() {
    stop();
}

void DeadlineThread::reschedule() {
    {
        std::lock_guard guard(lock_); // the thread is either waiting or yet to ask next()
    }
    wake_.notify_all();
}

void DeadlineThread::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DeadlineThread::loop() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (const std::optional<TimePoint> next = next_()) {
            // A wake before the deadline, from reschedule() or a spurious one, only loops back to
            // ask next() again; the stopping_ check keeps a stop that races the timeout from
            // expiring anything.
            if (wake_.wait_until(guard, *next) == std::cv_status::timeout && !stopping_) {
                guard.unlock();
                expire_();
                guard.lock();
            }
        } else {
            wake_.wait(guard);
        }
    }
}

} // namespace ostrel
