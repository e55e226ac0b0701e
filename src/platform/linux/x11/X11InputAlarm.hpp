#pragma once

#include "platform/Executor.hpp"
#include "platform/Subscription.hpp"
#include "platform/linux/InputWatchThread.hpp"

#include <functional>
#include <string>

struct xcb_connection_t;

namespace ostrel {

// Hears the user's next key or pointer input on an X display, without asking over and over. The X
// server keeps an IDLETIME counter (SYNC extension) that it sets back to zero at every input; an
// alarm on it that triggers when it falls back below one millisecond says "the user is here" the
// moment they are. The alarm is made once and only sends its event while someone waits, so a
// display nobody types on never wakes us, and neither does a busy one while nobody waits.
//
// It runs a thread of its own (InputWatchThread) with its own X connection (opened on that thread,
// so nothing here blocks on the server) that sleeps in poll() until the server or a new waiter has
// something. A display that cannot be opened, lacks SYNC or IDLETIME, or goes away calls every
// waiter back, as UserActivity's contract asks; broken() then says so and this object is done (make
// another).
//
// Threading: every member may be called from any thread; callbacks run on their executors.
class X11InputAlarm {
public:
    // timeoutMs bounds how long watch() waits for the alarm to be armed.
    X11InputAlarm(std::string display, int timeoutMs);
    ~X11InputAlarm();

    X11InputAlarm(const X11InputAlarm&) = delete;
    X11InputAlarm& operator=(const X11InputAlarm&) = delete;

    // Calls back once at the next input after this call, or when the display fails. Returns once
    // the server has the alarm armed (the first call opens the display on the thread), or after
    // the time-out; an input that comes first may call back early, never late.
    [[nodiscard]] Subscription watch(Executor& executor, std::function<void()> callback);

    // The display failed (or never opened); the reason, for the log.
    bool broken() const;
    std::string failure() const;

private:
    // The server's alarms on its IDLETIME counter.
    struct Alarms;

    // On the thread.
    void run();
    // Makes the alarms: false when the display cannot have them (the reason recorded).
    bool makeAlarms(xcb_connection_t* x, Alarms& alarms);
    // Sends the alarm's events while someone waits and tells them of the input, until the monitor
    // stops (true) or fails (false, the reason recorded).
    bool listen(xcb_connection_t* x, const Alarms& alarms);

    const std::string display_;
    InputWatchThread thread_; // last: armed while the server sends the alarm's event
};

} // namespace ostrel
