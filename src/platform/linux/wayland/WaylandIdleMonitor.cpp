/*
 * Watches a person's idleness on a Wayland display through ext_idle_notifier_v1, on a background
 * thread that thread_ runs. run connects, binds the first seat and the notifier, and creates a
 * standing notification whose idled event records when idling began, so idleSeconds can add the
 * standing timeout to the time since. While thread_ reports waiters, listen also keeps a 1 ms
 * short notification, so that the very next input brings a resumed; a resume of either
 * notification tells the waiters. Both states feed updateArmed, and the idle start sits under
 * idleLock_ because idleSeconds reads it from callers' threads.
 */
#include "platform/linux/wayland/WaylandIdleMonitor.hpp"

#include "ext-idle-notify-v1-client-protocol.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace ostrel {

namespace {

// The short notification's timeout: it idles a millisecond after the last input, so that the
// next one, however soon a person makes it, is a "resumed".
constexpr std::uint32_t shortTimeoutMs = 1;

// Deleters for the unique_ptr aliases below. In run the display is declared first, so it is
// disconnected last, after every proxy made from it.
struct DisplayCloser {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct RegistryCloser {
    void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};
struct SeatCloser {
    void operator()(wl_seat* seat) const { wl_seat_destroy(seat); }
};
struct NotifierCloser {
    void operator()(ext_idle_notifier_v1* notifier) const { ext_idle_notifier_v1_destroy(notifier); }
};
struct NotificationCloser {
    void operator()(ext_idle_notification_v1* notification) const { ext_idle_notification_v1_destroy(notification); }
};

using DisplayPtr = std::unique_ptr<wl_display, DisplayCloser>;
using RegistryPtr = std::unique_ptr<wl_registry, RegistryCloser>;
using SeatPtr = std::unique_ptr<wl_seat, SeatCloser>;
using NotifierPtr = std::unique_ptr<ext_idle_notifier_v1, NotifierCloser>;
using NotificationPtr = std::unique_ptr<ext_idle_notification_v1, NotificationCloser>;
struct CallbackCloser {
    void operator()(wl_callback* callback) const { wl_callback_destroy(callback); }
};
using CallbackPtr = std::unique_ptr<wl_callback, CallbackCloser>;

// Sync callback: sets the bool passed as listener data, which roundTrip polls until the compositor
// has handled every earlier request.
void synced(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

const wl_callback_listener syncListener{synced};

// The first seat and the idle notifier, as the registry announces them.
struct IdleGlobals {
    SeatPtr seat;
    NotifierPtr notifier;
};

// Binds, at version 1, only the first seat and the first idle notifier announced; later globals of
// either kind are ignored because the pointer is already set.
void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& globals = *static_cast<IdleGlobals*>(data);
    if (!globals.seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        globals.seat.reset(static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1)));
    } else if (!globals.notifier && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        globals.notifier.reset(
            static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1)));
    }
}

// Withdrawn globals are not followed; proxies already bound stay as they are.
void withdrawn(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener{announced, withdrawn};

} // namespace

// What the thread's notification listeners reach: a nested type, so that they may tell the monitor.
struct WaylandIdleMonitor::Session {
    WaylandIdleMonitor* monitor;
    bool shortResumed = false; // the short notification told of an input: it is done with

    static void standingIdled(void* data, ext_idle_notification_v1*) { self(data).monitor->standingIdled(true); }
    static void standingResumed(void* data, ext_idle_notification_v1*) { self(data).monitor->standingIdled(false); }
    // Once resumed the short notification is done with: it may idle again before the thread
    // destroys it, and would then seem armed to a waiter who came meanwhile.
    static void shortIdled(void* data, ext_idle_notification_v1*) {
        if (!self(data).shortResumed) {
            self(data).monitor->shortIdled(true);
        }
    }
    // Reports only the first resumed. listen then sees shortResumed, destroys this notification
    // and clears the flag, making a fresh one if someone still waits.
    static void shortResumedEvent(void* data, ext_idle_notification_v1*) {
        if (!self(data).shortResumed) {
            self(data).shortResumed = true;
            self(data).monitor->shortIdled(false);
        }
    }
    static Session& self(void* data) { return *static_cast<Session*>(data); }

    static const ext_idle_notification_v1_listener standing;
    static const ext_idle_notification_v1_listener quick;
};

const ext_idle_notification_v1_listener WaylandIdleMonitor::Session::standing{&Session::standingIdled,
                                                                            &Session::standingResumed};
const ext_idle_notification_v1_listener WaylandIdleMonitor::Session::quick{&Session::shortIdled,
                                                                         &Session::shortResumedEvent};

WaylandIdleMonitor::WaylandIdleMonitor(std::string display, int timeoutMs, std::chrono::milliseconds standingTimeout)
    : display_(std::move(display)), standingTimeout_(standingTimeout),
      thread_("the idle monitor", timeoutMs) {
    thread_.start([this] { run(); });
}

WaylandIdleMonitor::~WaylandIdleMonitor() { thread_.stop(); }

Subscription WaylandIdleMonitor::watch(Executor& executor, std::function<void()> callback) {
    return thread_.watch(executor, std::move(callback));
}

// nullopt when the thread never became ready, 0.0 while not idled. Otherwise, with a 30 s standing
// timeout and its idled event 5 s ago, the answer is 35.0, since idling began a timeout before the
// event.
std::optional<double> WaylandIdleMonitor::idleSeconds() const {
    if (!thread_.waitReady()) {
        return std::nullopt;
    }
    std::lock_guard guard(idleLock_);
    if (!idledAt_) {
        return 0.0;
    }
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - *idledAt_;
    return std::chrono::duration<double>(standingTimeout_).count() + since.count();
}

bool WaylandIdleMonitor::broken() const { return thread_.broken(); }

std::string WaylandIdleMonitor::failure() const { return thread_.failure(); }

// Runs on the monitor's thread from dispatched events. idledAt_ is written under idleLock_ because
// idleSeconds reads it elsewhere; waiters are told only on a resume.
void WaylandIdleMonitor::standingIdled(bool idled) {
    {
        std::lock_guard guard(idleLock_);
        if (idled) {
            idledAt_ = std::chrono::steady_clock::now();
        } else {
            idledAt_.reset();
        }
    }
    updateArmed();
    if (!idled) {
        thread_.tellWaiters();
    }
}

// shortIdled_ needs no lock: it is read and written only by listen, these listeners and
// updateArmed, all on the monitor's thread.
void WaylandIdleMonitor::shortIdled(bool idled) {
    shortIdled_ = idled;
    updateArmed();
    if (!idled) {
        thread_.tellWaiters();
    }
}

// Armed while either notification is idled, that is, while the next input will bring a resumed
// that tells the waiters.
void WaylandIdleMonitor::updateArmed() {
    bool standing = false;
    {
        std::lock_guard guard(idleLock_);
        standing = idledAt_.has_value();
    }
    thread_.setArmed(standing || shortIdled_);
}

bool WaylandIdleMonitor::roundTrip(wl_display* display) {
    bool done = false;
    const CallbackPtr callback(wl_display_sync(display));
    if (!callback || wl_callback_add_listener(callback.get(), &syncListener, &done) != 0) {
        thread_.fail("the Wayland display " + display_ + " did not answer");
        return false;
    }
    while (!done) {
        if (thread_.stopping() || !prepareRead(display) || !exchange(display)) {
            return false;
        }
    }
    return true;
}

// libwayland's read protocol: prepare_read fails while events are queued, so these are dispatched
// first. On success the caller must either read or cancel.
bool WaylandIdleMonitor::prepareRead(wl_display* display) {
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            thread_.fail("the Wayland display " + display_ + " went away");
            return false;
        }
    }
    return true;
}

bool WaylandIdleMonitor::exchange(wl_display* display) {
    // A flush that fails with EAGAIN means the socket is full and the rest goes later, so the
    // sleep also waits for POLLOUT.
    bool unsent = false;
    if (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display);
            thread_.fail("the Wayland display " + display_ + " went away");
            return false;
        }
        unsent = true;
    }
    const std::optional<short> ready =
        thread_.sleep(wl_display_get_fd(display), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)));
    // No readiness came back, so the prepared read is cancelled, as libwayland requires before the
    // next prepare.
    if (!ready) {
        wl_display_cancel_read(display);
        return false;
    }
    // Error and hangup go to read_events too, which then fails and reports the display gone. A
    // wake with only POLLOUT has nothing to read, so the read is cancelled.
    if ((*ready & (POLLIN | POLLERR | POLLHUP)) != 0) {
        if (wl_display_read_events(display) < 0) {
            thread_.fail("the Wayland display " + display_ + " went away");
            return false;
        }
    } else {
        wl_display_cancel_read(display);
    }
    // Dispatching runs the listeners, which may change the idle state and set shortResumed.
    if (wl_display_dispatch_pending(display) < 0) {
        thread_.fail("the Wayland display " + display_ + " went away");
        return false;
    }
    return true;
}

void WaylandIdleMonitor::run() {
    const DisplayPtr display(wl_display_connect(display_.c_str()));
    if (!display) {
        thread_.fail("the Wayland display " + display_ + " did not open");
        return;
    }
    wl_display* connection = display.get();
    // globals is the registry listener's data; registry, declared after it, is destroyed first, so
    // announcements never reach a dead object.
    IdleGlobals globals;
    const RegistryPtr registry(wl_display_get_registry(connection));
    if (!registry || wl_registry_add_listener(registry.get(), &registryListener, &globals) != 0) {
        thread_.fail("the Wayland display " + display_ + " did not list its globals");
        return;
    }
    if (!roundTrip(connection)) {
        return;
    }
    if (!globals.notifier) {
        thread_.fail("the compositor on " + display_ + " offers no ext_idle_notifier_v1");
        return;
    }
    if (!globals.seat) {
        thread_.fail("the compositor on " + display_ + " offers no seat");
        return;
    }
    // The listeners hold &session. standing, declared after it, is destroyed first, and quick
    // lives only inside listen, so no notification outlives session.
    Session session{this};
    const NotificationPtr standing(ext_idle_notifier_v1_get_idle_notification(
        globals.notifier.get(), static_cast<std::uint32_t>(standingTimeout_.count()), globals.seat.get()));
    ext_idle_notification_v1_add_listener(standing.get(), &Session::standing, &session);
    // Once this round trip is back the compositor counts for the standing notification.
    if (!roundTrip(connection)) {
        return;
    }
    // Ready only after the second round trip, so idleSeconds never answers before the compositor
    // counts for the standing notification.
    thread_.setReady();
    listen(connection, globals.notifier.get(), globals.seat.get(), session);
}

void WaylandIdleMonitor::listen(wl_display* display, ext_idle_notifier_v1* notifier, wl_seat* seat,
                                Session& session) {
    NotificationPtr quick; // the short notification, while someone waits
    while (!thread_.stopping()) {
        if (session.shortResumed) {
            quick.reset();
            session.shortResumed = false;
            shortIdled_ = false;
            updateArmed();
        }
        // Read once per pass and compared again after prepareRead, to catch waiters who came or
        // went in between.
        const bool wanted = thread_.wanted();
        if (wanted && !quick) {
            quick.reset(ext_idle_notifier_v1_get_idle_notification(notifier, shortTimeoutMs, seat));
            ext_idle_notification_v1_add_listener(quick.get(), &Session::quick, &session);
        } else if (!wanted && quick) {
            quick.reset(); // nobody waits: the next input need not be heard
            shortIdled_ = false;
            updateArmed();
        }
        if (!prepareRead(display)) {
            return;
        }
        // prepareRead may have dispatched a resume, or another thread changed the waiters.
        // Cancelling and looping fixes the short notification first, instead of sleeping with it
        // out of step.
        if (session.shortResumed || wanted != thread_.wanted()) {
            wl_display_cancel_read(display);
            continue; // a waiter was told, or came or went, while the events were read
        }
        if (!exchange(display)) {
            return;
        }
    }
}

} // namespace ostrel
