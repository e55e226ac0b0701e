/*
 * Draws a mock alert card inside a Diagram frame and exposes its layout for other code to reuse.
 * The constructor measures the wrapped title and the optional message, and layOut() then fixes
 * every rectangle once, in frame coordinates. paintAt() only draws into those stored rectangles,
 * so the text is set at construction and not changed afterwards. highlighted() turns the raw index
 * into an optional, and both painting and pointerRect() go through it, so an index outside the
 * buttons draws no ring and no pointer. spokenText() builds the accessible sentence from the same
 * title and buttons.
 */
#include "ui/onboarding/AlertDiagram.hpp"

#include "ui/onboarding/MockControls.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetricsF>
#include <QPainter>

namespace ostrel::ui {

namespace {

constexpr double alertPadding = 16;
constexpr double alertIconSide = 44;
constexpr double alertSpacing = 10;
constexpr double alertButtonsAbove = 4;
constexpr double alertButtonSpacing = 6;
constexpr double alertRadius = 14;
// How far the pointer label's right edge stands to the right of the highlighted button's right
// edge, which puts the label out beside the card with its arrow toward the button.
constexpr double alertPointerPush = 118;
constexpr int alertTitleFont = 12;
constexpr int alertMessageFont = 10;

// Gives the height of text word-wrapped at width. The 1000-point tall box only gives the text room
// to wrap, so the result is the height of the wrapped block itself.
double alertTextHeight(const QFont& font, double width, const QString& text) {
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1000), Qt::AlignHCenter | Qt::TextWordWrap, text).height();
}

} // namespace

AlertDiagram::AlertDiagram(QString title, std::optional<QString> message, QStringList buttons, int highlighted,
                           bool live, QWidget* parent)
    : Diagram(live, parent), title_(std::move(title)), message_(std::move(message)), buttons_(std::move(buttons)),
      highlighted_(highlighted) {
    // The accessible name is fixed here from the constructor's arguments and is not updated later.
    setAccessibleName(spokenText(title_, buttons_, highlighted_));
    layOut();
}

std::optional<int> AlertDiagram::highlighted() const {
    if (highlighted_ < 0 || highlighted_ >= buttons_.size()) {
        return std::nullopt;
    }
    return highlighted_;
}

QString AlertDiagram::spokenText(const QString& title, const QStringList& buttons, int highlighted) {
    // The question's own full stop serves: no "..".
    QString question = title;
    // Example: the title "Allow this." with buttons Allow and Later and highlighted 0 gives "A box
    // will ask: Allow this. Click Allow." A title without a trailing full stop gets one added.
    if (question.endsWith(QLatin1Char('.'))) question.chop(1);
    QString text = QStringLiteral("A box will ask: ") + question + QStringLiteral(".");
    if (highlighted >= 0 && highlighted < buttons.size()) {
        text += QStringLiteral(" Click ") + buttons.at(highlighted) + QStringLiteral(".");
    }
    return text;
}

void AlertDiagram::layOut() {
    // Text and buttons share one inner width: 230 - 2 × 16 = 198.
    const double inner = cardWidth - 2 * alertPadding;
    const double titleHeight = alertTextHeight(Fonts::font(alertTitleFont, Fonts::Weight::bold), inner, title_);
    const double messageHeight =
        message_ ? alertTextHeight(Fonts::font(alertMessageFont, Fonts::Weight::regular), inner, *message_) : 0;
    const double buttonHeight = MockControls::buttonHeight();
    const auto count = static_cast<double>(buttons_.size());
    // Worked height with no message, two buttons of height B and a title of height T: 16 + 44 + 10
    // + T, then 10 + 4 + 2B + 6, then 16, which totals 106 + T + 2B.
    double height = alertPadding + alertIconSide + alertSpacing + titleHeight;
    if (message_) height += alertSpacing + messageHeight;
    if (!buttons_.isEmpty()) height += alertSpacing + alertButtonsAbove + count * buttonHeight + (count - 1) * alertButtonSpacing;
    height += alertPadding;

    // The card is centred across the widget's width and within the 252-high frame, not within the
    // taller widget, because paintAt draws in frame coordinates after Diagram shifts past the
    // bleed.
    card_ = QRectF((width() - cardWidth) / 2, (Diagram::size.height() - height) / 2.0, cardWidth, height);
    double y = card_.top() + alertPadding;
    icon_ = QRectF(card_.center().x() - alertIconSide / 2, y, alertIconSide, alertIconSide);
    y += alertIconSide + alertSpacing;
    titleRect_ = QRectF(card_.left() + alertPadding, y, inner, titleHeight);
    y += titleHeight;
    if (message_) {
        y += alertSpacing;
        messageRect_ = QRectF(card_.left() + alertPadding, y, inner, messageHeight);
        y += messageHeight;
    }
    y += alertSpacing + alertButtonsAbove;
    // Cleared first so that laying out again cannot append duplicates. ConsentBox reads these
    // rectangles by index to place its real buttons over them.
    buttonRects_.clear();
    for (int index = 0; index < buttons_.size(); ++index) {
        buttonRects_.emplace_back(card_.left() + alertPadding, y, inner, buttonHeight);
        y += buttonHeight + alertButtonSpacing;
    }
}

std::optional<QRectF> AlertDiagram::pointerRect() const {
    const std::optional<int> index = highlighted();
    if (!index) {
        return std::nullopt;
    }
    const QRectF& button = buttonRects_.at(static_cast<std::size_t>(*index));
    const QSizeF size = MockControls::pointerSize(QStringLiteral("Click this"));
    return QRectF(QPointF(button.right() - size.width() + alertPointerPush, button.center().y() - size.height() / 2), size);
}

void AlertDiagram::paintAt(QPainter& painter, double seconds) {
    // The order of drawing matters. The card and its shadow go first, then the icon, the text and
    // the buttons on top of it, and the pulse ring and pointer last so that they sit above the
    // buttons.
    MockControls::card(painter, card_, alertRadius, QColor::fromRgbF(0.96f, 0.96f, 0.96f));
    MockControls::appIcon(painter, icon_);
    painter.setPen(Sky::ink());
    painter.setFont(Fonts::font(alertTitleFont, Fonts::Weight::bold));
    painter.drawText(titleRect_, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title_);
    if (message_) {
        painter.setPen(MockControls::secondary());
        painter.setFont(Fonts::font(alertMessageFont, Fonts::Weight::regular));
        painter.drawText(messageRect_, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, *message_);
    }
    const std::optional<int> lit = highlighted();
    for (int index = 0; index < buttons_.size(); ++index) {
        MockControls::button(painter, buttonRects_.at(static_cast<std::size_t>(index)), buttons_.at(index),
                             lit == index);
    }
    if (lit) {
        MockControls::pulse(painter, buttonRects_.at(static_cast<std::size_t>(*lit)), MockControls::buttonRadius,
                            seconds);
        // pointerRect() returns none only when highlighted() does, and lit was checked above, so
        // it has a value here. The pointer is then slid sideways by pointerShift().
        const QRectF at = *pointerRect();
        MockControls::pointer(painter, at.topLeft() + QPointF(MockControls::pointerShift(seconds), 0),
                              QStringLiteral("Click this"));
    }
}

} // namespace ostrel::ui
