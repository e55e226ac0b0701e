/*
 * Draws a checkable toggle as a capsule track with a round white knob. The knob sits at the right
 * when checked and at the left otherwise. The track is filled with the theme's button colour when
 * checked and a faint tint when not, and it fades a little while pressed. knobRect works from the
 * current rect and check state, so the knob follows any size the widget is given.
 */
#include "ui/theme/SkySwitch.hpp"

#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Sky.hpp"

#include <QPainter>
#include <QPainterPath>

namespace ostrel::ui {

SkySwitch::SkySwitch(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

QRectF SkySwitch::knobRect() const {
    const QRectF track(rect());
    const qreal side = track.height() - 4;
    // The knob is the track height less 4 and is inset 2 from the edge. On a 40 by 24 switch it is
    // 20 across, at x 2 when off and at 40 - 2 - 20 = 18 when on.
    const qreal x = isChecked() ? track.right() - 2 - side : track.left() + 2;
    return {x, track.top() + 2, side, side};
}

void SkySwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    QPainterPath path;
    path.addRoundedRect(track, track.height() / 2, track.height() / 2);
    QColor fill = isChecked() ? Sky::button() : QColor::fromRgbF(0.11f, 0.23f, 0.37f, 0.18f);
    if (isDown()) {
        fill = Sky::faded(fill, 0.8);
    }
    painter.fillPath(path, fill);
    painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect());
    if (hasFocus()) {
        // A checked switch has the deep button colour behind its ring, and an unchecked one has
        // the pale tint.
        FocusRing::paint(painter, track, track.height() / 2,
                         isChecked() ? FocusRing::Ground::deep : FocusRing::Ground::pale);
    }
}

} // namespace ostrel::ui
