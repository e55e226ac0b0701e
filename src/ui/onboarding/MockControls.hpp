#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace ostrel::ui {

// The pieces the set-up flow's pictures are drawn from, each painted at a place it is given: a
// box's button, a settings switch, a dimmed row of some other app, the ring that pulses around the
// control to click, the sun-yellow "Click this" label that nudges toward it, and our own app icon.
// None of them is a widget: the pictures are passive, nothing in them takes a click.
//
// The two animated pieces take a phase: pulse() a second's fraction (the ring swells from the
// control to 1.12 times and fades to 0.2, easing out, then starts again), pointerShift() the
// seconds since the picture came on screen (the label slides 8 points toward the control and back,
// 1.2 s a full swing). A still picture passes 0 to both.
//
// Threading: the GUI thread only.
class MockControls {
public:
    static constexpr double buttonFont = 11;
    static constexpr double buttonRadius = 6;
    static constexpr QSizeF toggleSize{32, 18};
    static constexpr double toggleRadius = 9;
    static constexpr double rowIconSide = 22;

    // The animations' ease in and out over t in [0, 1].
    static double easeInOut(double t);

    // The platform's accent for a box's default button and a switch that is on.
    static QColor accent();
    // The secondary text colour of a box or a settings page.
    static QColor secondary();

    // The height of a button drawn by button().
    static double buttonHeight();
    // A box's button filling rect's width, label centred: white semibold on the accent when it is
    // the default, else regular ink on a faint grey.
    static void button(QPainter& painter, const QRectF& rect, const QString& label, bool isDefault);
    // A 32 x 18 switch with its top-left at topLeft.
    static void toggle(QPainter& painter, QPointF topLeft, bool isOn);
    // A dimmed row of another app across rect: a grey square where its icon would be, its name,
    // and its switch at 0.6 opacity at the right.
    static void fakeRow(QPainter& painter, const QRectF& rect, const QString& name, bool isOn);
    // The ring around control (corner radius cornerRadius) at phase in [0, 1).
    static void pulse(QPainter& painter, const QRectF& control, double cornerRadius, double phase);
    // How far the pointer stands off its resting place at that many seconds: -4 to +4 points.
    static double pointerShift(double seconds);
    // The size of the pointer label for text.
    static QSizeF pointerSize(const QString& text);
    // The label "← text" with its top-left at topLeft.
    static void pointer(QPainter& painter, QPointF topLeft, const QString& text);
    // A card of the pictures: rect filled with fill, corner radius radius, over a soft ink shadow
    // 6 points down (a box, a settings window, a calendar card).
    static void card(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, double shadow = 0.22);
    // Our app icon: the tray's white cloud on a rounded square of sky.
    static void appIcon(QPainter& painter, const QRectF& rect);
    // A symbol of the theme's set centred in rect, in colour; nothing for an unknown name.
    static void symbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour);
};

} // namespace ostrel::ui
