#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

class QWindow;

namespace ostrel::ui {

class WarmUp;

// The top-level window every cloud window is: frameless and transparent, so the content draws the
// whole face (its cloud frame and that frame's shadow included; the system's window shadow is
// not used), always in the daytime palette and style whatever the desktop's theme.
//
// Closing only hides it: it is never deleted by closing, so whoever keeps it can show the same
// window again with its content as it was. Dragging any part of its face that is not a control (a
// press the content leaves unhandled) moves the window by all of the pointer's travel. On X11 the
// window follows the pointer itself once the pointer, button held, has gone the platform's drag
// distance from the press: a click or a tap on the sky moves nothing (a window manager's move
// begun on the press would outlive a quick release and follow the pointer until the next click).
// On Wayland only the compositor can move a window, from where the pointer is when asked: it is
// asked at the press, so none of the travel is lost, and it ends its move at the release itself
// (a click moves nothing there either). Elsewhere the window system's move is asked past the drag
// distance, and where there is none the window follows the pointer.
//
// Where no compositor runs it is shaped to the cloud it paints (WindowShape).
//
// It holds no content of its own; CloudWindow::make fills it.
//
// Threading: the GUI thread only.
class CloudPanel : public QWidget {
    Q_OBJECT
public:
    // Asks the window system to move window with the pointer; false where it cannot.
    using SystemMove = std::function<bool(QWindow& window)>;

    explicit CloudPanel(QWidget* parent = nullptr);

    // Pins the daytime style on every widget inside that has none of its own (the palette reaches
    // them by inheritance; a style does not), unless the application's style is already the daytime
    // one. Called when the window is filled and on every show.
    void pinStyle();

    // When the window system's move is asked: at the press where only the compositor moves windows
    // (Wayland), past the drag distance elsewhere.
    enum class MoveStart { atPress, pastDragDistance };

    // Replaces how the window system's move is asked for (QWindow::startSystemMove) and when, for
    // tests that stand in for a window manager.
    void setSystemMove(SystemMove move, MoveStart start = MoveStart::pastDragDistance) {
        systemMove_ = std::move(move);
        moveStart_ = start;
    }

    // Sizes the window's surface and has a worker map its fresh pages, which its first paint would
    // otherwise fault in one by one (X11 only; elsewhere nothing). Every show does it; a window
    // made ahead does it ahead too, so that the worker is done long before the show.
    void prefaultSurface();

    // Queues on warmUp, one a turn, what a hidden window's first show would otherwise do while the
    // student waits: its native window (the window system's round trips, each answer awaited), its
    // surface's memory, its style's polish and its layout. Each step works on the window pending()
    // gives when it runs, and does nothing when that is none (the window shown or discarded).
    static void prepareAhead(WarmUp& warmUp, const std::function<CloudPanel*()>& pending);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Drag {
        QPoint pointerAtPress; // global
        QPoint windowAtPress;
        bool following = false; // past the drag distance, the window follows the pointer itself
    };
    std::optional<Drag> drag_;
    SystemMove systemMove_;
    MoveStart moveStart_ = MoveStart::pastDragDistance;
};

} // namespace ostrel::ui
