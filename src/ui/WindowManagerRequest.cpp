/*
 * Builds a 32-bit client message from the given type and data and sends it to the root window with
 * the substructure masks, leaving the flush to the caller.
 */
#include "ui/WindowManagerRequest.hpp"

#include <algorithm>

namespace ostrel::ui {

void askWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                      const std::array<std::uint32_t, 5>& data) {
    // Zero-initialised, so the sequence and padding fields go out as zero.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

} // namespace ostrel::ui
