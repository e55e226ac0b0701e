/*
 * Reads and changes one client window through its X properties and client messages. read() gathers
 * the class, the app ids the window states, iconic state, taskbar skipping and window type afresh
 * on each call; iconify(), deiconify() and activate() ask the window manager through messages to
 * the root. askToClose() sends WM_DELETE_WINDOW to the window itself, and only when the window
 * lists that protocol.
 */
#include "platform/linux/x11/X11ClientWindow.hpp"

#include "platform/linux/AppIdentity.hpp"

#include <algorithm>
#include <cstring>
#include <xcb/xcb_ewmh.h>

namespace ostrel {

namespace {

constexpr std::uint32_t iconicState = 3; // ICCCM WM_STATE / WM_CHANGE_STATE

// Reads a format-32 property as atoms; absence or any other format gives empty, and the copy is
// skipped when there is not a whole atom.
std::vector<xcb_atom_t> atomList(const std::optional<X11Connection::Property>& property) {
    std::vector<xcb_atom_t> list;
    if (!property || property->format != 32) {
        return list;
    }
    list.resize(property->bytes.size() / 4);
    if (list.empty()) {
        return list;
    }
    std::memcpy(list.data(), property->bytes.data(), list.size() * 4);
    return list;
}

} // namespace

X11ClientWindow::X11ClientWindow(const X11Connection& connection, xcb_window_t window)
    : connection_(connection), window_(window) {}

X11ClientWindow::Properties X11ClientWindow::read() const {
    xcb_ewmh_connection_t& ewmh = connection_.ewmh();
    Properties read;
    if (const auto wmClass = connection_.property(window_, XCB_ATOM_WM_CLASS, 4096)) {
        // "instance\0class\0"
        const std::string text(wmClass->bytes.begin(), wmClass->bytes.end());
        const auto end = text.find('\0');
        read.wmInstance = text.substr(0, end);
        // Without a NUL the whole text is the instance and wmClass keeps its default.
        if (end != std::string::npos) {
            const std::string rest = text.substr(end + 1);
            read.wmClass = rest.substr(0, rest.find('\0'));
        }
    }
    // The app the window says it is, as toolkits state it: GTK's application id, KDE's desktop
    // file, and the app of the startup id its launcher gave it.
    const auto text = [&](const char* name) -> std::optional<std::string> {
        const auto value = connection_.property(window_, connection_.atom(name), 4096);
        if (!value || value->format != 8) {
            return std::nullopt;
        }
        std::string read(value->bytes.begin(), value->bytes.end());
        // find gives npos when there is no NUL, and min then keeps the whole text; otherwise the
        // text is cut at the first NUL.
        read.resize(std::min(read.size(), read.find('\0')));
        return read.empty() ? std::nullopt : std::optional(read);
    };
    // statedIDs order: GTK's id, then KDE's, then the startup id's app; absent or empty ones are
    // skipped.
    for (const char* name : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
        if (auto id = text(name)) {
            read.statedIDs.push_back(std::move(*id));
        }
    }
    if (const auto startup = text("_NET_STARTUP_ID")) {
        if (auto id = AppIdentity::startupApplication(*startup)) {
            read.statedIDs.push_back(std::move(*id));
        }
    }
    const auto wmState = connection_.property(window_, connection_.atom("WM_STATE"), 8);
    const std::vector<xcb_atom_t> netState =
        atomList(connection_.property(window_, ewmh._NET_WM_STATE, 4096));
    // When WM_STATE is readable its first value alone decides iconified, even if _NET_WM_STATE
    // says hidden.
    if (wmState && wmState->format == 32 && wmState->bytes.size() >= 4) {
        std::uint32_t state = 0;
        std::memcpy(&state, wmState->bytes.data(), 4);
        read.iconified = state == iconicState;
    } else {
        // A manager that keeps no WM_STATE may still say so the EWMH way.
        read.iconified = std::ranges::find(netState, ewmh._NET_WM_STATE_HIDDEN) != netState.end();
    }
    read.skipTaskbar = std::ranges::find(netState, ewmh._NET_WM_STATE_SKIP_TASKBAR) != netState.end();
    const std::vector<xcb_atom_t> types =
        atomList(connection_.property(window_, ewmh._NET_WM_WINDOW_TYPE, 4096));
    // Only the first listed type counts; a window with no type is taken as normal, and never as a
    // splash.
    read.normal = types.empty() || types.front() == ewmh._NET_WM_WINDOW_TYPE_NORMAL;
    read.splash = !types.empty() && types.front() == ewmh._NET_WM_WINDOW_TYPE_SPLASH;
    return read;
}

void X11ClientWindow::iconify() const {
    const std::uint32_t data[5] = {iconicState, 0, 0, 0, 0};
    connection_.sendRootMessage(window_, connection_.atom("WM_CHANGE_STATE"), data);
}

void X11ClientWindow::deiconify() const {
    xcb_ewmh_connection_t& ewmh = connection_.ewmh();
    // Taking _NET_WM_STATE_HIDDEN away de-iconifies without the focus under managers that allow
    // it; the map is ICCCM's way for the rest (a manager that already de-iconified ignores it).
    const std::uint32_t data[5] = {XCB_EWMH_WM_STATE_REMOVE, ewmh._NET_WM_STATE_HIDDEN, 0, 2, 0};
    // The fourth value 2 is EWMH's source indication for a pager or direct user action.
    connection_.sendRootMessage(window_, ewmh._NET_WM_STATE, data);
    xcb_map_window(connection_.connection(), window_);
}

void X11ClientWindow::activate(std::optional<xcb_window_t> current) const {
    // Source indication 2 with no timestamp; the third value is the window the requester says is
    // active now, or none when unknown.
    const std::uint32_t data[5] = {2, XCB_CURRENT_TIME, current.value_or(XCB_WINDOW_NONE), 0, 0};
    connection_.sendRootMessage(window_, connection_.ewmh()._NET_ACTIVE_WINDOW, data);
}

// A window that does not list WM_DELETE_WINDOW in WM_PROTOCOLS is sent nothing, and false tells
// the caller so.
bool X11ClientWindow::askToClose() const {
    const xcb_atom_t protocols = connection_.atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = connection_.atom("WM_DELETE_WINDOW");
    const std::vector<xcb_atom_t> taken = atomList(connection_.property(window_, protocols, 4096));
    if (std::ranges::find(taken, deleteWindow) == taken.end()) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window_;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the window itself with no propagation and an empty event mask, which in X delivers
    // it to the window's creating client.
    xcb_send_event(connection_.connection(), 0, window_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    return true;
}

} // namespace ostrel
