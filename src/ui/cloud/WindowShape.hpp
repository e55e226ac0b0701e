#pragma once

#include <QColor>
#include <QObject>
#include <QRegion>

#include <functional>

class QImage;
class QWidget;

namespace ostrel::ui {

class XSelectionWatch;

// The cloud windows (the menu's panel, the banner, the pop-overs, Home and the other windows) draw
// their whole face over a transparent window. Where a compositing manager runs, the desktop shows
// through the transparent pixels; where none runs (openbox, i3 and many other X11 desktops), the X
// server draws them black and each cloud sits on a black rectangle. There the window is given a
// shape mask cut from its cloud, so the desktop shows around the cloud again; when a compositor
// starts the mask goes, and it comes back when the compositor stops.
//
// A window made while no compositor runs is made opaque, and stays shaped for its life: with no
// one to blend it, a transparent window only costs. The X server keeps each one in a picture of its
// own, made anew at every map, and blends it onto the screen at every paint, which on a software
// server took longer than the window's own drawing, while the window waited on the server. Its
// cloud's soft edge is laid on a matte of the cloud's own colour instead of on black.
//
// Whether a compositor runs is whether the X selection _NET_WM_CM_S<screen> has an owner, followed
// as it changes. Off X11 (Wayland composites every window; the offscreen platform) nothing is
// masked, and no outline is ever worked out.
//
// The outline is what the window paints at least half opaque: the soft shadows around the art
// fall outside it, since an unblended shadow would be a dark fringe. A window whose face is its
// cloud art says so with an Outline (drawn from the art alone); a window filled by a CloudScene is
// cut from the scene's outline; any other window is painted once into an image to find it, which
// costs a whole second drawing of the window. It is made again each time the window is shown or
// resized.
//
// Threading: the GUI thread only; opaque() on any thread.
class WindowShape final : public QObject {
    Q_OBJECT
public:
    // The window's outline at a size, in its own coordinates, without painting the window.
    using Outline = std::function<QRegion(QSize)>;

    // Keeps window shaped for its whole life (the follower is its child) and makes it transparent
    // or opaque as said above. Call once per window, before its native window is made. Without an
    // outline the window's is found as outline() says.
    static void follow(QWidget* window, Outline outline = {});

    // Whether window has a transparent background (false: made opaque, shaped whatever runs).
    static bool translucent(const QWidget& window);

    // What an opaque window's cloud edge is laid on: the light of the clouds' rims.
    static constexpr QRgb matte = 0xffeef3fb;

    // The shape window has on screen now (its native window's); empty: not shaped.
    static QRegion shapeOf(const QWidget& window);

    // Whether the windows are composited now (off X11: always).
    static bool composited();

    // The outline a window without an Outline of its own gets: its CloudScene's when one fills
    // it, else rendered().
    static QRegion outline(QWidget& window);

    // The pixels window paints at least half opaque, found by painting it into an image.
    static QRegion rendered(QWidget& window);

    // The pixels of image at least half opaque, in its device-independent pixels.
    static QRegion opaque(const QImage& image);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowShape(QWidget* window, Outline outline);
    void update();
    static XSelectionWatch& compositor();

    QWidget* window_;
    Outline outline_;
};

} // namespace ostrel::ui
