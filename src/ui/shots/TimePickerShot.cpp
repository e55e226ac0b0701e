/*
 * Draws the time picker's pop-up on its own for pictures. It reads locale, minute, weekdays and
 * typed from the state and lays the picker out in a host that never appears on screen. It can type
 * keys into the picker's time field, then renders the host onto a pale ground.
 */
#include "ui/editor/TimeField.hpp"
#include "ui/editor/TimePicker.hpp"
#include "ui/shots/Shot.hpp"
#include "ui/shots/Shots.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QPainter>

#include <optional>
#include <string>
#include <vector>

namespace ostrel::ui::shots {
namespace {

constexpr int shotMargin = 16;

struct PickerState {
    std::string locale = "en_US";
    // Minutes from midnight: 9 * 60 = 540 is 09:00.
    std::int64_t minute = 9 * 60;
    std::vector<std::int64_t> weekdays{2, 3, 4, 5, 6};
    std::optional<std::string> typed;
};

PickerState readPickerState(const json::Value& value) {
    PickerState state;
    try {
        const json::ObjectReader reader(value);
        state.locale = reader.value<std::string>("locale", state.locale);
        state.minute = reader.value<std::int64_t>("minute", state.minute);
        state.weekdays = reader.value<std::vector<std::int64_t>>("weekdays", state.weekdays);
        state.typed = reader.optional<std::string>("typed");
    } catch (const json::DecodingError& e) {
        throw ShotError(e.what());
    }
    return state;
}

// Each character as the key that types it: Qt's codes of the printable ASCII keys are their
// upper-case characters.
void typeInto(QWidget& field, const QString& text) {
    for (const QChar c : text) {
        // For 'a' the key is 'A', which is Qt::Key_A. A non-ASCII character gets Key_unknown,
        // while the event's text still carries the character.
        const int key = c.unicode() < 0x80 ? static_cast<int>(c.toUpper().unicode()) : static_cast<int>(Qt::Key_unknown);
        // Press and release are both sent straight to the field, not through the focus chain.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&field, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&field, &release);
    }
}

} // namespace

QImage timePicker(const json::Value& value) {
    const PickerState state = readPickerState(value);
    std::optional<Calendar> calendar;
    try {
        // The zone is fixed to UTC, and only the locale comes from the state; a locale the
        // Calendar refuses becomes a ShotError that names the key.
        calendar.emplace("UTC", state.locale);
    } catch (const std::exception& e) {
        throw ShotError("\"locale\": " + std::string(e.what()));
    }

    // The picker's pop-up window, drawn where it would stand.
    QWidget host;
    // With this attribute, show() lays out and polishes the widgets without a window appearing on
    // screen.
    host.setAttribute(Qt::WA_DontShowOnScreen);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(shotMargin, shotMargin, shotMargin, shotMargin);
    // The host takes the picker's size plus 16 pixels on each side, and that size becomes the
    // image size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* picker = new TimePicker(Cue::Time{state.weekdays, state.minute}, *calendar, {}, &host);
    layout->addWidget(picker);
    host.show();
    if (state.typed) {
        // Tab into the field selects its whole text; the keys type over it.
        QApplication::setActiveWindow(&host);
        picker->time()->setFocus(Qt::TabFocusReason);
        typeInto(*picker->time(), QString::fromStdString(*state.typed));
    }
    QApplication::processEvents();
    // Activates the layout once more after the events are processed, so host.size() below matches
    // the picker as typed into.
    host.layout()->activate();

    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgbF(0.97f, 0.985f, 1.0f));
    QPainter painter(&image);
    host.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    // Clears the application's focus after rendering, so the focus ring appears in the picture but
    // no widget of this host keeps the focus afterwards.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    return image;
}

} // namespace ostrel::ui::shots
