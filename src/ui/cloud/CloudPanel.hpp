#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

class QWindow;

namespace ostrel::ui {

// The top-level window every cloud window is: frameless and transparent, so the content draws the
// whole face (its cloud frame and that frame's shadow included; the system's window shadow is
// not used), always in the daytime palette and style whatever the desktop's theme.
//
// Closing only hides it: it is never deleted by closing, so whoever keeps it can show the same
// window again with its content as it was. Dragging any part of its face that is not a control (a
// press the content leaves unhandled) moves the window by all of the pointer's travel: on X11 by
// following the pointer, elsewhere through the window system's own move where it offers one. A move starts only once the pointer,
// button held, has gone the platform's drag distance from the press: a click or a tap on the sky
// moves nothing (a window manager's move begun on the press would outlive a quick release and
// follow the pointer until the next click).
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
    // them by inheritance; a style does not). Called when the window is filled and on every show.
    void pinStyle();

    // Replaces how the window system's move is asked for (QWindow::startSystemMove), for tests
    // that stand in for a window manager.
    void setSystemMove(SystemMove move) { systemMove_ = std::move(move); }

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
};

} // namespace ostrel::ui
