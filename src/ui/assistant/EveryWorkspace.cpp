/*
 * Keeps a window on every desktop and out of the task bar and pager by setting three EWMH states
 * and the all-desktops number over Qt's X connection. Before the window is mapped it writes the
 * window's properties directly. After mapping it sends requests through askWindowManager to the
 * root window instead. Off X11 it returns at once.
 */
#include "ui/assistant/EveryWorkspace.hpp"

#include "ui/WindowManagerRequest.hpp"
#include "ui/XAtom.hpp"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace ostrel::ui::EveryWorkspace {

namespace {

// The _NET_WM_DESKTOP value that stands for every desktop.
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
constexpr std::uint32_t add = 1;    // _NET_WM_STATE_ADD
constexpr std::uint32_t source = 1; // an application's request

} // namespace

void pin(QWidget& window) {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return;
    }
    // winId() makes the native window when there is none yet, so the properties below have a
    // window to go on.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    const std::array<xcb_atom_t, 3> states{internAtom(connection, "_NET_WM_STATE_STICKY"),
                                           internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                           internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (!window.isVisible()) {
        // Read by the manager when the window is mapped; Qt keeps states it did not set itself.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    } else {
        // The first screen's root.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // An EWMH state request carries at most two states, so the three go in two requests: the
        // first pairs sticky with skip-taskbar, the second pairs skip-pager with NONE.
        askWindowManager(connection, root, id, state, {add, states[0], states[1], source, 0});
        askWindowManager(connection, root, id, state, {add, states[2], XCB_ATOM_NONE, source, 0});
        // Data is the desktop number, then the source.
        askWindowManager(connection, root, id, desktop, {allDesktops, source, 0, 0, 0});
    }
    xcb_flush(connection);
}

} // namespace ostrel::ui::EveryWorkspace
