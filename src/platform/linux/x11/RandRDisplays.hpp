#pragma once

#include "platform/Displays.hpp"
#include "platform/linux/x11/X11Connection.hpp"

namespace ostrel {

// The screens of an X11 session, as RandR 1.5 lists its monitors: each active monitor (one the
// user defined, or one per lit output) becomes a Screen, the primary first and the others in the
// server's order. A monitor's id is its first output's XID (a monitor without outputs gives its
// name atom); its uuid and name come from that output's EDID (no EDID: no uuid and the monitor's
// own name); an output named eDP, LVDS or DSI is the built-in panel. Frames are turned into the
// bottom-left space of the main screen (y' = H - (y + h), H the main monitor's height); the
// visible frame is the monitor within the window manager's _NET_WORKAREA of the current desktop.
//
// Every read asks the server again: nothing is cached, so a read right after a notice sees the
// new arrangement. It never changes the arrangement and needs no window manager (without one the
// visible frame is the whole monitor). Notices come from RandR's screen, output, CRTC and output
// property events and from changes of the root's _NET_WORKAREA and _NET_CURRENT_DESKTOP.
//
// Threading: every member may be called from any thread (reads are plain xcb round trips);
// notices reach each subscriber on its executor. The connection outlives this object.
class RandRDisplays final : public Displays {
public:
    explicit RandRDisplays(X11Connection& connection);
    ~RandRDisplays() override;

    RandRDisplays(const RandRDisplays&) = delete;
    RandRDisplays& operator=(const RandRDisplays&) = delete;

    // The connection's availability, and further "no RandR 1.5" when the server lacks it.
    Availability availability() const override;
    // Empty when not available or when the server does not answer.
    std::vector<Screen> screens() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;

private:
    void handle(const xcb_generic_event_t& event);

    X11Connection& x_;
    xcb_atom_t workArea_ = XCB_ATOM_NONE;
    xcb_atom_t currentDesktop_ = XCB_ATOM_NONE;
    Subscribers<ScreensChanged> notices_;
    X11Listener listener_; // last: it goes first, before what its handler uses
};

} // namespace ostrel
