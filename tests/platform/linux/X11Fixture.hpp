#pragma once

#include "support/PrivateBus.hpp"

#include <memory>
#include <string>

#include <xcb/xcb.h>

namespace ostrel::test {

// An X server of the test's own (Xvfb) with a client connection to it, for the X11 back ends'
// tests: the back end under test opens its own connection by name(), the test drives the server
// through this one (fake input with XTEST). The server is stopped by its pid when this goes, or
// earlier by stopServer().
class X11Fixture {
public:
    // Throws std::runtime_error when Xvfb does not start or cannot be reached, or lacks XTEST.
    X11Fixture();
    ~X11Fixture();

    X11Fixture(const X11Fixture&) = delete;
    X11Fixture& operator=(const X11Fixture&) = delete;

    // The display name (":N") to hand to the back end.
    const std::string& name() const { return name_; }
    xcb_connection_t* connection() const { return connection_.get(); }
    xcb_window_t root() const { return root_; }

    // Presses and releases a key through XTEST, as the user would, and returns once the server has
    // handled both: the server's idle time starts again from zero.
    void pressKey();

    // Stops the server, as a display going away would; the client connection breaks.
    void stopServer();

private:
    struct Closer {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    std::unique_ptr<VirtualDisplay> display_;
    std::string name_;
    std::unique_ptr<xcb_connection_t, Closer> connection_;
    xcb_window_t root_ = XCB_NONE;
};

} // namespace ostrel::test
