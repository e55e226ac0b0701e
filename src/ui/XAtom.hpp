#pragma once

#include <xcb/xcb.h>

#include <string_view>

namespace ostrel::ui {

// The atom of that name on the application's own X connection, interned (made when the server has
// none yet); XCB_ATOM_NONE when the server does not answer. A round trip: callers intern once.
xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name);

} // namespace ostrel::ui
