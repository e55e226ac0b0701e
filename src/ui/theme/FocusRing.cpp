/*
 * Paints the theme's keyboard focus ring in three shapes (a rounded rectangle, an ellipse, an
 * underline) and gives its colour as a style sheet border. Each painter call saves the painter,
 * sets it up through prepare(), draws and restores, so the caller's pen, brush and hints are left
 * as they were. The shapes are pulled in by inset so that the whole 2-pixel line lies inside the
 * outline it follows.
 */
#include "ui/theme/FocusRing.hpp"

#include "ui/theme/Sky.hpp"

#include <QPainter>
#include <QPen>

namespace ostrel::ui::FocusRing {
namespace {

// Half the line inside the outline, and a hair more, so the antialiased edge is never clipped by
// the widget's own rectangle.
constexpr qreal inset = width / 2 + 0.5;

// Shared setup for every shape: an antialiased pen of the ring's width in the ground's colour, and
// no fill, so only the line is drawn over the control.
void prepare(QPainter& painter, Ground ground) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour(ground), width));
    painter.setBrush(Qt::NoBrush);
}

} // namespace

QColor colour(Ground ground) {
    // Pale grounds take the button blue and deep ones white, each passed through Sky::faded.
    return ground == Ground::pale ? Sky::faded(Sky::button(), 0.75) : Sky::faded(Qt::white, 0.95);
}

void paint(QPainter& painter, const QRectF& outline, qreal radius, Ground ground) {
    painter.save();
    prepare(painter, ground);
    const QRectF ring = outline.adjusted(inset, inset, -inset, -inset);
    // The corner shrinks by the same inset so the ring stays parallel to the outline: with width 2
    // the inset is 1.5, so a radius of 10 becomes 8.5, and a radius below 1.5 is held at 0.
    const qreal r = std::max<qreal>(0, radius - inset);
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

void paintEllipse(QPainter& painter, const QRectF& outline, Ground ground) {
    painter.save();
    prepare(painter, ground);
    painter.drawEllipse(outline.adjusted(inset, inset, -inset, -inset));
    painter.restore();
}

void paintUnderline(QPainter& painter, const QRectF& text) {
    painter.save();
    prepare(painter, Ground::pale);
    // Replaces the pen that prepare() set, keeping its colour and width but adding round caps to
    // the line's ends.
    painter.setPen(QPen(colour(Ground::pale), width, Qt::SolidLine, Qt::RoundCap));
    // Half the width above the bottom keeps the whole line inside text; the ends are pulled in by
    // the same amount so the round caps stay inside too.
    const qreal y = text.bottom() - width / 2;
    painter.drawLine(QPointF(text.left() + width / 2, y), QPointF(text.right() - width / 2, y));
    painter.restore();
}

QString fieldBorder() {
    const QColor ring = colour(Ground::pale);
    // The width is written as a whole number ("2px"), and the colour as its red, green, blue and
    // alpha channels, each an integer from QColor.
    return QString("%1px solid rgba(%2, %3, %4, %5)")
        .arg(static_cast<int>(width))
        .arg(ring.red())
        .arg(ring.green())
        .arg(ring.blue())
        .arg(ring.alpha());
}

} // namespace ostrel::ui::FocusRing
