#pragma once

#include "platform/AppInfo.hpp"
#include "platform/Availability.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ostrel {

class X11Connection;

// An xcb reply, which the caller frees with free().
template <typename Reply>
struct FreeReply {
    void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

// Keeps an event handler of an X11Connection registered; destroying or resetting it unregisters
// the handler, and once that returned the handler does not run again (it may be running on the
// event thread while another thread resets: reset waits for it).
class X11Listener {
public:
    X11Listener() = default;
    X11Listener(X11Listener&& other) noexcept;
    X11Listener& operator=(X11Listener&& other) noexcept;
    ~X11Listener();

    void reset();
    explicit operator bool() const { return connection_ != nullptr; }

private:
    friend class X11Connection;
    X11Listener(X11Connection* connection, std::uint64_t id) : connection_(connection), id_(id) {}

    X11Connection* connection_ = nullptr;
    std::uint64_t id_ = 0;
};

// The one connection to the X server that the desktop back ends share (apps, windows, displays):
// xcb with the EWMH, ICCCM, RandR and X-Resource helpers, and a thread of its own that reads the
// server's events and hands each to the registered handlers, in the order they came.
//
// It is usable when the display can be reached; the back ends that need a window manager ask
// windowManager() (an EWMH one: _NET_SUPPORTING_WM_CHECK on the root names a window that names
// itself), which follows a manager that starts, stops or is replaced. Once the connection breaks
// (the server went), every read answers nothing and every request fails at once; nothing
// reconnects (the desktop session is over when its X server is).
//
// It does not decide whether X11 is the session's display system: displayFrom() does, from the
// environment, so that a Wayland session is never watched through XWayland (which sees only X
// clients).
//
// Threading: every member may be called from any thread; xcb itself is thread-safe. Handlers and
// posted tasks run on the event thread, one at a time, and may call any member (a listener reset
// on the event thread does not wait). Every listener goes before the connection does.
class X11Connection {
public:
    using EventHandler = std::function<void(const xcb_generic_event_t& event)>;
    using Task = std::function<void()>;

    // The display to use: DISPLAY, unless the session is Wayland (WAYLAND_DISPLAY set or
    // XDG_SESSION_TYPE=wayland); else the reason there is none.
    struct Display {
        std::optional<std::string> name;
        std::string reason;
    };
    static Display displayFrom(const AppInfo::Environment& environment);
    // Whether the environment is a Wayland session (WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland).
    static bool waylandSession(const AppInfo::Environment& environment);

    // Connects to the display (":0") and starts the event thread. Never throws: a display that
    // cannot be reached gives a connection whose availability() says why.
    explicit X11Connection(const std::string& display);
    // No display at all (a Wayland session, or none): every role built on it says reason.
    static std::unique_ptr<X11Connection> unavailable(std::string reason);
    ~X11Connection();

    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Reachable ("via X11 :0") or why not: no display, the server refused, the connection broke.
    Availability availability() const;
    // The EWMH window manager's name (its _NET_WM_NAME, else "an EWMH window manager"); absent
    // without one.
    std::optional<std::string> windowManager() const;
    // availability(), and further "no EWMH window manager" without one: what apps and windows
    // need.
    Availability managedAvailability() const;
    bool broken() const;

    // Null when never connected; the back ends issue their requests on it (xcb is thread-safe).
    // Check broken() or the replies: a broken connection answers every request with nothing.
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    // The EWMH atoms and helpers; valid while connection() is not null.
    xcb_ewmh_connection_t& ewmh() const { return *ewmh_; }
    // The atom of that name, interned once and remembered; XCB_ATOM_NONE when it cannot be had.
    xcb_atom_t atom(std::string_view name) const;
    // RandR's first event number, 0 when the server lacks RandR 1.5.
    std::uint8_t randrFirstEvent() const { return randrFirstEvent_; }
    bool hasResourceExtension() const { return hasRes_; }

    // Handlers get every event the server sends, on the event thread. lost runs once, on the
    // event thread, when the connection breaks.
    X11Listener listen(EventHandler handler, Task lost = {});
    // Adds mask to the events selected on window (the connection keeps the union of what every
    // back end asked for, so one back end never drops another's). False when the request failed
    // (the window is gone).
    bool selectInput(xcb_window_t window, std::uint32_t mask);

    // Runs task on the event thread later (post) or now, waiting for it (run; runs it directly
    // when called on the event thread). Tasks posted after the end are dropped.
    void post(Task task);
    void run(const Task& task);
    bool isCurrent() const;

    // ---- Reads the back ends share; each answers nothing on failure ----

    // _NET_CLIENT_LIST_STACKING, bottom to top (else _NET_CLIENT_LIST): the managed windows.
    std::vector<xcb_window_t> clientList() const;
    // _NET_ACTIVE_WINDOW; absent when none or XCB_WINDOW_NONE.
    std::optional<xcb_window_t> activeWindow() const;
    // The process of a client window: _NET_WM_PID, else the X-Resource extension's client pid.
    std::optional<int> windowPid(xcb_window_t window) const;
    // A property as raw bytes with its type and format; absent when unset or on failure.
    struct Property {
        xcb_atom_t type = XCB_ATOM_NONE;
        std::uint8_t format = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<Property> property(xcb_window_t window, xcb_atom_t name, std::uint32_t maxBytes = 1u << 20) const;
    // Sends a client message to the root as a pager would (substructure redirect and notify).
    bool sendRootMessage(xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5]) const;
    // Flushes and waits until the server handled everything sent so far; false when broken.
    bool sync() const;

private:
    friend class X11Listener;
    struct Handler {
        EventHandler event;
        Task lost;
    };

    X11Connection() = default;
    void connect(const std::string& display);
    void loop();
    void dispatch(const xcb_generic_event_t& event);
    void markBroken();
    void readWindowManager();
    void remove(std::uint64_t id);
    void wake() const;
    // Held across a round trip: when it was made on another thread, xcb may have read events
    // while waiting for the reply, and those wait in its queue where the event thread's poll()
    // does not look; waking it hands them on.
    struct ReplyWake {
        const X11Connection& connection;
        ~ReplyWake();
    };

    std::string display_;
    std::string reason_;
    xcb_connection_t* connection_ = nullptr;
    std::unique_ptr<xcb_ewmh_connection_t> ewmh_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::uint8_t randrFirstEvent_ = 0;
    bool hasRes_ = false;
    int wakeFd_ = -1;

    mutable std::mutex lock_;
    std::condition_variable handlersIdle_;
    std::map<std::uint64_t, Handler> handlers_;
    std::uint64_t nextId_ = 1;
    std::uint64_t dispatching_ = 0; // the handler running now, 0 for none
    std::deque<Task> tasks_;
    bool stopping_ = false;
    bool broken_ = false;
    std::optional<std::string> windowManager_;
    std::unordered_map<xcb_window_t, std::uint32_t> selected_;
    mutable std::unordered_map<std::string, xcb_atom_t> atoms_;
    xcb_window_t wmCheck_ = XCB_WINDOW_NONE;
    std::thread thread_;
    std::thread::id threadId_;
};

} // namespace ostrel
