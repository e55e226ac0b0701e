#pragma once

#include "platform/linux/x11/X11Connection.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace ostrel {

// A client window (a top-level window the window manager manages) as X11Workspace reads it and asks
// things of it: what it says about itself in its properties, and the requests a pager makes of it
// (iconify, de-iconify, activate, and the polite close of ICCCM's WM_DELETE_WINDOW).
//
// Threading: as X11Connection's; the workspace calls it on the connection's event thread. Each read
// is a round trip; the requests are only sent (sync the connection to wait for them).
class X11ClientWindow {
public:
    // What the window says about itself.
    struct Properties {
        std::string wmClass;
        std::string wmInstance;
        std::vector<std::string> statedIDs; // as WindowOwner has them
        bool iconified = false;
        bool normal = true;
        bool splash = false;
        bool skipTaskbar = false;
    };

    // connection: must outlive this.
    X11ClientWindow(const X11Connection& connection, xcb_window_t window);

    Properties read() const;

    // Asks the manager to iconify it (ICCCM's WM_CHANGE_STATE).
    void iconify() const;
    // Asks the manager to de-iconify it without giving it the focus where the manager allows.
    void deiconify() const;
    // Asks the manager to activate it as a pager does; current: the window active now.
    void activate(std::optional<xcb_window_t> current) const;
    // Sends WM_DELETE_WINDOW; false when the window does not take it (asking it would take killing
    // it), and nothing is sent.
    bool askToClose() const;

private:
    const X11Connection& connection_;
    const xcb_window_t window_;
};

} // namespace ostrel
