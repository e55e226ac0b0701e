#pragma once

#include "platform/Executor.hpp"
#include "platform/Subscription.hpp"
#include "platform/linux/InputWatchThread.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

struct wl_display;
struct wl_seat;
struct ext_idle_notifier_v1;

namespace ostrel {

// The user's idle time and next input on a Wayland compositor that offers the standard idle
// notifications (ext_idle_notifier_v1: KWin, the wlroots compositors). A notification made with a
// timeout says "idled" once the seat has had no input for that long and "resumed" at the next
// input after it; nothing is ever asked over and over.
//
// Two kinds are kept on the compositor:
// - a standing one (standingTimeout, a few seconds) that gives the idle time. While it is idled the
//   last input lies standingTimeout before the moment it idled, so the idle time is standingTimeout
//   plus the time since; while it is not, the last input came within the last standingTimeout and
//   the idle time reads 0: a user who touched the computer moments ago is here, and whoever waits
//   for a longer idle time (a minute, five) is told it exactly once it is past standingTimeout. A
//   compositor counts from the notification's making, so a monitor made while the user is already
//   away reads 0 for its first standingTimeout. Idle inhibitors (a video playing) keep the
//   compositor from idling, and then the idle time reads 0 too.
// - while someone waits for the next input, a short one (a millisecond): it idles at once when no
//   input comes, and its "resumed" is the next input. The standing one's "resumed" is an input as
//   well. Nobody waiting, no short notification: a seat nobody touches never wakes us, and a busy
//   one wakes us only as the standing notification idles and resumes, once a pause at most.
//
// It runs a thread of its own (InputWatchThread) with its own connection to the display (not the
// toolkit's), opened on that thread, that sleeps in poll() until the compositor or a new waiter
// has something. A display that cannot be opened, a compositor without the idle notifier or a seat,
// and a connection that breaks or closes call every waiter back, as UserActivity's contract asks;
// broken() then says so, the idle time is absent, and this object is done (make another).
//
// Threading: every member may be called from any thread; callbacks run on their executors.
class WaylandIdleMonitor {
public:
    // display: the Wayland display's name (WAYLAND_DISPLAY's value, "wayland-0", or an absolute
    // socket path). timeoutMs bounds how long watch() and the first idleSeconds() wait for the
    // compositor.
    WaylandIdleMonitor(std::string display, int timeoutMs,
                       std::chrono::milliseconds standingTimeout = std::chrono::seconds(5));
    ~WaylandIdleMonitor();

    WaylandIdleMonitor(const WaylandIdleMonitor&) = delete;
    WaylandIdleMonitor& operator=(const WaylandIdleMonitor&) = delete;

    // Calls back once at the next input after this call, or when the connection fails. Returns
    // once an input would be heard (a notification is idled), or after the time-out; an input that
    // comes first may call back early, never late.
    [[nodiscard]] Subscription watch(Executor& executor, std::function<void()> callback);

    // Seconds since the last input as described above; absent once broken, or when the compositor
    // did not take the standing notification within the time-out.
    std::optional<double> idleSeconds() const;

    // The connection failed (or never opened); the reason, for the log.
    bool broken() const;
    std::string failure() const;

private:
    struct Session;
    // On the thread.
    void run();
    // Keeps the short notification while someone waits and tells them of the input, until the
    // monitor stops or fails (the reason recorded).
    void listen(wl_display* display, ext_idle_notifier_v1* notifier, wl_seat* seat, Session& session);
    // A round trip that the destructor can end: false when the connection failed (the reason
    // recorded) or the monitor is stopping. Unlike libwayland's own it also wakes for a waiter.
    bool roundTrip(wl_display* display);
    // Dispatches what was read until the connection may be read: false when it failed.
    bool prepareRead(wl_display* display);
    // Sends what is queued, sleeps until the compositor or a waiter has something, reads and
    // dispatches it: false when the connection failed (the reason recorded).
    bool exchange(wl_display* display);
    // Called on the thread as the compositor tells.
    void standingIdled(bool idled);
    void shortIdled(bool idled);
    // An input would be heard while either notification is idled.
    void updateArmed();

    const std::string display_;
    const std::chrono::milliseconds standingTimeout_;
    mutable std::mutex idleLock_;
    // guarded by idleLock_: the standing notification idled then
    std::optional<std::chrono::steady_clock::time_point> idledAt_;
    bool shortIdled_ = false; // on the thread only
    InputWatchThread thread_; // last: ready once the standing notification is made
};

} // namespace ostrel
