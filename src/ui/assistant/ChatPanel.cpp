#include "ui/assistant/ChatPanel.hpp"

#include "ui/cloud/WindowShape.hpp"
#include "ui/theme/Sky.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel::ui {

namespace {

constexpr double bubbleRadius = 30;
constexpr double bubbleInset = 6;
// The two thought dots, the larger next to the bubble.
constexpr double bigDot = 9;
constexpr double smallDot = 5.5;

} // namespace

ChatPanel::ChatPanel(NuvoPlacement::Trail trail) : trail_(trail), area_(new QWidget(this)) {
    // Floats over every window like the mascot, but takes the keyboard when opened.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    WindowShape::follow(this);
    setWindowTitle(QStringLiteral("Nuvo"));
    setFixedSize(panelWidth, panelHeight);
    setFocusPolicy(Qt::StrongFocus);
    area_->setGeometry(bubble().adjusted(18, 18, -18, -18).toRect());
}

QRectF ChatPanel::bubble() const {
    const QRectF whole(bubbleInset, bubbleInset, panelWidth - 2 * bubbleInset, panelHeight - 2 * bubbleInset);
    // The trail's room is on the mascot's side: the top when the panel sits below it.
    return trail_.bubbleBelow ? whole.adjusted(0, trailRoom, 0, 0) : whole.adjusted(0, 0, 0, -trailRoom);
}

void ChatPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = bubble();
    QPainterPath path;
    path.addRoundedRect(shape, bubbleRadius, bubbleRadius);
    painter.setPen(QPen(Sky::skyBottom(), 1.5));
    painter.setBrush(Qt::white);
    painter.drawPath(path);

    // The dots lead from the bubble's edge towards the mascot.
    const double x = trail_.x;
    const double edge = trail_.bubbleBelow ? shape.top() : shape.bottom();
    const double away = trail_.bubbleBelow ? -1 : 1;
    painter.drawEllipse(QPointF(x, edge + away * (bigDot + 6)), bigDot, bigDot);
    painter.drawEllipse(QPointF(x + (trail_.bubbleBelow ? 4 : -4), edge + away * (2 * bigDot + smallDot + 10)),
                        smallDot, smallDot);
}

void ChatPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (close_) close_();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ChatPanel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        hadFocus_ = true;
        break;
    case QEvent::WindowDeactivate:
        if (hadFocus_ && close_) {
            hadFocus_ = false;
            close_();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace ostrel::ui
