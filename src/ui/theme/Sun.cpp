/*
 * Draws the sun in two ways. The widget paints a flat disc of the theme's sun colour, diameter_
 * across, centred in its fixed frame, and lets mouse events pass through. The static paint draws
 * the glowing version on any painter around a given centre, layering three radial gradients back
 * to front: halo, glow, disc. It saves and restores the painter, so the caller's pen, brush and
 * hints come back unchanged.
 */
#include "ui/theme/Sun.hpp"

#include "ui/theme/Sky.hpp"

#include <QPainter>
#include <QRadialGradient>

namespace ostrel::ui {

Sun::Sun(int diameter, QSize frame, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Sun::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Sky::sun());
    const QRectF disc(0, 0, diameter_, diameter_);
    // Shifting the disc by the difference between the two centres centres it: a 30 disc in a 44
    // frame lands at 7, 7.
    painter.drawEllipse(disc.translated(QRectF(rect()).center() - disc.center()));
}

void Sun::paint(QPainter& painter, QPointF centre, double diameter) {
    if (diameter <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The halo: its gradient starts 0.3 d out and is clear at 1.1 d, the edge of its 2.2 d frame.
    const double haloRadius = 1.1 * diameter;
    QRadialGradient halo(centre, haloRadius);
    halo.setColorAt(0, QColor::fromRgbF(1.0f, 0.86f, 0.5f, 0.55f));
    // The stop at 0.3 / 1.1 of the radius keeps the halo solid out to 0.3 diameters. With diameter
    // 100 the radius is 110 and the fade starts 30 from the centre.
    halo.setColorAt(0.3 / 1.1, QColor::fromRgbF(1.0f, 0.86f, 0.5f, 0.55f));
    halo.setColorAt(1, QColor::fromRgbF(1.0f, 0.86f, 0.5f, 0.0f));
    painter.setBrush(halo);
    painter.drawEllipse(centre, haloRadius, haloRadius);
    // The glow the disc casts, 0.18 d soft, under the disc.
    const double radius = diameter / 2;
    QRadialGradient glow(centre, radius + 0.18 * diameter);
    // The glow is solid up to the disc's rim and fades over 0.18 diameters beyond it. For diameter
    // 100 the gradient radius is 68 and the solid stop is at 50 / 68.
    glow.setColorAt(radius / (radius + 0.18 * diameter), QColor::fromRgbF(1.0f, 0.8f, 0.4f, 0.8f));
    glow.setColorAt(1, QColor::fromRgbF(1.0f, 0.8f, 0.4f, 0.0f));
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius + 0.18 * diameter, radius + 0.18 * diameter);
    QRadialGradient disc(centre, radius);
    disc.setColorAt(0, QColor::fromRgbF(1.0f, 0.98f, 0.9f));
    disc.setColorAt(0.5, QColor::fromRgbF(1.0f, 0.85f, 0.42f));
    disc.setColorAt(1, QColor::fromRgbF(1.0f, 0.74f, 0.3f));
    painter.setBrush(disc);
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

} // namespace ostrel::ui
