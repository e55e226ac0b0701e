/*
 * Keeps a window above all others on X11 by waiting, before a re-show, for the window manager to
 * drop its WM_STATE, then mapping it and sending _NET_WM_STATE and _NET_RESTACK_WINDOW client
 * messages on Qt's own xcb connection. show() either maps at once through showNow() or sets
 * waiting_ and starts a one-shot timer. The native event filter watches PropertyNotify events: a
 * WM_STATE change on the window queues a check that calls showNow() once the manager lets go, and
 * while up_, a change to the root's stacking list queues checkStacking(). Off X11 root_ stays 0,
 * no filter is installed, and showNow() calls the compositor hook instead.
 */
#include "ui/banner/KeepAbove.hpp"

#include "ui/WindowManagerRequest.hpp"
#include "ui/XAtom.hpp"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace ostrel::ui {

namespace {

constexpr std::uint32_t stateAdd = 1;      // _NET_WM_STATE_ADD
constexpr std::uint32_t fromApp = 1;       // source indication: an application's request
constexpr std::uint32_t fromPager = 2;     // source indication: a pager's, which managers obey
constexpr std::uint32_t stackAbove = 0;    // the Above stack mode of a restack request
constexpr std::uint32_t maxWindows = 4096; // longer stacking lists are read this far

// Null when there is no QGuiApplication or the platform is not xcb; every X11 path checks for this
// and then does nothing.
xcb_connection_t* qtConnection() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

KeepAbove::KeepAbove(QWidget& window, Compositor compositor)
    : window_(window), compositor_(std::move(compositor)) {
    withdrawn_.setSingleShot(true);
    // A manager that has not let go of the window by then never will: it is shown all the same.
    connect(&withdrawn_, &QTimer::timeout, this, [this] {
        if (waiting_) {
            showNow();
        }
    });
    xcb_connection_t* connection = qtConnection();
    // Returning here leaves root_ at 0, which every other method takes to mean "not X11".
    if (connection == nullptr) {
        return;
    }
    // The first screen's root: the client messages go to it, and its stacking list is read.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    wmState_ = internAtom(connection, "WM_STATE");
    state_ = internAtom(connection, "_NET_WM_STATE");
    above_ = internAtom(connection, "_NET_WM_STATE_ABOVE");
    restack_ = internAtom(connection, "_NET_RESTACK_WINDOW");
    stackingList_ = internAtom(connection, "_NET_CLIENT_LIST_STACKING");
    // Qt listens for property changes of the root and of its own windows; they come through here.
    qGuiApp->installNativeEventFilter(this);
}

KeepAbove::~KeepAbove() {
    // The filter was installed only when root_ was set, and is removed only while the application
    // still exists.
    if (root_ != 0 && qGuiApp) {
        qGuiApp->removeNativeEventFilter(this);
    }
}

void KeepAbove::show() {
    // A visible window, or one the manager does not hold (a first show, or one already released),
    // is shown at once; only a hidden window still held makes show() wait.
    if (root_ != 0 && !window_.isVisible() && managed()) {
        // A second show during a wait does not restart the timer, so repeated shows cannot push
        // the wait past withdrawLimitMs.
        if (!waiting_) {
            waiting_ = true;
            withdrawn_.start(withdrawLimitMs);
        }
        return;
    }
    showNow();
}

void KeepAbove::hide() {
    // With waiting_ cleared, a WM_STATE check still queued finds nothing to do.
    waiting_ = false;
    withdrawn_.stop();
    window_.hide();
    up_ = false;
    known_.clear();
}

void KeepAbove::showNow() {
    waiting_ = false;
    withdrawn_.stop();
    // The map goes out before the above and restack requests on the same connection, so the
    // manager sees them as requests about a mapped window.
    window_.show();
    window_.raise();
    up_ = true;
    if (root_ == 0) {
        if (compositor_ && QGuiApplication::platformName() != QStringLiteral("offscreen")) {
            compositor_(window_);
        }
        return;
    }
    // A snapshot of the windows listed now: only windows that are not in it can make
    // checkStacking() raise the banner again.
    const std::vector<std::uint32_t> listed = stacking();
    known_ = std::set<std::uint32_t>(listed.begin(), listed.end());
    askAbove();
}

void KeepAbove::askAbove() {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window_.winId());
    askWindowManager(connection, root_, id, state_, {stateAdd, above_, XCB_ATOM_NONE, fromApp, 0});
    askWindowManager(connection, root_, id, restack_, {fromPager, XCB_WINDOW_NONE, stackAbove, 0, 0});
    // Flushed so the requests are sent now rather than with Qt's next write.
    xcb_flush(connection);
}

bool KeepAbove::managed() const {
    xcb_connection_t* connection = qtConnection();
    // internalWinId() is 0 for a window whose native window was never created; no native window is
    // made just to ask, and such a window counts as unmanaged.
    const auto id = static_cast<xcb_window_t>(window_.internalWinId());
    if (connection == nullptr || id == XCB_WINDOW_NONE) {
        return false;
    }
    // A synchronous round trip asking only for the first 32-bit word, the state.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, wmState_, XCB_ATOM_ANY, 0, 1),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return false;
    }
    constexpr std::uint32_t withdrawnState = 0;
    // Any state other than withdrawn, such as normal or iconic, counts as held.
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) != withdrawnState;
}

std::vector<std::uint32_t> KeepAbove::stacking() const {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return {};
    }
    // Reads at most maxWindows ids from the start of the bottom-first list, so in a longer list
    // the topmost windows are not seen.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root_, stackingList_, XCB_ATOM_WINDOW, 0, maxWindows),
            nullptr),
        &std::free);
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* windows = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so a 12-byte reply gives 3 windows.
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

bool KeepAbove::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // The filter always returns false, so Qt still handles every event it sees.
    if ((!up_ && !waiting_) || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The mask drops the bit X sets on events that another client sent, so those events are
    // handled as well.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
        return false;
    }
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    if (waiting_ && notify->atom == wmState_ && notify->window == window_.internalWinId()) {
        // Read once the events at hand are handled: the manager may still be letting go.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (waiting_ && !managed()) {
                    showNow();
                }
            },
            Qt::QueuedConnection);
    } else if (up_ && !checkPosted_ && notify->window == root_ && notify->atom == stackingList_) {
        // One restack of the manager is often told twice: read once.
        checkPosted_ = true;
        QMetaObject::invokeMethod(this, &KeepAbove::checkStacking, Qt::QueuedConnection);
    }
    return false;
}

void KeepAbove::checkStacking() {
    // Cleared first, so a stacking change that arrives during this read posts a new check.
    checkPosted_ = false;
    if (!up_) {
        return;
    }
    const std::vector<std::uint32_t> listed = stacking();
    const auto own = std::find(listed.begin(), listed.end(), static_cast<std::uint32_t>(window_.winId()));
    if (own == listed.end()) {
        return; // not managed (yet)
    }
    // Example: known_ {A, B, banner} and listed [A, banner, C]: C lies above the banner and is
    // unknown, so the banner is raised; C then joins known_, and C covering it again raises
    // nothing.
    const bool newcomer =
        std::any_of(own + 1, listed.end(), [this](std::uint32_t window) { return !known_.contains(window); });
    if (!newcomer) {
        return;
    }
    known_.insert(listed.begin(), listed.end());
    ++raisedAgain_;
    askAbove();
}

} // namespace ostrel::ui
