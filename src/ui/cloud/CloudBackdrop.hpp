#pragma once

#include "ui/cloud/CloudArt.hpp"

#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace ostrel::ui {

// What a cloud window's scene draws behind its content, once per shape for the process: the sky
// (gradient, grain, rounded cut) and the outline the window is cut to where no compositor runs
// (the sky and its frame art, at least half opaque).
//
// Both are window-sized pictures: drawn on the GUI thread as a window opens, each held the main
// loop for 15 to 25 ms (most of it the first touch of fresh memory). So they are drawn by workers,
// ahead: at start for the tray's panel, as the panel opens for the windows opened from it, and as
// soon as a scene knows its shape for the rest, while the window is still being built and mapped. Asked for before its worker is
// done, a picture is waited for, which never takes longer than drawing it then.
//
// The newest few shapes are kept (a banner that grows while shown has many).
//
// Workers draw only once started (the application starts them, and stops them before the
// QApplication goes: they draw with the GUI's painting engine); until then, and after, a picture
// is drawn by whoever asks for it.
//
// Threading: any thread.
class CloudBackdrop {
public:
    struct Shape {
        QSize size;         // logical pixels
        qreal ratio = 1;    // the screen's device pixel ratio
        double inset = 0;   // how far the sky stands in from every edge
        QString frame;      // the frame art's name ("home-frame"); its image comes from the art
        bool operator==(const Shape&) const = default;
    };

    // Lets prepare() start workers from now on.
    static void startWorkers();
    // Waits for the drawings under way; no worker starts after it.
    static void stop();

    // Starts drawing shape's sky and outline on workers, unless kept or under way or workers are
    // not started.
    static void prepare(const Shape& shape, CloudArt& art = CloudArt::shared());
    static void prepare(const std::vector<Shape>& shapes, CloudArt& art = CloudArt::shared());

    // The sky at shape.size, device pixel ratio shape.ratio.
    static QImage sky(const Shape& shape, CloudArt& art = CloudArt::shared());
    // The outline, in logical pixels.
    static QRegion outline(const Shape& shape, CloudArt& art = CloudArt::shared());

    // The shapes of the window a student opens first, the tray's panel (one per number of rows), on
    // a screen of device pixel ratio ratio: prepared at start.
    static std::vector<Shape> firstWindows(qreal ratio);
    // The shapes of the windows opened from the tray's panel that are worth preparing as it opens
    // (Home), rather than at start, where an idle application would hold their megabytes for hours.
    static std::vector<Shape> fromPanel(qreal ratio);

    // Runs then once, on the thread that asks, the first time the sky or outline of one of shapes
    // is asked for (a window of that shape opens); preparing them does not count.
    static void whenFirstUsed(std::vector<Shape> shapes, std::function<void()> then);

    // The sky's rounded shape at size, standing in by inset.
    static QPainterPath skyShape(QSizeF size, double inset);

    // Drawn now, on the calling thread (workers and tests).
    static QImage drawSky(const Shape& shape, CloudArt& art);
    static QRegion drawOutline(const Shape& shape, CloudArt& art);
};

} // namespace ostrel::ui
