#pragma once

#include "platform/Settings.hpp"
#include "platform/WindowAccessibility.hpp"
#include "platform/linux/xdg/RecentDocuments.hpp"
#include "platform/linux/x11/X11Connection.hpp"

#include <xcb/xcb.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ostrel {

// Other applications' windows on an X11 desktop, read from the properties an EWMH window manager
// and the apps themselves keep: the client list for an app's windows (by _NET_WM_PID, else the
// X-Resource pid), _NET_WM_NAME / WM_NAME for titles, _NET_WM_WINDOW_TYPE, WM_TRANSIENT_FOR and the
// modal state for the subrole, _NET_WM_STATE_HIDDEN for minimised, and the client's place on the
// root plus _NET_FRAME_EXTENTS for the frame, so frames are the outer (decorated) ones, top-left,
// in pixels. A frame is taken once the manager settled it: while the manager's own frame window
// does not hold the client (openbox animating a minimise or a restore), a read waits a moment
// (RestoreLimits::settle) and no move or resize is noticed. An element's id is the client
// window's XID.
//
// X11 has no permission of its own for this: trust is our own consent setting ("windowConsent"),
// which requestTrust() grants at once (the notice follows), and only while an EWMH manager is
// reachable. Moves and resizes are asked of the window manager (_NET_MOVERESIZE_WINDOW as a pager
// would, after clearing maximised and full-screen states and waiting a moment (RestoreLimits) for
// the manager to restore the window), which may settle the window elsewhere; they return once the
// request was sent. Nothing is cached but the last active window of each
// process (for focusedWindow()), and the messaging timeout is irrelevant: every read goes to the X
// server, never to the app. X11 has no attribute for the document a window shows: it comes from
// RecentDocuments, given the window's WM_CLASS, the app ids it states, its process's executable and
// its title; without one, documents are never known.
//
// Without an X display, in a Wayland session or without an EWMH manager the role is not available
// and says why. Once the connection broke every call fails at once and trust is lost (notified).
//
// Threading: every member may be called from any thread; reads block on one X round trip each.
// Observers follow the connection's event thread and hand their notices to the executor given.
class X11WindowAccessibility final : public WindowAccessibility {
public:
    // How long a move or resize of a maximised or full-screen window waits for the manager to
    // restore it first, and after that for the restored frame's extents, which a resize is worked
    // out with and the manager may publish a moment after the state; and how long a frame read
    // waits for a window the manager moves of its own accord to settle (openbox's minimise and
    // restore take 0.15 s). Past them it goes on with what the window has then.
    struct RestoreLimits {
        std::chrono::milliseconds restore{1000};
        std::chrono::milliseconds extents{200};
        std::chrono::milliseconds settle{1000};
    };

    // All must outlive this; documents may be null.
    X11WindowAccessibility(X11Connection& x11, Settings& settings, const RecentDocuments* documents = nullptr);
    X11WindowAccessibility(X11Connection& x11, Settings& settings, RestoreLimits limits,
                           const RecentDocuments* documents = nullptr);
    ~X11WindowAccessibility() override;

    X11WindowAccessibility(const X11WindowAccessibility&) = delete;
    X11WindowAccessibility& operator=(const X11WindowAccessibility&) = delete;

    Availability availability() const override;
    bool isTrusted() const override;
    Subscription subscribeTrust(Executor& executor, TrustCallback callback) override;
    // Grants the consent: stored, and a trust notice when it was not already given. When it
    // cannot be stored nothing changes (logged).
    void requestTrust() override;
    void setMessagingTimeout(double seconds) override;

    // nullptr without trust or when no process runs under pid.
    std::unique_ptr<AccessibilityObserver> observe(int pid, Executor& executor,
                                                   AccessibilityObserver::Callback callback) override;

    std::optional<std::vector<WindowElement>> windows(int pid) const override;
    // The process's window that was active last, else its top one.
    std::optional<WindowElement> focusedWindow(int pid) const override;
    // accessibility::standardWindow for a normal (or untyped) window that is neither transient
    // for another nor modal; "AXDialog" for dialogs, transient and modal windows,
    // "AXFloatingWindow" for utility windows, toolbars and menus, "AXUnknown" for the rest.
    std::optional<std::string> subrole(WindowElement element) const override;
    std::optional<std::string> title(WindowElement element) const override;
    // What RecentDocuments tells of the window; nothing without it.
    std::optional<std::string> document(WindowElement element) const override;
    std::optional<Rect> frame(WindowElement element) const override;
    std::optional<bool> minimized(WindowElement element) const override;
    bool setSize(WindowElement window, double width, double height) override;
    bool setPosition(WindowElement window, double x, double y) override;
    // One _NET_MOVERESIZE_WINDOW with both halves, the client's size worked out from the frame
    // extents of the restored window.
    bool setFrame(WindowElement window, Rect frame) override;
    // _NET_CLOSE_WINDOW, as a pager asks, for a window that takes WM_DELETE_WINDOW (which the
    // manager then sends it); false for one that does not, which the manager would kill.
    bool closeWindow(WindowElement window) override;

private:
    class Observer;
    struct TrustNotice {};

    // Whether element is a live client window of element.pid, on a working connection.
    bool owns(const WindowElement& element) const;
    void noteActive();
    bool clearMaximized(xcb_window_t window) const;
    // One _NET_MOVERESIZE_WINDOW with the halves given (x and y, width and height of the frame).
    bool moveResize(WindowElement window, std::optional<std::pair<double, double>> place,
                    std::optional<std::pair<double, double>> size);

    X11Connection& x11_;
    Settings& settings_;
    const RestoreLimits limits_;
    const RecentDocuments* const documents_;

    mutable std::mutex lock_;
    std::map<int, xcb_window_t> lastActive_; // by pid

    bool managed_ = false; // the event thread's: whether a manager ran at the last event

    std::mutex consentLock_;
    Subscribers<TrustNotice> trustNotices_;
    X11Listener listener_; // last: gone before the rest
};

} // namespace ostrel
