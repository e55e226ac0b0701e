/*
 * Base widget for the set-up pictures. A repeating timer asks for repaints while the picture is
 * shown, and each paint passes paintAt() the seconds since the last showing, with the painter
 * shifted into frame coordinates.
 */
#include "ui/onboarding/Diagram.hpp"

#include <QPainter>

namespace ostrel::ui {

namespace {
constexpr int frameMilliseconds = 33;
}

Diagram::Diagram(bool live, QWidget* parent) : QWidget(parent), live_(live) {
    // The widget is the frame plus the bleed above and below it: 660 by 252 + 80 = 332.
    setFixedSize(size.width(), size.height() + 2 * bleed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    timer_.setInterval(frameMilliseconds);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

double Diagram::moment() const {
    // The moment is 0 when the picture is still or not yet shown, so still pictures always draw
    // their first moment.
    return live_ && shown_.isValid() ? static_cast<double>(shown_.elapsed()) / 1000.0 : 0.0;
}

void Diagram::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(frameOrigin());
    paintAt(painter, moment());
}

void Diagram::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every showing starts the cycle again, as a new picture would.
    shown_.start();
    // Only live pictures that move start the timer. hideEvent stops it again.
    if (live_ && moves()) {
        timer_.start();
    }
}

void Diagram::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

} // namespace ostrel::ui
