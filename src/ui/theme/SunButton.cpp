/*
 * Draws a sun-coloured capsule button with a bold ink label and optional symbol, in a small or a
 * regular size. sizeHint is the label rounded up plus padding chosen by that size. While pressed,
 * paintEvent scales the whole picture about its centre to 96 % and fades the fill, then draws the
 * label inside the padding. paintSunCapsule draws the fill and the pale-ground focus ring under a
 * saved painter state. It returns the painter's pen and brush as it found them.
 */
#include "ui/theme/SunButton.hpp"

#include "ui/theme/ButtonLabel.hpp"
#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QPainter>

#include <cmath>

namespace ostrel::ui {
namespace {

constexpr qreal sunPressedOpacity = 0.75;
constexpr qreal sunPressedScale = 0.96;

ButtonLabel labelOf(const SunButton& button) {
    // Small buttons use 12-point text and regular ones 14, so setSmall must also ask for a new
    // size.
    return {button.text(), button.symbol(), Fonts::font(button.isSmall() ? 12 : 14, Fonts::Weight::bold)};
}

} // namespace

SunButton::SunButton(const QString& text, bool small, QWidget* parent) : QAbstractButton(parent), small(small) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SunButton::setSmall(bool value) {
    small = value;
    updateGeometry();
    update();
}

void SunButton::setSymbol(const QString& name) {
    symbolName = name;
    updateGeometry();
    update();
}

QMargins SunButton::padding() const { return small ? QMargins(12, 4, 12, 4) : QMargins(16, 7, 16, 7); }

QSize SunButton::sizeHint() const {
    const QSizeF label = labelOf(*this).size();
    // A 50.3 by 17.1 label at regular size rounds up to 51 by 18, then grows by 16 and 7 on each
    // side to 83 by 32.
    return QSize(static_cast<int>(std::ceil(label.width())), static_cast<int>(std::ceil(label.height()))).grownBy(padding());
}

QSize SunButton::minimumSizeHint() const { return sizeHint(); }

QRectF SunButton::capsuleRect() const {
    const qreal scale = isDown() ? sunPressedScale : 1.0;
    const QRectF whole = rect();
    // Scaled about the centre: a pressed 100 by 30 button gives a 96 by 28.8 capsule, inset 2 and
    // 0.6 on each side.
    QRectF scaled(0, 0, whole.width() * scale, whole.height() * scale);
    scaled.moveCenter(whole.center());
    return scaled;
}

void paintSunCapsule(QPainter& painter, const QRectF& capsule, bool down, bool focused) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Sky::faded(Sky::sun(), down ? sunPressedOpacity : 1.0));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    if (focused) {
        FocusRing::paint(painter, capsule, capsule.height() / 2, FocusRing::Ground::pale);
    }
    painter.restore();
}

void SunButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF whole = rect();
    const qreal scale = isDown() ? sunPressedScale : 1.0;
    painter.translate(whole.center());
    painter.scale(scale, scale);
    // Translating to the centre, scaling, then translating back scales about the centre. The
    // pressed button and its label shrink evenly from every side rather than toward the top-left
    // corner.
    painter.translate(-whole.center());
    paintSunCapsule(painter, whole, isDown(), hasFocus());
    labelOf(*this).paint(painter, whole.marginsRemoved(QMarginsF(padding())), Sky::ink());
}

} // namespace ostrel::ui
