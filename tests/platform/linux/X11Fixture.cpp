/*
 * Starts a virtual display, connects to it with xcb, requires XTEST and finds the root window of
 * the screen that xcb_connect chose. pressKey injects a key through XTEST and waits for the server
 * to handle it; stopServer drops the display while the client connection stays open but broken.
 */
#include "platform/linux/X11Fixture.hpp"

#include <cstdlib>
#include <stdexcept>

#include <xcb/xtest.h>

namespace ostrel::test {

X11Fixture::X11Fixture() : display_(std::make_unique<VirtualDisplay>()), name_(display_->name()) {
    int screenNumber = 0;
    connection_.reset(xcb_connect(name_.c_str(), &screenNumber));
    if (xcb_connection_has_error(connection_.get()) != 0) {
        throw std::runtime_error("couldn't connect to the virtual display " + name_);
    }
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_.get(), &xcb_test_id);
    if (xtest == nullptr || xtest->present == 0) {
        throw std::runtime_error("the virtual display has no XTEST");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_.get()));
    // xcb_connect sets the screen named in the display, e.g. ":5.1" gives 1 and one step; running
    // out of screens first leaves rem at 0.
    for (; screenNumber > 0 && screens.rem > 0; --screenNumber) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        throw std::runtime_error("the virtual display has no screen");
    }
    root_ = screens.data->root;
}

// The client connection is closed first, then the display stops.
X11Fixture::~X11Fixture() {
    connection_.reset();
    display_.reset();
}

void X11Fixture::pressKey() {
    xcb_connection_t* connection = connection_.get();
    // min_keycode is the lowest keycode the server accepts, so it exists on any server.
    const xcb_keycode_t key = xcb_get_setup(connection)->min_keycode;
    xcb_test_fake_input(connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, root_, 0, 0, 0);
    // A round trip: the server answers only after it has handled the requests sent before.
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), &error));
    // The press counts as failed when the reply carried an error or the connection broke.
    const bool failed = error != nullptr || xcb_connection_has_error(connection) != 0;
    std::free(error);
    if (failed) {
        throw std::runtime_error("the virtual display did not take the key press");
    }
}

void X11Fixture::stopServer() { display_.reset(); }

} // namespace ostrel::test
