#pragma once

#include "Pose.hpp"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace ostrel::petart {

// Nuvo, the cloud: the tray icon's three lumps on a flat rounded base, white with a soft blue shade
// and the tray's dark outline, and a face. Drawn in the frame's pixels (256 x 256, the base's
// middle at `base`); its own coordinates have the origin at the middle of the base and y growing
// downwards, so everything above the base is negative.
class Cloud {
public:
    static constexpr double frameSize = 256;
    static constexpr QPointF base{128, 226};

    // The one ink of every outline: the tray icon's.
    static QColor ink() { return QColor(0x22, 0x3f, 0x66); }
    static constexpr double line = 5.5;

    // From the cloud's own coordinates to the frame's, for the body of a pose.
    static QTransform placement(const Body& body);
    // The body's silhouette in the cloud's own coordinates.
    static QPainterPath silhouette();
    // The body and its face. The painter draws in the frame's pixels.
    static void draw(QPainter& painter, const Pose& pose);

private:
    static void drawBody(QPainter& painter);
    static void drawFace(QPainter& painter, const Face& face);
    static void drawEye(QPainter& painter, QPointF centre, const Face& face, bool left);
    static void drawBrow(QPainter& painter, QPointF eye, Brows brows, bool left);
    static void drawMouth(QPainter& painter, const Face& face);
};

} // namespace ostrel::petart
