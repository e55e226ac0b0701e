/*
 * Draws the settings' calendar options as checkable cards. A CalendarChoice is a button that lays
 * out a mark in a fixed slot, a title and a word-wrapped detail, then paints its own rounded card
 * and check circle around them. Its child widgets let mouse events pass through, so a click
 * anywhere on the card goes to the button. setChosen and setDetail repaint or re-measure only when
 * the value changes. DesktopCalendarMark is one such mark: a white rounded square holding the
 * theme's calendar glyph.
 */
#include "ui/settings/CalendarChoice.hpp"

#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ostrel::ui {

namespace {

constexpr int choiceCheckSide = 20;
constexpr int markSlot = 34;
// The card's padding; the check circle sits inside the right padding as well.
constexpr QMargins choiceInner{14, 11, 14, 11};

} // namespace

CalendarChoice::CalendarChoice(QWidget* mark, const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // The button takes focus from Tab only, not from a click.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    // The right margin also covers the check circle and a 12 gap. Wrapped text therefore stops 14
    // + 20 + 12 = 46 from the right edge, while the circle spans from 34 to 14 from that edge.
    row->setContentsMargins(choiceInner.left(), choiceInner.top(), choiceInner.right() + choiceCheckSide + 12, choiceInner.bottom());
    row->setSpacing(12);
    // Every mark stands in the same slot, so the names line up whatever the mark's own size.
    auto* slot = new QWidget(this);
    slot->setFixedSize(markSlot, markSlot);
    slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setParent(slot);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The mark is centred using its size at this moment, so it must already be sized: a 28 mark
    // stands at 3,3.
    mark->move((markSlot - mark->width()) / 2, (markSlot - mark->height()) / 2);
    row->addWidget(slot, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    title_ = plainLabel(Fonts::font(15, Fonts::Weight::semibold), Sky::ink(), this);
    title_->setText(title);
    // The labels let clicks through, so they reach the button.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    detail_ = plainLabel(Fonts::font(13, Fonts::Weight::regular), Sky::inkSoft(), this);
    detail_->setWordWrap(true);
    detail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->addWidget(title_);
    text->addWidget(detail_);
    row->addLayout(text, 1);
}

void CalendarChoice::setDetail(const QString& detail) {
    if (detail_->text() != detail) {
        detail_->setText(detail);
        // A new wrapped detail can change the card's height, so the layout's size is asked for
        // again.
        updateGeometry();
    }
}

void CalendarChoice::setChosen(bool chosen) {
    if (chosen_ != chosen) {
        chosen_ = chosen;
        // Assistive technologies hear "selected" for the chosen card, and an empty description
        // otherwise.
        setAccessibleDescription(chosen ? "selected" : "");
        update();
    }
}

QSize CalendarChoice::sizeHint() const {
    // The hint is 384 wide, with the height measured for that width because the detail wraps.
    return {384, heightForWidth(384)};
}

int CalendarChoice::heightForWidth(int width) const {
    return layout()->heightForWidth(width);
}

void CalendarChoice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 0.75 inset keeps the 1.5-pixel outline inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(card, 16, 16);
    // A choice that cannot be had here is never drawn as the chosen one.
    const bool marked = chosen_ && isEnabled();
    QColor fill = marked ? Sky::horizon() : Sky::faded(Sky::horizon(), 0.35);
    // While pressed, the fill fades a further step.
    if (isDown()) {
        fill = Sky::faded(fill, 0.8);
    }
    painter.fillPath(shape, fill);
    if (marked) {
        painter.setPen(QPen(Sky::button(), 1.5));
        painter.drawPath(shape);
    }
    // The check ends at the right padding and is centred vertically.
    const QRect check(width() - choiceInner.right() - choiceCheckSide, (height() - choiceCheckSide) / 2, choiceCheckSide, choiceCheckSide);
    if (!isEnabled()) {
        return; // nothing to choose here: no circle to tick
    }
    const QImage symbol = chosen_ ? Icons::image("checkmark.circle.fill", check.size(), Sky::button(), devicePixelRatioF())
                                  : Icons::image("circle", check.size(), Sky::faded(Sky::inkSoft(), 0.5), devicePixelRatioF());
    painter.drawImage(check, symbol);
    if (hasFocus()) {
        // The focus ring is drawn last, over the card and its outline.
        FocusRing::paint(painter, card, 16, FocusRing::Ground::pale);
    }
}

DesktopCalendarMark::DesktopCalendarMark(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
}

void DesktopCalendarMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = width();
    QPainterPath square;
    // The corner radius is 22 % of the side; the square is inset by 0.5 so its 1-pixel border
    // falls on whole pixels.
    square.addRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), 0.22 * s, 0.22 * s);
    painter.fillPath(square, Qt::white);
    painter.setPen(QPen(QColor::fromRgbF(0.85f, 0.85f, 0.85f), 1));
    painter.drawPath(square);
    // The glyph is 62 % of the side, truncated: a side of 28 gives 17, centred at 5,5.
    const int glyph = static_cast<int>(s * 0.62);
    const QRect at((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph);
    painter.drawImage(at, Icons::image("calendar", at.size(), Sky::button(), devicePixelRatioF()));
}

} // namespace ostrel::ui
