/*
 * Draws one MenuItem as a button: the icon centred in a fixed frame at the left, the title in the
 * room that is left, and an optional badge capsule at the right. The rect methods derive each
 * part's place from the constants and the row's width. paintEvent and sizeHint both use these
 * rects, so the drawing and the requested size agree. The highlight flag follows the pointer here
 * and is cleared by MenuPanel, which also sets the keyboard flag; each setter repaints only on a
 * change.
 */
#include "ui/shell/MenuRow.hpp"

#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetrics>
#include <QPainter>

namespace ostrel::ui {
namespace {

QFont rowTitleFont() { return Fonts::font(MenuRow::titleSize, Fonts::Weight::medium); }
QFont badgeFont() { return Fonts::font(MenuRow::badgeSize, Fonts::Weight::bold); }

} // namespace

MenuRow::MenuRow(MenuItem item, QWidget* parent) : QAbstractButton(parent), item_(std::move(item)) {
    setText(QString::fromStdString(item_.title));
    setAccessibleName(text());
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Rows never take Qt focus; the panel keeps the keyboard and moves the focus ring between rows
    // itself.
    setFocusPolicy(Qt::NoFocus);
}

void MenuRow::setHighlighted(bool highlighted) {
    // Skips the repaint when nothing changes.
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
}

void MenuRow::setKeyboardFocus(bool focus) {
    if (keyboardFocus_ == focus) return;
    keyboardFocus_ = focus;
    update();
}

QRect MenuRow::iconRect() const {
    // Centres the icon in its frame, for example x = 12 + (20 - 16) / 2 = 14 and y = (33 - 16) / 2
    // = 8.
    return {paddingX + (iconFrame - iconSide) / 2, (rowHeight - iconSide) / 2, iconSide, iconSide};
}

QRect MenuRow::badgeRect() const {
    // titleRect and sizeHint test this empty rect with isEmpty to leave room only for a real
    // badge.
    if (!item_.badge) return {};
    const QFontMetrics metrics(badgeFont());
    const QSize size(metrics.horizontalAdvance(QString::fromStdString(*item_.badge)) + 2 * badgePaddingX,
                     metrics.height() + 2 * badgePaddingY);
    // The badge sits paddingX from the row's right edge, centred vertically, as wide as its text
    // plus padding on both sides.
    return {width() - paddingX - size.width(), (rowHeight - size.height()) / 2, size.width(), size.height()};
}

QRect MenuRow::titleRect() const {
    const int left = paddingX + iconFrame + iconSpacing;
    const QRect badge = badgeRect();
    // The title starts at 12 + 20 + 10 = 42 and ends iconSpacing before the badge, or at the right
    // padding. std::max keeps a narrow row from giving a negative width.
    const int right = badge.isEmpty() ? width() - paddingX : badge.left() - iconSpacing;
    return {left, 0, std::max(0, right - left), rowHeight};
}

QSize MenuRow::sizeHint() const {
    const QFontMetrics metrics(rowTitleFont());
    const int badge = badgeRect().isEmpty() ? 0 : badgeRect().width() + iconSpacing;
    // Asks for room for the whole title unelided, plus both paddings, the icon frame and the badge
    // with its gap; the height is always rowHeight.
    return {2 * paddingX + iconFrame + iconSpacing + metrics.horizontalAdvance(text()) + badge, rowHeight};
}

void MenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The capsule shows under the pointer, on the keyboard's row, or while pressed; a pressed row
    // is a shade darker.
    if (highlighted_ || keyboardFocus_ || isDown()) {
        painter.setBrush(isDown() ? Sky::horizon().darker(106) : Sky::horizon());
        // A corner radius of half the height gives the capsule round ends.
        painter.drawRoundedRect(QRectF(rect()), rowHeight / 2.0, rowHeight / 2.0);
    }
    if (keyboardFocus_) {
        FocusRing::paint(painter, QRectF(rect()), rowHeight / 2.0, FocusRing::Ground::pale);
        painter.setPen(Qt::NoPen);
    }

    const QImage icon = Icons::image(QString::fromStdString(item_.symbol), QSize(iconSide, iconSide), Sky::button(),
                                     devicePixelRatioF());
    // A null image draws no icon, but the title and badge still draw.
    if (!icon.isNull()) painter.drawImage(iconRect(), icon);

    const QRect title = titleRect();
    painter.setFont(rowTitleFont());
    painter.setPen(Sky::ink());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(rowTitleFont()).elidedText(text(), Qt::ElideRight, title.width()));

    if (item_.badge) {
        const QRect badge = badgeRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Sky::sun());
        painter.drawRoundedRect(QRectF(badge), badge.height() / 2.0, badge.height() / 2.0);
        painter.setFont(badgeFont());
        painter.setPen(Sky::ink());
        painter.drawText(badge, Qt::AlignCenter, QString::fromStdString(*item_.badge));
    }
}

void MenuRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHighlighted(true);
    // The highlight is set before the signal, and MenuPanel then makes this row current.
    Q_EMIT pointerEntered();
}

void MenuRow::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHighlighted(false);
    // The highlight goes off first; MenuPanel then decides whether the row stays current.
    Q_EMIT pointerLeft();
}

} // namespace ostrel::ui
