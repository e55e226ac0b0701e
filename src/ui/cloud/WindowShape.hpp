#pragma once

#include <QObject>
#include <QRegion>

class QWidget;

namespace ostrel::ui {

class XSelectionWatch;

// The cloud windows (the menu's panel, the banner, the pop-overs, Home and the other windows) draw
// their whole face over a transparent window. Where a compositing manager runs, the desktop shows
// through the transparent pixels; where none runs (openbox, i3 and many other X11 desktops), the X
// server draws them black and each cloud sits on a black rectangle. There the window is given a
// shape mask cut from what it paints, so the desktop shows around the cloud again; when a
// compositor starts the mask goes, and it comes back when the compositor stops.
//
// Whether a compositor runs is whether the X selection _NET_WM_CM_S<screen> has an owner, followed
// as it changes. Off X11 (Wayland composites every window; the offscreen platform) nothing is
// masked.
//
// The outline is what the window paints at least half opaque: the soft shadows around the art
// fall outside it, since an unblended shadow would be a dark fringe. It is made again each time the
// window is shown or resized.
//
// Threading: the GUI thread only.
class WindowShape final : public QObject {
    Q_OBJECT
public:
    // Keeps window shaped for its whole life (the follower is its child). Call once per window.
    static void follow(QWidget* window);

    // Whether the windows are composited now (off X11: always).
    static bool composited();

    // The pixels window paints at least half opaque, in its own coordinates.
    static QRegion outline(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowShape(QWidget* window);
    void update();
    static XSelectionWatch& compositor();

    QWidget* window_;
};

} // namespace ostrel::ui
