/*
 * Lays out the settings card once, in the constructor, as a stack of rectangles: title bar,
 * breadcrumb strip, a list of two rows joined by a 1 px divider, and the switch in the lower row.
 * paintAt draws every frame from those rectangles; only the pulse and the pointer's sideways shift
 * depend on the time it is given. spokenText builds the same instruction as a sentence for the
 * accessible name, and pointerRect is measured from its text on each call.
 */
#include "ui/onboarding/SettingsDiagram.hpp"

#include "ui/onboarding/MockControls.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetricsF>
#include <QPainter>

namespace ostrel::ui {

namespace {

constexpr double titleBarHeight = 30;
constexpr double crumbsHeight = 28;
constexpr double listPadding = 12;
constexpr double rowPaddingX = 10;
constexpr double rowPaddingY = 7;
constexpr double settingsRadius = 14;
// The pointer's right edge sits 128 past the switch's right edge, and the card's right edge sits
// 22 past it (10 row padding plus 12 list padding), so the label overhangs the card by 106.
constexpr double settingsPointerPush = 128;
// The divider leaves the first 40 px of the row clear and runs to the row's right edge.
constexpr double dividerIndent = 40;

} // namespace

SettingsDiagram::SettingsDiagram(Page page, bool live, QWidget* parent) : Diagram(live, parent), page_(std::move(page)) {
    setAccessibleName(spokenText(page_));
    // A row is the icon plus 7 above and below.
    const double rowHeight = MockControls::rowIconSide + 2 * rowPaddingY;
    // 30 + 28 + 1 + 12 = 71 plus two rows: the list starts right under the breadcrumb, so the 12
    // of padding is only at the bottom, and the 1 is the divider between the rows.
    const double height = titleBarHeight + crumbsHeight + 2 * rowHeight + 1 + listPadding;
    // Centred across the width the widget has when built, and down the height of Diagram::size.
    card_ = QRectF((width() - cardWidth) / 2, (Diagram::size.height() - height) / 2.0, cardWidth, height);
    titleBar_ = QRectF(card_.left(), card_.top(), cardWidth, titleBarHeight);
    crumbs_ = QRectF(card_.left() + 14, titleBar_.bottom(), cardWidth - 28, crumbsHeight);
    list_ = QRectF(card_.left() + listPadding, crumbs_.bottom(), cardWidth - 2 * listPadding, 2 * rowHeight + 1);
    otherRow_ = QRectF(list_.left(), list_.top(), list_.width(), rowHeight);
    // One pixel under the other row, leaving the gap the divider is drawn in.
    row_ = QRectF(list_.left(), otherRow_.bottom() + 1, list_.width(), rowHeight);
    // Right-aligned 10 in from the row's end and centred on the row's height.
    toggle_ = QRectF(QPointF(row_.right() - rowPaddingX - MockControls::toggleSize.width(),
                             row_.center().y() - MockControls::toggleSize.height() / 2),
                     MockControls::toggleSize);
}

// For example desktop, pane "Location", row "Maps" gives "In the desktop's settings, Location:
// turn on the switch next to Maps."
QString SettingsDiagram::spokenText(const Page& page) {
    const QString where = page.frame == Page::Frame::browser ? QStringLiteral("On your browser's ") + page.pane +
                                                                   QStringLiteral(" page")
                                                             : QStringLiteral("In the desktop's settings, ") + page.pane;
    return where + QStringLiteral(": turn on the switch next to ") + page.rowName + QStringLiteral(".");
}

QRectF SettingsDiagram::pointerRect() const {
    const QString text = QStringLiteral("Turn this on");
    const QSizeF size = MockControls::pointerSize(text);
    // Centred on the switch's height; paintAt adds the time-dependent shift to this rectangle's
    // corner.
    return {QPointF(toggle_.right() - size.width() + settingsPointerPush, toggle_.center().y() - size.height() / 2), size};
}

void SettingsDiagram::paintAt(QPainter& painter, double seconds) {
    MockControls::card(painter, card_, settingsRadius, QColor::fromRgbF(0.94f, 0.94f, 0.94f));

    // The window's own bar: the desktop's title with its close button, or the browser's address.
    painter.save();
    if (page_.frame == Page::Frame::desktop) {
        painter.setFont(Fonts::font(12, Fonts::Weight::bold));
        painter.setPen(Sky::ink());
        painter.drawText(titleBar_, Qt::AlignCenter, QStringLiteral("Settings"));
        const QRectF close(titleBar_.right() - 10 - 16, titleBar_.center().y() - 8, 16, 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Sky::faded(MockControls::secondary(), 0.2));
        painter.drawEllipse(close);
        MockControls::symbol(painter, close.adjusted(4, 4, -4, -4), QStringLiteral("xmark"), Sky::ink());
    } else {
        // 30 high bar less 6 and 4 leaves a 20 high field; a radius of half its height makes it a
        // pill, and the 40 on the left leaves room for the back chevron at 14.
        const QRectF field = titleBar_.adjusted(40, 6, -14, -4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(field, field.height() / 2, field.height() / 2);
        painter.setFont(Fonts::font(11, Fonts::Weight::regular));
        painter.setPen(MockControls::secondary());
        painter.drawText(field.adjusted(10, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, page_.place);
        MockControls::symbol(painter, QRectF(titleBar_.left() + 14, titleBar_.center().y() - 6, 12, 12) .translated(0, 1),
                             QStringLiteral("chevron.left"), MockControls::secondary());
    }
    painter.restore();

    // The breadcrumb: "‹ Privacy › Location", or the browser page's title.
    painter.save();
    const QFont plain = Fonts::font(12, Fonts::Weight::regular);
    const QFont strong = Fonts::font(12, Fonts::Weight::semibold);
    double x = crumbs_.left();
    // Sits 9 below the strip's top, (28 - 10) / 2; each 20 high text box runs from 10 above this
    // line to 10 below it, so its text is centred on it.
    const double middle = crumbs_.top() + (crumbs_.height() - 10) / 2;
    // Desktop: back chevron, group name, a faded right chevron, then the pane; x advances past
    // each piece plus a 6 gap. Browser: the pane alone, from the strip's left.
    if (page_.frame == Page::Frame::desktop) {
        MockControls::symbol(painter, QRectF(x, middle - 6, 12, 12), QStringLiteral("chevron.left"),
                             MockControls::secondary());
        x += 12 + 6;
        painter.setFont(plain);
        painter.setPen(MockControls::secondary());
        // The group's measured width places the chevron right after it; the box gets 2 px of slack
        // beyond that width.
        const double placeWidth = QFontMetricsF(plain).horizontalAdvance(page_.place);
        painter.drawText(QRectF(x, middle - 10, placeWidth + 2, 20), Qt::AlignLeft | Qt::AlignVCenter, page_.place);
        x += placeWidth + 6;
        MockControls::symbol(painter, QRectF(x, middle - 4, 8, 8), QStringLiteral("chevron.right"),
                             Sky::faded(MockControls::secondary(), 0.7));
        x += 8 + 6;
    }
    painter.setFont(strong);
    painter.setPen(Sky::ink());
    // The pane gets whatever width is left up to the strip's right edge.
    painter.drawText(QRectF(x, middle - 10, crumbs_.right() - x, 20), Qt::AlignLeft | Qt::AlignVCenter, page_.pane);
    painter.restore();

    // The list: the other app's row, a divider, and ours.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The list's white ground goes down first so both rows paint over it.
    painter.drawRoundedRect(list_, 8, 8);
    painter.restore();
    MockControls::fakeRow(painter, otherRow_, page_.otherApp, true);
    painter.save();
    painter.setPen(QPen(Sky::faded(MockControls::secondary(), 0.25), 1));
    // At bottom + 0.5 the 1 px line fills exactly the one-pixel gap between the rows.
    painter.drawLine(QPointF(otherRow_.left() + dividerIndent, otherRow_.bottom() + 0.5),
                     QPointF(otherRow_.right(), otherRow_.bottom() + 0.5));
    painter.restore();

    const QRectF icon(row_.left() + rowPaddingX, row_.center().y() - MockControls::rowIconSide / 2,
                      MockControls::rowIconSide, MockControls::rowIconSide);
    // No symbol: our app icon; otherwise the symbol, inset 3, on a rounded square of the horizon
    // colour.
    if (page_.rowSymbol.isEmpty()) {
        MockControls::appIcon(painter, icon);
    } else {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Sky::horizon());
        painter.drawRoundedRect(icon, 5, 5);
        painter.restore();
        MockControls::symbol(painter, icon.adjusted(3, 3, -3, -3), page_.rowSymbol, MockControls::accent());
    }
    painter.save();
    const QFont name = Fonts::font(12, Fonts::Weight::medium);
    const QFont small = Fonts::font(10, Fonts::Weight::regular);
    const double textLeft = icon.right() + 8;
    // The text stops 8 short of the switch.
    const double textWidth = toggle_.left() - 8 - textLeft;
    const double nameHeight = QFontMetricsF(name).height();
    const double subHeight = page_.subrow ? QFontMetricsF(small).height() + 1 : 0;
    // Name and optional subrow are centred together as one block; subHeight counts the 1 px gap
    // between them.
    const double top = row_.center().y() - (nameHeight + subHeight) / 2;
    painter.setFont(name);
    painter.setPen(Sky::ink());
    painter.drawText(QRectF(textLeft, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, page_.rowName);
    if (page_.subrow) {
        painter.setFont(small);
        painter.setPen(MockControls::secondary());
        // subHeight - 1 gives back the small font's own height below that gap.
        painter.drawText(QRectF(textLeft, top + nameHeight + 1, textWidth, subHeight - 1),
                         Qt::AlignLeft | Qt::AlignVCenter, *page_.subrow);
    }
    painter.restore();
    // The switch is drawn off; the pulse ringing it and the pointer's shift are the parts that
    // move with seconds.
    MockControls::toggle(painter, toggle_.topLeft(), false);
    MockControls::pulse(painter, toggle_, MockControls::toggleRadius, seconds);
    MockControls::pointer(painter, pointerRect().topLeft() + QPointF(MockControls::pointerShift(seconds), 0),
                          QStringLiteral("Turn this on"));
}

} // namespace ostrel::ui
