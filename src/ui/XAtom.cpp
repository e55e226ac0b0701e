/*
 * Interns an X atom by name, blocking until the server replies.
 */
#include "ui/XAtom.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ostrel::ui {

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    // Passing 0 for only_if_exists lets the server create the atom; the reply is released with
    // free.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
                              nullptr),
        &std::free);
    // When no reply arrives, XCB_ATOM_NONE is returned.
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace ostrel::ui
