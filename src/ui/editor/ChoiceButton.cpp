/*
 * Draws a fixed-size text capsule that switches between a chosen look (button-coloured fill, white
 * text) and an unchosen one (horizon fill, ink text). setChosen stores the state and repaints only
 * when it changes. sizeHint fits the capsule to the text plus padding, and paintEvent draws the
 * pressed and focused states on top.
 */
#include "ui/editor/ChoiceButton.hpp"

#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace ostrel::ui {

namespace {

constexpr int paddingX = 14;
constexpr int paddingY = 7;

} // namespace

ChoiceButton::ChoiceButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(Fonts::font(13, Fonts::Weight::semibold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    setFocusPolicy(Qt::TabFocus);
}

void ChoiceButton::setChosen(bool chosen) {
    if (chosen_ != chosen) {
        chosen_ = chosen;
        update();
    }
}

QSize ChoiceButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // For example, text 60 px wide on a 17 px line gives 88 x 31.
    return {metrics.horizontalAdvance(text()) + 2 * paddingX, metrics.height() + 2 * paddingY};
}

void ChoiceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect());
    const qreal radius = capsule.height() / 2;
    QColor fill = chosen_ ? Sky::button() : Sky::horizon();
    if (isDown()) {
        // A press fades whichever fill is current instead of switching colour.
        fill = Sky::faded(fill, 0.8);
    }
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, fill);
    painter.setFont(font());
    painter.setPen(chosen_ ? QColor(Qt::white) : Sky::ink());
    painter.drawText(capsule, Qt::AlignCenter, text());
    if (hasFocus()) {
        // Uses the deep-ground ring on the chosen fill and the pale one otherwise, so the ring
        // stays visible.
        FocusRing::paint(painter, capsule, radius, chosen_ ? FocusRing::Ground::deep : FocusRing::Ground::pale);
    }
}

} // namespace ostrel::ui
