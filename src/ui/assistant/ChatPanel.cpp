/*
 * Works out the chat panel's geometry and paints it. The bubble fills the panel except a band of
 * trailRoom on the mascot's side, and lift() moves the bubble and the chat column down by that
 * band when the bubble hangs below. dots() places the two thought dots on a line running from just
 * inside the bubble's edge to the panel's edge at the trail's x. Escape calls the close callback,
 * and so does a deactivation that follows an activation.
 */
#include "ui/assistant/ChatPanel.hpp"

#include "ui/cloud/CloudArt.hpp"
#include "ui/cloud/WindowShape.hpp"

#include <QKeyEvent>
#include <QPainter>

namespace ostrel::ui {

namespace {

// The dots lie on the line from just inside the bubble's edge to the panel's edge at the trail.
constexpr double centreLine = ChatPanel::panelWidth / 2.0;
// Where the line starts across the panel, as a fraction of the way from the centre line to the
// trail's x. With the 330 px panel, the centre is 165; a trail at x 300 starts the line at (300 -
// 165) * 0.55 + 165 = 239.25.
constexpr double towardsMascot = 0.55;
constexpr double insideEdge = 6;
// The big dot sits 38 % of the way along the line, nearer the bubble; the small one 82 %, nearer
// the mascot.
constexpr double bigDotAlong = 0.38;
constexpr double smallDotAlong = 0.82;

// The band is on top only when the bubble hangs below the mascot, so only then are the bubble and
// column pushed down.
int lift(const NuvoPlacement::Trail& trail) { return trail.bubbleBelow ? ChatPanel::trailRoom : 0; }

QRectF centred(QPointF centre, int side) { return {centre.x() - side / 2.0, centre.y() - side / 2.0, double(side), double(side)}; }

} // namespace

ChatPanel::Dots ChatPanel::dots(NuvoPlacement::Trail trail) {
    // Below: the line starts trailRoom + 6 from the top and ends at y 0. Above: it starts 6 above
    // the band at the bottom and ends at panelHeight. So with a trail above at x 300, the line
    // runs from (239.25, panelHeight - trailRoom - 6) to (300, panelHeight).
    const double bubbleEdge = trail.bubbleBelow ? trailRoom + insideEdge : panelHeight - trailRoom - insideEdge;
    const QPointF from((trail.x - centreLine) * towardsMascot + centreLine, bubbleEdge);
    const QPointF to(trail.x, trail.bubbleBelow ? 0 : panelHeight);
    return {from + (to - from) * bigDotAlong, from + (to - from) * smallDotAlong};
}

ChatPanel::ChatPanel(NuvoPlacement::Trail trail) : trail_(trail), area_(new QWidget(this)) {
    // Floats over every window like the mascot, but takes the keyboard when opened.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    WindowShape::follow(this);
    setWindowTitle(QString::fromLatin1(windowTitle));
    setFixedSize(panelWidth, panelHeight);
    setFocusPolicy(Qt::StrongFocus);
    // The column constant is given for an unlifted bubble; here it is shifted by the same band as
    // the bubble.
    area_->setGeometry(column.translated(0, lift(trail_)));
}

QRectF ChatPanel::bubble() const {
    return {0, double(lift(trail_)), double(panelWidth), double(panelHeight - trailRoom)};
}

void ChatPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    CloudArt& art = CloudArt::shared();
    painter.drawImage(bubble(), art.image(QStringLiteral("thought-frame")));
    const Dots at = dots(trail_);
    painter.drawImage(centred(at.big, bigDotSide), art.image(QStringLiteral("thought-dot-big")));
    painter.drawImage(centred(at.small, smallDotSide), art.image(QStringLiteral("thought-dot-small")));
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
        // Set only once the window really has the keyboard, so a deactivation before that is
        // ignored.
        hadFocus_ = true;
        break;
    case QEvent::WindowDeactivate:
        if (hadFocus_ && close_) {
            // Cleared before calling, so a second deactivation does not ask to close again.
            hadFocus_ = false;
            close_();
        }
        break;
    default:
        break;
    }
    // Both events still reach QWidget.
    return QWidget::event(event);
}

} // namespace ostrel::ui
