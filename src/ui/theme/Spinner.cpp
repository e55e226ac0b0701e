/*
 * Turns the spinner's arc. A timer runs only between showEvent and hideEvent, advancing the angle
 * 30 degrees every 40 ms, a full turn in 480 ms, and each step asks for a repaint.
 */
#include "ui/theme/Spinner.hpp"

#include "ui/theme/Sky.hpp"

#include <QPainter>

namespace ostrel::ui {
namespace {

constexpr int tickMs = 40;
constexpr int stepDegrees = 30;

} // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    timer_.setInterval(tickMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + stepDegrees) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) { timer_.start(); }

void Spinner::hideEvent(QHideEvent*) { timer_.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(Sky::faded(Sky::inkSoft(), 0.3), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Sky::inkSoft(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are sixteenths of a degree counted anticlockwise from three o'clock. At angle 0
    // the arc starts at twelve o'clock and the negative span draws 100 degrees clockwise; a
    // growing angle moves the start clockwise.
    painter.drawArc(ring, (90 - angle_) * 16, -100 * 16);
}

} // namespace ostrel::ui
