#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class QWidget;

namespace ostrel::ui {

// Shows and hides a window of ours that must stay in front of every other window while it is up
// (the banner), on the desktops where Qt's stays-on-top hint alone does not hold.
//
// On X11 the hint is the window manager's above state (_NET_WM_STATE_ABOVE), which Qt writes on
// the window before mapping it. A window hidden and shown again at once (one banner replacing
// another) is mapped again before a busy manager has read the unmap: the manager then lets the
// window go, erasing the state Qt had just written, and takes the new map as an ordinary window's,
// which every window opened after covers; or it loses the map altogether and the window never
// shows. ICCCM has a client wait, before mapping a window again, until the manager has let go of
// it (removed its WM_STATE or set it to withdrawn); show() does so, at most withdrawLimit, and a
// show before the manager ever took the window, or after it let go, is done at once. Each show
// also asks the manager for the above state and a raise as requests about the mapped window, sent
// after the map on Qt's own connection, for a manager that still erased the state. While the
// window is up, a window that opens over it (an app a set-up launched, in the same layer) has it
// raised again, once for each such window, so two windows that both want the top cannot take
// turns forever.
//
// Elsewhere (Wayland) no client can stack itself: each show calls the compositor hook, which asks
// our compositor helper to keep the window above (none: nothing is done). The offscreen platform
// only shows and hides.
//
// Threading: the GUI thread only; made after the QGuiApplication, before the window is shown.
class KeepAbove final : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Off X11, asked once per show with the window.
    using Compositor = std::function<void(QWidget& window)>;

    // How long a show waits at most for the manager to let go of the window hidden before.
    static constexpr int withdrawLimitMs = 1000;

    explicit KeepAbove(QWidget& window, Compositor compositor = {});
    ~KeepAbove() override;

    KeepAbove(const KeepAbove&) = delete;
    KeepAbove& operator=(const KeepAbove&) = delete;

    // Shows and raises the window (once the manager let go of it, on X11), then keeps it above.
    void show();
    // Hides it; a show still waiting is dropped.
    void hide();

    // Whether a show waits for the manager to let go of the window.
    bool waiting() const { return waiting_; }
    // How many times windows that opened over it had it raised again, for tests.
    int raisedAgain() const { return raisedAgain_; }

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // Whether the manager holds the window: WM_STATE present and not withdrawn.
    bool managed() const;
    // The manager's stacking list, bottom first; empty when it has none.
    std::vector<std::uint32_t> stacking() const;
    void showNow();
    void askAbove();
    void checkStacking();

    QWidget& window_;
    Compositor compositor_;
    bool up_ = false;
    bool waiting_ = false;
    bool checkPosted_ = false;
    QTimer withdrawn_; // the limit of a show's wait
    // The windows the manager listed when the window was last put on top: only others opening
    // over it raise it again.
    std::set<std::uint32_t> known_;
    int raisedAgain_ = 0;
    // The root and the atoms on Qt's connection; 0 off X11.
    std::uint32_t root_ = 0;
    std::uint32_t wmState_ = 0;
    std::uint32_t state_ = 0;
    std::uint32_t above_ = 0;
    std::uint32_t restack_ = 0;
    std::uint32_t stackingList_ = 0;
};

} // namespace ostrel::ui
