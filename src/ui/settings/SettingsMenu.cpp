/*
 * Draws a QComboBox as a capsule and fills its list from the model without raising change signals.
 * showOptions refills the items only when their texts differ, and then picks the chosen one.
 * sizeHint sizes the width from the widest of the placeholder and the items, clamped, so the
 * capsule follows its options. paintEvent draws the capsule, the elided text, a turned chevron and
 * the focus ring itself, replacing the style's drawing. wheelEvent lets the wheel change the
 * choice only while the menu has focus.
 */
#include "ui/settings/SettingsMenu.hpp"

#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/QtValues.hpp"
#include "ui/theme/Sky.hpp"

#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace ostrel::ui {

namespace {

constexpr int menuHeight = 28;
constexpr int menuPaddingX = 12;
constexpr int chevronSide = 12;
constexpr int widestText = 150; // a long model name is cut short, never the row
constexpr int narrowestText = 80;

} // namespace

SettingsMenu::SettingsMenu(const QString& accessibleName, QWidget* parent) : QComboBox(parent) {
    setAccessibleName(accessibleName);
    setFont(Fonts::font(13, Fonts::Weight::medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setPlaceholderText(QStringLiteral("Pick one"));
    // The list that opens: white, ink text, the choice in the theme's blue.
    setStyleSheet(QStringLiteral("QComboBox QAbstractItemView { color: %1; background: white;"
                                 " selection-background-color: %2; selection-color: white; }")
                      .arg(Sky::ink().name(), Sky::button().name()));
}

void SettingsMenu::showOptions(const std::vector<std::string>& options, const std::string& chosen) {
    QStringList now;
    for (const std::string& option : options) {
        now.push_back(qtext(option));
    }
    QStringList before;
    for (int index = 0; index < count(); ++index) {
        before.push_back(itemText(index));
    }
    // The blocker covers clear, addItems and setCurrentIndex, so no index-change signal reaches
    // listeners while the model's own state is shown.
    const QSignalBlocker quiet(this);
    if (now != before) {
        clear();
        addItems(now);
    }
    // indexOf returns -1 when chosen is not among the options, which leaves the menu with no
    // current item, and the placeholder is painted instead.
    setCurrentIndex(static_cast<int>(now.indexOf(qtext(chosen))));
    updateGeometry();
    update();
}

QSize SettingsMenu::sizeHint() const {
    const QFontMetrics metrics(font());
    int text = metrics.horizontalAdvance(placeholderText());
    for (int index = 0; index < count(); ++index) {
        text = std::max(text, metrics.horizontalAdvance(itemText(index)));
    }
    text = std::clamp(text, narrowestText, widestText);
    // With the widest text at 200 px, it clamps to 150 and the width is 12+150+8+12+12 = 194. With
    // a 40 px text, it rises to 80 and the width is 124. The height is always 28.
    return {menuPaddingX + text + 8 + chevronSide + menuPaddingX, menuHeight};
}

QSize SettingsMenu::minimumSizeHint() const {
    return sizeHint();
}

void SettingsMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = capsule.height() / 2;
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    painter.setPen(QPen(Sky::horizon(), 1.5));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(capsule, radius, radius);

    // The text leaves the padding at both ends, plus the chevron and its 8 px gap. At width 194
    // that gives 194-24-12-8 = 150 px, the clamp's maximum.
    const QRect textRect(menuPaddingX, 0, width() - 2 * menuPaddingX - chevronSide - 8, height());
    const bool none = currentIndex() < 0;
    painter.setPen(none ? Sky::inkSoft() : Sky::ink());
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(none ? placeholderText() : currentText(), Qt::ElideRight,
                                              textRect.width()));

    // The chevron points down: the list opens under the capsule.
    const QPointF centre(width() - menuPaddingX - chevronSide / 2.0, height() / 2.0);
    painter.save();
    painter.translate(centre);
    // The chevron.right icon is turned 90° about its own centre, so that it points down.
    painter.rotate(90);
    painter.drawImage(QRectF(-chevronSide / 2.0, -chevronSide / 2.0, chevronSide, chevronSide),
                      Icons::image(QStringLiteral("chevron.right"), QSize(chevronSide, chevronSide), Sky::button()));
    painter.restore();
    if (hasFocus()) {
        FocusRing::paint(painter, capsule, radius, FocusRing::Ground::pale);
    }
}

void SettingsMenu::wheelEvent(QWheelEvent* event) {
    // The event is ignored so that it goes to the parent, which scrolls. Only a focused menu
    // passes the wheel on to QComboBox.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

} // namespace ostrel::ui
