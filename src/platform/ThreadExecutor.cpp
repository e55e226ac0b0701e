#include "platform/ThreadExecutor.hpp"

#include "platform/Logs.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace ostrel {

namespace {

thread_local const ThreadExecutor* currentExecutor = nullptr;

// Longest single wait, so that a far deadline never overflows the poll's arithmetic.
constexpr double longestWait = 3600.0;

FileDescriptor wakeCounter() {
    FileDescriptor fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (fd.get() < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    return fd;
}

} // namespace

ThreadExecutor::ThreadExecutor(std::string label, const Clock& clock)
    : label_(std::move(label)), clock_(clock), wake_(wakeCounter()), alarms_(clock, recheckSeconds),
      thread_([this] { run(); }) {}

ThreadExecutor::~ThreadExecutor() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    std::lock_guard guard(lock_);
    queue_.clear();
}

void ThreadExecutor::push(TimerBase base, double deadline, TimerQueue::Entry entry) {
    {
        std::lock_guard guard(lock_);
        queue_.push(base, deadline, std::move(entry));
    }
    wake();
}

void ThreadExecutor::wake() {
    const std::uint64_t one = 1;
    // Fails only when the counter is full, and then the thread has a wake-up waiting already.
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void ThreadExecutor::sleep(std::optional<double> seconds) {
    std::vector<pollfd> watched{{wake_.get(), POLLIN, 0}};
    for (const int fd : alarms_.descriptors()) {
        watched.push_back({fd, POLLIN, 0});
    }
    timespec timeout{};
    if (seconds) {
        const double wait = std::clamp(*seconds, 0.0, longestWait);
        timeout.tv_sec = static_cast<time_t>(wait);
        // Rounded up: a poll that ends a little early only finds nothing due and waits again.
        timeout.tv_nsec = std::min(999'999'999L, static_cast<long>(std::ceil((wait - static_cast<double>(timeout.tv_sec)) * 1e9)));
    }
    ::ppoll(watched.data(), watched.size(), seconds ? &timeout : nullptr, nullptr);
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(wake_.get(), &count, sizeof count);
    alarms_.clear();
}

bool ThreadExecutor::isCurrent() const {
    return currentExecutor == this;
}

void ThreadExecutor::run() {
    ::pthread_setname_np(::pthread_self(), label_.substr(0, 15).c_str());
    currentExecutor = this;
    std::unique_lock lock(lock_);
    for (;;) {
        const ClockReadings now = ClockReadings::of(clock_);
        if (auto entry = queue_.popDue(now)) {
            lock.unlock();
            if (entry->claim()) {
                try {
                    entry->task();
                } catch (const std::exception& error) {
                    runtimeLog().error("A task on %{public}s failed: %s", label_, error);
                } catch (...) {
                    runtimeLog().error("A task on %{public}s failed", label_);
                }
            }
            entry.reset(); // what it captured goes outside the lock
            lock.lock();
            continue;
        }
        if (stopping_) {
            return;
        }
        const std::optional<double> wait = alarms_.arm(queue_, now);
        // A push from here on writes the counter, so the poll returns at once.
        lock.unlock();
        sleep(wait);
        lock.lock();
    }
}

} // namespace ostrel
