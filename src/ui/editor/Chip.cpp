/*
 * Lays out and paints a removable capsule from a row of rectangles that chain left to right: icon,
 * then symbol, then text, then the words span, then the cross. Each rectangle takes its x from the
 * one before it and its y from contentHeight, and sizeHint ends just past the cross. Two invisible
 * child buttons, placed in resizeEvent, take the clicks and the focus. paintEvent draws
 * everything, dimming a part while its button is down and ringing whichever part has focus.
 * Actions run through a copy, so a chip deleted by its own action is not touched afterwards.
 */
#include "ui/editor/Chip.hpp"

#include "ui/theme/FocusRing.hpp"

#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace ostrel::ui {
namespace {

// Opacity of a part's contents while its button is held down; the capsule ground itself is never
// dimmed.
constexpr qreal chipPressedOpacity = 0.5;

// A part of the chip that takes clicks and focus; the chip draws it, so the whole capsule is
// painted in one place.
class ChipPart : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // Paints nothing, because the chip's paintEvent draws this part; the button only serves as a
    // target for input and focus.
    void paintEvent(QPaintEvent*) override {}
    // Any point inside the part's rectangle counts as a hit, whatever the style's own shape would
    // say.
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

// Runs a copy: the action may destroy the chip that holds the original.
void run(const Chip::Action& action) {
    // An empty action is a no-op, so a click on a part without an action does nothing.
    if (!action)
        return;
    const Chip::Action copy = action;
    copy();
}

QImage symbolImage(const QString& name, int side, QColor color, const QPainter& painter) {
    // Renders the symbol at a pixel ratio of at least 2, so it stays sharp when scaled on a 1x
    // screen; a higher device ratio is used as it is.
    const qreal ratio = std::max<qreal>(painter.device()->devicePixelRatioF(), 2);
    return Icons::image(name, QSize(side, side), color, ratio);
}

} // namespace

Chip::Chip(const QString& text, const QString& symbol, const QImage& icon, Action action, Action tap,
           QWidget* parent)
    : QWidget(parent), text_(text), symbol_(Icons::has(symbol) ? symbol : QString()), icon_(icon),
      action_(std::move(action)), tap_(std::move(tap)), words_(new ChipPart(this)),
      cross_(new ChipPart(this)) {
    // Only the rounded capsule gets painted, so the corners outside it stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(Fonts::font(13, Fonts::Weight::medium));

    words_->setText(text);
    words_->setAccessibleName(text);
    // The words part becomes a real focusable button only when a tap action exists.
    if (tap_) {
        words_->setToolTip("Change it");
        words_->setCursor(Qt::PointingHandCursor);
        words_->setFocusPolicy(Qt::TabFocus);
        connect(words_, &QAbstractButton::clicked, this, [this] { run(tap_); });
    } else {
        // Not a button at all: clicks go through to the chip, which ignores them.
        words_->setAttribute(Qt::WA_TransparentForMouseEvents);
        words_->setFocusPolicy(Qt::NoFocus);
    }
    cross_->setAccessibleName("Remove " + text);
    cross_->setCursor(Qt::PointingHandCursor);
    cross_->setFocusPolicy(Qt::TabFocus);
    // The cross always takes clicks and Tab focus; run tolerates an empty action anyway.
    connect(cross_, &QAbstractButton::clicked, this, [this] { run(action_); });
    for (QAbstractButton* part : {words_, cross_}) {
        // Repaints on press and release, so the dimming in paintEvent follows each button's down
        // state.
        connect(part, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
        connect(part, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    }
    // Starts at its exact content size; with the fixed size policy, layouts keep it there.
    resize(sizeHint());
}

int Chip::textWidth() const {
    return fontMetrics().horizontalAdvance(text_);
}

int Chip::contentHeight() const {
    // The content row is as tall as the tallest of the font line, the cross and any icon or symbol
    // present. For example, a 17 px line and an 18 px icon give 18.
    int height = std::max(fontMetrics().height(), crossSide);
    if (!icon_.isNull())
        height = std::max(height, iconSide);
    if (!symbol_.isEmpty())
        height = std::max(height, symbolSide);
    return height;
}

QSize Chip::sizeHint() const {
    const QRect cross = crossRect();
    // The width ends one pixel past the cross's right edge, plus the right padding. With 18 px of
    // content the height is 6 + 18 + 6 = 30.
    return {cross.right() + 1 + horizontalPadding, verticalPadding + contentHeight() + verticalPadding};
}

QSize Chip::minimumSizeHint() const {
    return sizeHint();
}

QRect Chip::iconRect() const {
    if (icon_.isNull())
        return {};
    // Centred in the content row. Integer division drops any half pixel, so a 19 px row puts the
    // 18 px icon at the top.
    return {horizontalPadding, verticalPadding + (contentHeight() - iconSide) / 2, iconSide, iconSide};
}

QRect Chip::symbolRect() const {
    if (symbol_.isEmpty())
        return {};
    // The symbol follows the icon when there is one; otherwise it starts at the left padding.
    const int x = icon_.isNull() ? horizontalPadding : iconRect().right() + 1 + spacing;
    return {x, verticalPadding + (contentHeight() - symbolSide) / 2, symbolSide, symbolSide};
}

QRect Chip::textRect() const {
    // The text starts after the last present piece: after the symbol if there is one, else after
    // the icon, else at the padding.
    int x = horizontalPadding;
    if (!symbol_.isEmpty())
        x = symbolRect().right() + 1 + spacing;
    else if (!icon_.isNull())
        x = iconRect().right() + 1 + spacing;
    // The box is exactly the text's advance width, so the text is never elided and is drawn
    // unclipped.
    return {x, verticalPadding, textWidth(), contentHeight()};
}

QRect Chip::wordsRect() const {
    const QRect text = textRect();
    // Starts at the left padding, so it covers the icon and the symbol as well as the text; this
    // rectangle is also the words button's geometry.
    return {horizontalPadding, verticalPadding, text.right() + 1 - horizontalPadding, contentHeight()};
}

QRect Chip::crossRect() const {
    // For example, text ending at x 79 puts the cross's left edge at 79 + 1 + 6 = 86, centred
    // vertically in the content row.
    return {wordsRect().right() + 1 + spacing, verticalPadding + (contentHeight() - crossSide) / 2, crossSide,
            crossSide};
}

void Chip::resizeEvent(QResizeEvent*) {
    // The cross's button reaches from halfway into the spacing to the chip's right edge.
    const QRect cross = crossRect();
    words_->setGeometry(wordsRect());
    // With the cross at 86 the button runs from 83 to the right edge at full height, so the
    // padding around the glyph also takes hits.
    cross_->setGeometry(cross.left() - spacing / 2, 0, width() - (cross.left() - spacing / 2), height());
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF whole = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Sky::horizon());
    // A corner radius of half the height turns the rectangle into a full capsule.
    painter.drawRoundedRect(whole, whole.height() / 2, whole.height() / 2);

    painter.save();
    // Icon, symbol and text dim together; save and restore keep this opacity from reaching the
    // cross.
    if (words_->isDown())
        painter.setOpacity(chipPressedOpacity);
    if (!icon_.isNull())
        painter.drawImage(QRectF(iconRect()), icon_);
    if (!symbol_.isEmpty())
        painter.drawImage(QRectF(symbolRect()), symbolImage(symbol_, symbolSide, Sky::button(), painter));
    painter.setPen(Sky::ink());
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                     text_);
    painter.restore();

    painter.save();
    // The cross dims on its own, only while its button is down.
    if (cross_->isDown())
        painter.setOpacity(chipPressedOpacity);
    painter.drawImage(QRectF(crossRect()), symbolImage("xmark", crossSide, Sky::inkSoft(), painter));
    painter.restore();

    // Focus on the words rings the whole capsule; focus on the cross rings only a circle 3.5 px
    // outside its glyph.
    if (words_->hasFocus())
        FocusRing::paint(painter, whole, whole.height() / 2, FocusRing::Ground::pale);
    if (cross_->hasFocus())
        FocusRing::paintEllipse(painter, QRectF(crossRect()).adjusted(-3.5, -3.5, 3.5, 3.5), FocusRing::Ground::pale);
}

void Chip::setIcon(const QImage& icon) {
    // Ignores a null picture, and also any chip made without an icon, so the layout derived from
    // icon_ never changes and the size stays valid.
    if (icon_.isNull() || icon.isNull())
        return;
    icon_ = icon;
    update();
}

} // namespace ostrel::ui
