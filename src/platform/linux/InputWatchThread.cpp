/*
 * Provides a background thread for watching an input source. start() runs a body on its own
 * thread; the body blocks in sleep() on a descriptor together with an eventfd that wake() signals,
 * and reports its state through setReady(), setArmed() and fail(). The flags ready_, armed_,
 * stopping_ and failure_ are guarded by lock_, and changes are announced on changed_. watch() adds
 * a waiter, wakes the thread and waits up to timeoutMs_ for the body to arm. fail() fires the
 * waiters, and stop() wakes and joins the thread.
 */
#include "platform/linux/InputWatchThread.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace ostrel {

// Without an eventfd the object counts as failed from construction, so start() does nothing and
// watch() answers at once through InputWaiters::now.
InputWatchThread::InputWatchThread(std::string what, int timeoutMs)
    : what_(std::move(what)), timeoutMs_(timeoutMs), wakeUp_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeUp_.get() < 0) {
        fail("no eventfd for " + what_ + ": " + std::string(std::strerror(errno)));
    }
}

InputWatchThread::~InputWatchThread() {
    stop();
}

void InputWatchThread::start(std::function<void()> body) {
    if (broken()) {
        return;
    }
    thread_ = std::thread([body = std::move(body)] {
        // Named as the application's other threads are, for the wake-up counts in /proc.
        ::pthread_setname_np(::pthread_self(), "Ostrel.input");
        body();
    });
}

// The flag is set under the lock before notifying and writing the eventfd, so the body's poll
// returns and stopping() reads true. Joining comes last. A second call, such as the destructor's,
// finds the thread no longer joinable.
void InputWatchThread::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    wake();
    if (thread_.joinable()) {
        thread_.join();
    }
}

Subscription InputWatchThread::watch(Executor& executor, std::function<void()> callback) {
    if (broken()) {
        return InputWaiters::now(executor, std::move(callback));
    }
    // The waiter is added before the wake, so the body sees it once it wakes.
    Subscription subscription = waiters_.add(executor, std::move(callback));
    wake();
    bool failed = false;
    {
        std::unique_lock guard(lock_);
        // Waits at most timeoutMs_ and returns the subscription even when arming did not happen in
        // time.
        changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs_),
                          [this] { return armed_ || !failure_.empty() || stopping_; });
        failed = !failure_.empty();
    }
    if (failed) {
        waiters_.fire(); // it broke as the waiter came: nobody else will tell it
    }
    return subscription;
}

bool InputWatchThread::waitReady() const {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs_),
                      [this] { return ready_ || !failure_.empty() || stopping_; });
    // Returns false after a timeout, after a failure, or when stopping before the body became
    // ready.
    return ready_ && failure_.empty();
}

bool InputWatchThread::broken() const {
    std::lock_guard guard(lock_);
    return !failure_.empty();
}

std::string InputWatchThread::failure() const {
    std::lock_guard guard(lock_);
    return failure_;
}

bool InputWatchThread::stopping() const {
    std::lock_guard guard(lock_);
    return stopping_;
}

void InputWatchThread::setArmed(bool armed) {
    {
        std::lock_guard guard(lock_);
        armed_ = armed;
    }
    changed_.notify_all();
}

void InputWatchThread::setReady() {
    {
        std::lock_guard guard(lock_);
        ready_ = true;
    }
    changed_.notify_all();
}

// Sets failure_ and clears armed_ under the lock, then notifies. The waiters are fired after the
// lock is released.
void InputWatchThread::fail(std::string reason) {
    {
        std::lock_guard guard(lock_);
        failure_ = std::move(reason);
        armed_ = false;
    }
    changed_.notify_all();
    waiters_.fire();
}

// Blocks without a timeout until fd reports events or wake() writes. An EINTR is returned like a
// normal wake-up, with whatever revents are set. Reading the eventfd resets its counter so the
// next poll blocks again. Returns nullopt only when poll fails.
std::optional<short> InputWatchThread::sleep(int fd, short events) {
    std::array<pollfd, 2> ready{{{fd, events, 0}, {wakeUp_.get(), POLLIN, 0}}};
    if (::poll(ready.data(), ready.size(), -1) < 0 && errno != EINTR) {
        fail(what_ + " could not wait: " + std::string(std::strerror(errno)));
        return std::nullopt;
    }
    if ((ready[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wakeUp_.get(), &count, sizeof count);
    }
    return ready[0].revents;
}

// The eventfd is non-blocking, so a write never blocks. Its result is ignored because any non-zero
// count wakes the poll.
void InputWatchThread::wake() {
    if (wakeUp_.get() >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeUp_.get(), &one, sizeof one);
    }
}

} // namespace ostrel
