#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// The keyboard focus ring of the sky theme: the control that Tab (or the arrow keys of a menu) has
// reached draws it over itself, so a student working from the keyboard always sees where they
// are. A 2-pixel line just inside the control's own outline (a capsule, a circle, a rounded card),
// in the button blue on the pale controls and in white on the deep blue ones and on the sky.
//
// Controls of the theme take the focus by keyboard only (Qt::TabFocus), so a click never leaves a
// ring behind on what it clicks, and a click elsewhere takes the focus from the control Tab reached
// (StaleFocus); text fields and drop-down boxes keep their click focus and show the ring through
// their style sheets (fieldStyle()).
//
// Threading: the GUI thread only, like any painting.
namespace ostrel::ui::FocusRing {

inline constexpr qreal width = 2;

// What the control under the ring is filled with.
enum class Ground {
    pale, // white, horizon, sun: the ring is the button blue
    deep, // the button blue or the sky itself: the ring is white
};

QColor colour(Ground ground);

// The ring along the inside of a rounded rectangle of corner radius (a capsule when radius is
// half its height).
void paint(QPainter& painter, const QRectF& outline, qreal radius, Ground ground);
// The ring along the inside of a circle or ellipse.
void paintEllipse(QPainter& painter, const QRectF& outline, Ground ground);

// The ring's line under a text link, which has no outline of its own: along the bottom of
// text, in the pale ground's colour.
void paintUnderline(QPainter& painter, const QRectF& text);

// The style sheet border of a focused field or box on a pale ground ("2px solid rgba(...)").
QString fieldBorder();

} // namespace ostrel::ui::FocusRing
