#pragma once

#include "core/foundation/FileDescriptor.hpp"
#include "platform/Executor.hpp"
#include "platform/InputWaiters.hpp"
#include "platform/Subscription.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ostrel {

// The thread an idle monitor (X11InputAlarm, WaylandIdleMonitor) listens for the user's next input
// on, and what its callers share with it: who waits, whether an input would be heard now (armed),
// and why it broke. The monitor's own body runs on the thread with a connection of its own and
// sleeps in sleep() until its connection or a new waiter has something; an eventfd wakes it.
// A monitor that failed (the thread could not start, or its connection broke) calls every waiter
// back, as UserActivity's contract asks; broken() then says so and it is done (make another).
//
// Threading: watch(), broken(), failure(), waitReady() and stop() may be called from any thread;
// the rest is for the body on the thread (fail() also before start()). The body's owner calls
// stop() first in its destructor, so the thread ends before the members the body uses go.
class InputWatchThread {
public:
    // what: the monitor as a failure names it ("the input alarm"). timeoutMs bounds how long
    // watch() and waitReady() wait for the thread.
    InputWatchThread(std::string what, int timeoutMs);
    ~InputWatchThread();

    InputWatchThread(const InputWatchThread&) = delete;
    InputWatchThread& operator=(const InputWatchThread&) = delete;

    // Runs body on the thread ("Ostrel.input"); nothing when the monitor already failed.
    void start(std::function<void()> body);
    // Tells the body to end, wakes it and waits for it.
    void stop();

    // Calls back once at the next input the body tells of, or when the monitor fails. Returns once
    // the body says an input would be heard (armed), or after the time-out.
    [[nodiscard]] Subscription watch(Executor& executor, std::function<void()> callback);
    // Waits until the body is ready, it fails or it stops, at most the time-out: true when ready.
    bool waitReady() const;

    bool broken() const;
    std::string failure() const;

    // For the body: it ends as soon as it sees stopping().
    bool stopping() const;
    // Someone waits for the next input.
    bool wanted() const { return !waiters_.empty(); }
    // An input came: tells every waiter.
    void tellWaiters() { waiters_.fire(); }
    void setArmed(bool armed);
    void setReady();
    // Records why, tells every waiter; the body ends after it.
    void fail(std::string reason);
    // Sleeps until fd has one of events or the thread is woken (the wake-up is then taken).
    // Returns fd's revents; none when it could not wait (recorded as the failure).
    std::optional<short> sleep(int fd, short events);

private:
    void wake();

    const std::string what_;
    const int timeoutMs_;
    InputWaiters waiters_;
    FileDescriptor wakeUp_; // an eventfd: a new waiter, or the end
    mutable std::mutex lock_;
    mutable std::condition_variable changed_; // armed_, ready_, failure_ or stopping_ changed
    bool armed_ = false;                      // guarded by lock_: an input now would be heard
    bool ready_ = false;                      // guarded by lock_
    bool stopping_ = false;                   // guarded by lock_
    std::string failure_;                     // guarded by lock_; empty while working
    std::thread thread_;
};

} // namespace ostrel
