/*
 * Draws a fixed-size capsule holding an icon and one line of text. measure() stores the text's
 * capped width and middle-elided form whenever the text or font changes. sizeHint and paintEvent
 * both read those stored values, so neither measures text again.
 */
#include "ui/theme/Pill.hpp"

#include "ui/theme/Fonts.hpp"
#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/Sky.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace ostrel::ui {
namespace {

constexpr int pillSpacing = 6;
constexpr QMargins pillPadding(7, 5, 11, 5);

} // namespace

Pill::Pill(const QImage& icon, const QString& text, QWidget* parent) : QWidget(parent), iconImage(icon) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(Fonts::font(13, Fonts::Weight::medium));
    setText(text);
}

Pill::Pill(const QString& symbol, const QString& text, QWidget* parent)
    : Pill(Icons::image(symbol, QSize(iconSide, iconSide), Sky::ink()), text, parent) {}

void Pill::setText(const QString& text) {
    fullText = text;
    setAccessibleName(text);
    measure();
}

void Pill::measure() {
    const QFontMetrics metrics = fontMetrics();
    // This capped width is the text box for sizeHint and paintEvent alike, so the elided text
    // always fits the space it is given.
    textWidth_ = std::min(metrics.horizontalAdvance(fullText), maxTextWidth);
    shown_ = metrics.elidedText(fullText, Qt::ElideMiddle, maxTextWidth);
    // A tool tip only when the text is cut; the empty QString clears one left from longer earlier
    // text.
    setToolTip(shown_ == fullText ? QString() : fullText);
    updateGeometry();
    update();
}

void Pill::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Also reached through the constructor's setFont, before any text is set; setText then
    // measures again.
    if (event->type() == QEvent::FontChange) {
        measure();
    }
}

void Pill::setIcon(const QImage& icon) {
    iconImage = icon;
    update();
}

QString Pill::shownText() const { return shown_; }

QSize Pill::sizeHint() const {
    const int contentHeight = std::max(iconSide, fontMetrics().height());
    // E.g. a text 100 px wide with a 16 px line: 7 + 18 + 6 + 100 + 11 = 142 wide, 5 + 18 + 5 = 28
    // high.
    return {pillPadding.left() + iconSide + pillSpacing + textWidth_ + pillPadding.right(), pillPadding.top() + contentHeight + pillPadding.bottom()};
}

// Equal to sizeHint, so a layout can never squeeze the pill.
QSize Pill::minimumSizeHint() const { return sizeHint(); }

QRect Pill::iconRect() const {
    return {pillPadding.left(), (height() - iconSide) / 2, iconSide, iconSide};
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF whole = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Sky::horizon());
    // A radius of half the height gives fully round ends at any height.
    painter.drawRoundedRect(whole, whole.height() / 2, whole.height() / 2);
    if (!iconImage.isNull()) painter.drawImage(QRectF(iconRect()), iconImage);
    painter.setPen(Sky::ink());
    const QRect textRect(pillPadding.left() + iconSide + pillSpacing, 0, textWidth_, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    if (focusShown_) FocusRing::paint(painter, whole, whole.height() / 2, FocusRing::Ground::pale);
}

void Pill::setFocusShown(bool shown) {
    if (focusShown_ == shown) return;
    focusShown_ = shown;
    update();
}

} // namespace ostrel::ui
