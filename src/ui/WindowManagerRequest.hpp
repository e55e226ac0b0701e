#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>

namespace ostrel::ui {

// Asks the X window manager for something about window (a _NET_WM_STATE change, a restack, a
// desktop): a 32-bit client message of type with data, sent to the root with the redirect masks
// a manager selects there, so the manager and not the window receives it. Not flushed.
void askWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                      const std::array<std::uint32_t, 5>& data);

} // namespace ostrel::ui
