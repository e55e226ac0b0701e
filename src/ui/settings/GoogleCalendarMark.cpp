/*
 * Paints the mark in layers, all scaled from the side it was given: a white rounded square, the
 * blue band clipped to the square's top, a grey outline stroked over both, and then "31" in bold
 * blue below the band.
 */
#include "ui/settings/GoogleCalendarMark.hpp"

#include "ui/theme/Fonts.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ostrel::ui {

GoogleCalendarMark::GoogleCalendarMark(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    // Mouse events pass through to the widget beneath, so a click on the mark reaches the choice
    // that holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GoogleCalendarMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double s = width();
    const double radius = 0.2 * s;
    // The square is inset by half a pixel, so the 1 px outline stroked later falls wholly inside
    // the widget.
    const QRectF square(0.5, 0.5, s - 1, s - 1);
    QPainterPath outline;
    outline.addRoundedRect(square, radius, radius);
    painter.fillPath(outline, Qt::white);

    // The band: the square's top, cut off at 0.28 s, so only its top corners are rounded.
    QPainterPath band;
    band.addRect(QRectF(0, 0, s, 0.28 * s));
    painter.fillPath(outline.intersected(band), blue());

    painter.setPen(QPen(QColor::fromRgbF(0.85f, 0.85f, 0.85f), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    // The digits are 0.42 of the side. At side 30 that is 12.6, which rounds to 13.
    QFont font = Fonts::font(static_cast<int>(std::lround(0.42 * s)), Fonts::Weight::bold);
    painter.setFont(font);
    painter.setPen(blue());
    // The text box starts at 0.34 s, just under the band's 0.28 s, and runs to the bottom.
    painter.drawText(QRectF(0, 0.34 * s, s, s - 0.34 * s), Qt::AlignHCenter | Qt::AlignTop, "31");
}

} // namespace ostrel::ui
