#include "platform/linux/wayland/WaylandIdleMonitor.hpp"

#include "ext-idle-notify-v1-client-protocol.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <array>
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

void synced(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

const wl_callback_listener syncListener{synced};

// The first seat and the idle notifier, as the registry announces them.
struct IdleGlobals {
    SeatPtr seat;
    NotifierPtr notifier;
};

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& globals = *static_cast<IdleGlobals*>(data);
    if (!globals.seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        globals.seat.reset(static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1)));
    } else if (!globals.notifier && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        globals.notifier.reset(
            static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1)));
    }
}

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
    : display_(std::move(display)), timeoutMs_(timeoutMs), standingTimeout_(standingTimeout),
      wakeUp_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeUp_.get() < 0) {
        fail("no eventfd for the idle monitor: " + std::string(std::strerror(errno)));
        return;
    }
    thread_ = std::thread([this] { run(); });
}

WaylandIdleMonitor::~WaylandIdleMonitor() {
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

Subscription WaylandIdleMonitor::watch(Executor& executor, std::function<void()> callback) {
    if (broken()) {
        return InputWaiters::now(executor, std::move(callback));
    }
    Subscription subscription = waiters_.add(executor, std::move(callback));
    wake();
    bool failed = false;
    {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs_),
                          [this] { return idledAt_ || shortIdled_ || !failure_.empty() || stopping_; });
        failed = !failure_.empty();
    }
    if (failed) {
        waiters_.fire(); // it broke as the waiter came: nobody else will tell it
    }
    return subscription;
}

std::optional<double> WaylandIdleMonitor::idleSeconds() const {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs_),
                      [this] { return ready_ || !failure_.empty() || stopping_; });
    if (!ready_ || !failure_.empty()) {
        return std::nullopt;
    }
    if (!idledAt_) {
        return 0.0;
    }
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - *idledAt_;
    return std::chrono::duration<double>(standingTimeout_).count() + since.count();
}

bool WaylandIdleMonitor::broken() const {
    std::lock_guard guard(lock_);
    return !failure_.empty();
}

std::string WaylandIdleMonitor::failure() const {
    std::lock_guard guard(lock_);
    return failure_;
}

void WaylandIdleMonitor::fail(std::string reason) {
    {
        std::lock_guard guard(lock_);
        failure_ = std::move(reason);
        idledAt_.reset();
        shortIdled_ = false;
    }
    changed_.notify_all();
    waiters_.fire();
}

void WaylandIdleMonitor::wake() {
    if (wakeUp_.get() >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeUp_.get(), &one, sizeof one);
    }
}

void WaylandIdleMonitor::standingIdled(bool idled) {
    {
        std::lock_guard guard(lock_);
        if (idled) {
            idledAt_ = std::chrono::steady_clock::now();
        } else {
            idledAt_.reset();
        }
    }
    changed_.notify_all();
    if (!idled) {
        waiters_.fire();
    }
}

void WaylandIdleMonitor::shortIdled(bool idled) {
    {
        std::lock_guard guard(lock_);
        shortIdled_ = idled;
    }
    changed_.notify_all();
    if (!idled) {
        waiters_.fire();
    }
}

bool WaylandIdleMonitor::roundTrip(wl_display* display) {
    bool done = false;
    const CallbackPtr callback(wl_display_sync(display));
    if (!callback || wl_callback_add_listener(callback.get(), &syncListener, &done) != 0) {
        fail("the Wayland display " + display_ + " did not answer");
        return false;
    }
    const int fd = wl_display_get_fd(display);
    while (!done) {
        {
            std::lock_guard guard(lock_);
            if (stopping_) {
                return false;
            }
        }
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                fail("the Wayland display " + display_ + " went away");
                return false;
            }
        }
        bool unsent = false;
        if (wl_display_flush(display) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(display);
                fail("the Wayland display " + display_ + " went away");
                return false;
            }
            unsent = true;
        }
        std::array<pollfd, 2> ready{{{fd, static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0}, {wakeUp_.get(), POLLIN, 0}}};
        if (::poll(ready.data(), ready.size(), -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            fail("the idle monitor could not wait: " + std::string(std::strerror(errno)));
            return false;
        }
        if ((ready[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            if (wl_display_read_events(display) < 0) {
                fail("the Wayland display " + display_ + " went away");
                return false;
            }
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) {
            fail("the Wayland display " + display_ + " went away");
            return false;
        }
        if ((ready[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeUp_.get(), &count, sizeof count);
        }
    }
    return true;
}

void WaylandIdleMonitor::run() {
    // Named as the application's other threads are, for the wake-up counts in /proc.
    ::pthread_setname_np(::pthread_self(), "Ostrel.input");
    const DisplayPtr display(wl_display_connect(display_.c_str()));
    if (!display) {
        fail("the Wayland display " + display_ + " did not open");
        return;
    }
    wl_display* connection = display.get();
    IdleGlobals globals;
    const RegistryPtr registry(wl_display_get_registry(connection));
    if (!registry || wl_registry_add_listener(registry.get(), &registryListener, &globals) != 0) {
        fail("the Wayland display " + display_ + " did not list its globals");
        return;
    }
    if (!roundTrip(connection)) {
        return;
    }
    if (!globals.notifier) {
        fail("the compositor on " + display_ + " offers no ext_idle_notifier_v1");
        return;
    }
    if (!globals.seat) {
        fail("the compositor on " + display_ + " offers no seat");
        return;
    }
    Session session{this};
    const NotificationPtr standing(ext_idle_notifier_v1_get_idle_notification(
        globals.notifier.get(), static_cast<std::uint32_t>(standingTimeout_.count()), globals.seat.get()));
    ext_idle_notification_v1_add_listener(standing.get(), &Session::standing, &session);
    // Once this round trip is back the compositor counts for the standing notification.
    if (!roundTrip(connection)) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        ready_ = true;
    }
    changed_.notify_all();

    NotificationPtr quick; // the short notification, while someone waits
    const int fd = wl_display_get_fd(connection);
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (stopping_) {
                break;
            }
        }
        if (session.shortResumed) {
            quick.reset();
            session.shortResumed = false;
            std::lock_guard guard(lock_);
            shortIdled_ = false;
        }
        const bool wanted = !waiters_.empty();
        if (wanted && !quick) {
            quick.reset(ext_idle_notifier_v1_get_idle_notification(globals.notifier.get(), shortTimeoutMs,
                                                                   globals.seat.get()));
            ext_idle_notification_v1_add_listener(quick.get(), &Session::quick, &session);
        } else if (!wanted && quick) {
            quick.reset(); // nobody waits: the next input need not be heard
            std::lock_guard guard(lock_);
            shortIdled_ = false;
        }
        while (wl_display_prepare_read(connection) != 0) {
            if (wl_display_dispatch_pending(connection) < 0) {
                fail("the Wayland display " + display_ + " went away");
                return;
            }
        }
        if (session.shortResumed || (wanted != !waiters_.empty())) {
            wl_display_cancel_read(connection);
            continue; // a waiter was told, or came or went, while the events were read
        }
        bool unsent = false;
        if (wl_display_flush(connection) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(connection);
                fail("the Wayland display " + display_ + " went away");
                return;
            }
            unsent = true;
        }
        std::array<pollfd, 2> ready{{{fd, static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0}, {wakeUp_.get(), POLLIN, 0}}};
        if (::poll(ready.data(), ready.size(), -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(connection);
            fail("the idle monitor could not wait: " + std::string(std::strerror(errno)));
            return;
        }
        if ((ready[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            if (wl_display_read_events(connection) < 0) {
                fail("the Wayland display " + display_ + " went away");
                return;
            }
        } else {
            wl_display_cancel_read(connection);
        }
        if (wl_display_dispatch_pending(connection) < 0) {
            fail("the Wayland display " + display_ + " went away");
            return;
        }
        if ((ready[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeUp_.get(), &count, sizeof count);
        }
    }
}

} // namespace ostrel
