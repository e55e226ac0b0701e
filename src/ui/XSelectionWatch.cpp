/*
 * Tracks whether a manager selection (prefix plus screen number) has an owner, using Qt's own X
 * connection. The constructor finds the screen's root and interns the atom, then reads the current
 * owner once. When XFixes is present it asks for selection notices on the root and installs itself
 * as a native event filter. The filter turns notices for that one atom into ownerChanged signals.
 * atom_ is stored only after both the atom and the root are found, so onX11() stays false
 * otherwise. notifyEvent_ is set only alongside the filter's installation, and the destructor uses
 * it to remove the filter.
 */
#include "ui/XSelectionWatch.hpp"

#include "platform/Logs.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace ostrel::ui {

namespace {

// xcb hands replies over as malloc'd memory, so they are released with std::free. A null reply
// makes an empty pointer, whose deleter is never run.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> own(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

// The screen DISPLAY names, as xcb would take it; 0 when it names none.
int defaultScreen() {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // xcb_parse_display returns 0 when DISPLAY is unset or cannot be parsed, and then screen 0 is
    // used.
    if (xcb_parse_display(std::getenv("DISPLAY"), &host, &display, &screen) == 0) {
        return 0;
    }
    // On success the parser allocates the host name; only the screen number is wanted here.
    std::free(host);
    return screen;
}

// Walks the setup's screens in order. An index past the last one returns XCB_WINDOW_NONE rather
// than wrapping: with one screen, rootOf(c, 1) is NONE.
xcb_window_t rootOf(xcb_connection_t* connection, int screen) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == screen) {
            return it.data->root;
        }
    }
    return XCB_WINDOW_NONE;
}

} // namespace

XSelectionWatch::XSelectionWatch(const QByteArray& prefix, QObject* parent) : QObject(parent) {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return;
    }
    const int screen = defaultScreen();
    xcb_window_t root = rootOf(connection, screen);
    if (root == XCB_WINDOW_NONE) {
        // A DISPLAY naming a screen the server does not have falls back to screen 0's root.
        root = rootOf(connection, 0);
    }
    // The number appended is the screen actually watched. After the fallback, rootOf(screen) is
    // NONE and differs from root, so 0 is appended (prefix "_NET_WM_CM_S" gives "_NET_WM_CM_S0").
    // Otherwise the DISPLAY screen's number is appended.
    const QByteArray name = prefix + QByteArray::number(root == rootOf(connection, screen) ? screen : 0);
    // only_if_exists is 0, so the server makes the atom when it has none. A failed reply leaves
    // atom empty, and the watch stays off X11.
    const auto atom = own(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData()), nullptr));
    if (!atom || root == XCB_WINDOW_NONE) {
        return;
    }
    selection_ = name;
    atom_ = atom->atom;
    // One round trip for the owner as of now. A missing reply counts as unowned.
    const auto owner = own(xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom_), nullptr));
    owned_ = owner && owner->owner != XCB_WINDOW_NONE;

    // Qt asked for XFixes on this connection already (its clipboard uses it); asking again only
    // tells the server which version this client speaks.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (xfixes == nullptr || !xfixes->present) {
        desktopLog().info("no XFixes: %{public}s is read once and not followed", name.constData());
        return;
    }
    // The reply carries nothing that is used, so it is freed at once. Waiting for it makes the
    // version exchange finish before the select request below is sent.
    own(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
    // The code the filter compares against: XFixes numbers its events from first_event.
    notifyEvent_ = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    // Notices are asked for on the root window, for this atom only.
    xcb_xfixes_select_selection_input(connection, root, atom_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Sends the buffered requests now instead of at Qt's next flush.
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XSelectionWatch::~XSelectionWatch() {
    // notifyEvent_ is nonzero only when the filter was installed. The application object may
    // already be gone at teardown.
    if (notifyEvent_ != 0 && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool XSelectionWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks an event sent by another client; masking it lets such
    // copies match too.
    if ((event->response_type & 0x7f) != notifyEvent_) {
        return false;
    }
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != atom_) {
        return false;
    }
    // Only a SetSelectionOwner naming a real window counts as owned; a destroyed owner window or a
    // closed client means unowned. The signal fires only on a change, so repeated notices of the
    // same state emit nothing.
    const bool owned = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_WINDOW_NONE;
    if (owned != owned_) {
        owned_ = owned;
        Q_EMIT ownerChanged(owned);
    }
    return false; // others (Qt's clipboard) may follow other selections through the same notices
}

} // namespace ostrel::ui
