/*
 * A popup with a time field and a row of weekday buttons that edit one Cue::Time held in choice_.
 * Each edit goes through choice_ (setTime for the field, toggle for a day), and whatever choice_
 * returns is passed to the changed callback when one is set. A warning line shows while the
 * field's text does not read, and the popup's fixed-size layout grows and shrinks the window with
 * it. Day buttons never check themselves; after each toggle, every button is set from choice_
 * again.
 */
#include "ui/editor/TimePicker.hpp"

#include "app/editor/Wording.hpp"
#include "ui/cloud/WindowShape.hpp"
#include "app/editor/TypedTime.hpp"
#include "ui/editor/EditorStyle.hpp"
#include "ui/editor/TimeField.hpp"
#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel::ui {

namespace {

// Each DayButton carries its weekday under this property, and dayOf reads it back.
constexpr const char* dayProperty = "ostrelWeekday";
constexpr int messageSize = 12;
constexpr int messageSymbolSide = 14;
constexpr int messageSpacing = 6;

// A round day button: filled blue with white text when the day is on.
class DayButton : public QAbstractButton {
public:
    // A fixed 28 × 28 size makes the drawn ellipse a circle. Tab focus alone means a click does
    // not take focus away from the time field.
    DayButton(const QString& letter, std::int64_t day, QWidget* parent) : QAbstractButton(parent) {
        setText(letter);
        setProperty(dayProperty, static_cast<qlonglong>(day));
        setFont(Fonts::font(13, Fonts::Weight::bold));
        setFixedSize(28, 28);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? Sky::button() : Sky::horizon());
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(isChecked() ? QColor(Qt::white) : Sky::ink());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
        // The ring's ground follows the fill: deep on the blue of a day that is on, pale on the
        // horizon colour of one that is off.
        if (hasFocus()) {
            FocusRing::paintEllipse(painter, QRectF(rect()),
                                    isChecked() ? FocusRing::Ground::deep : FocusRing::Ground::pale);
        }
    }
    // The owner decides whether a day is on.
    void nextCheckState() override {}
};

} // namespace

QWidget* TimePicker::popover(const Cue::Time& cue, const Calendar& calendar, Changed changed, QWidget* parent) {
    // As a Qt::Popup it closes on a click outside, and WA_DeleteOnClose then deletes it along with
    // the picker inside it.
    auto* popover = new QWidget(parent, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    WindowShape::follow(popover);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window follows the picker's size: it grows by the message line and back.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new TimePicker(cue, calendar, std::move(changed), popover));
    return popover;
}

TimePicker::TimePicker(const Cue::Time& cue, const Calendar& calendar, Changed changed, QWidget* parent)
    : QWidget(parent), choice_(cue), changed_(std::move(changed)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* timeRow = new QHBoxLayout;
    QLabel* label = plainLabel(Fonts::font(14, Fonts::Weight::regular), Sky::ink(), this);
    label->setText("Time");
    time_ = new TimeField(calendar, this);
    styleTimeField(time_, 14);
    // The cue's minute is wrapped into the day, as in TimeField: -60 gives 1380, that is 23:00.
    const std::int64_t minute = ((cue.minute % 1440) + 1440) % 1440;
    time_->setTime(QTime(static_cast<int>(minute / 60), static_cast<int>(minute % 60)));
    label->setBuddy(time_);
    // Connected after setTime, so setting the first time never calls changed_.
    connect(time_, &TimeField::timeChanged, this, [this](QTime time) {
        if (changed_) {
            changed_(choice_.setTime(time.hour(), time.minute()));
        }
    });
    timeRow->addWidget(label, 0, Qt::AlignVCenter);
    timeRow->addWidget(time_, 0, Qt::AlignVCenter);
    timeRow->addStretch();
    column->addLayout(timeRow);

    // A symbol ahead of the sentence, as the editor's other notes stand.
    message_ = new QWidget(this);
    auto* messageRow = new QHBoxLayout(message_);
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->setSpacing(messageSpacing);
    auto* symbol = new QLabel(message_);
    symbol->setPixmap(QPixmap::fromImage(Icons::image("exclamationmark.triangle",
                                                      QSize(messageSymbolSide, messageSymbolSide), Sky::ink())));
    symbol->setFixedSize(messageSymbolSide, messageSymbolSide);
    messageRow->addWidget(symbol, 0, Qt::AlignTop);
    QLabel* messageText = plainLabel(Fonts::font(messageSize, Fonts::Weight::regular), Sky::ink(), message_);
    messageText->setText(QString::fromStdString(TypedTime::unreadable(calendar)));
    messageText->setWordWrap(true);
    messageRow->addWidget(messageText, 1);
    message_->hide();
    // The warning follows readableChanged alone: it shows while the text does not read and hides
    // once it reads again.
    connect(time_, &TimeField::readableChanged, this, [this](bool readable) { message_->setVisible(!readable); });
    column->addWidget(message_);

    auto* dayRow = new QHBoxLayout;
    dayRow->setSpacing(5);
    // Buttons follow the calendar's weekday order. Each shows the very short name, and its
    // accessible name is the short name.
    for (const int day : Wording::weekdayOrder(calendar)) {
        auto* button = new DayButton(QString::fromStdString(Wording::veryShortWeekday(day, calendar)), day, this);
        button->setAccessibleName(QString::fromStdString(Wording::shortWeekday(day, calendar)));
        button->setChecked(choice_.isOn(day));
        connect(button, &QAbstractButton::clicked, this, [this, day] { toggle(day); });
        dayRow->addWidget(button);
        days_.push_back(button);
    }
    column->addLayout(dayRow);
}

void TimePicker::paintEvent(QPaintEvent*) {
    // A white card with a faint blue edge, rounded like the chips it opens from.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px edge on whole pixels and inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Sky::faded(Sky::button(), 0.3), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(card, 14, 14);
}

std::int64_t TimePicker::dayOf(const QAbstractButton* button) {
    return button->property(dayProperty).toLongLong();
}

// Every button is read back from choice_, so the row shows only what choice_ holds after the
// toggle.
void TimePicker::toggle(std::int64_t day) {
    const Cue::Time cue = choice_.toggle(day);
    for (QAbstractButton* button : days_) {
        button->setChecked(choice_.isOn(dayOf(button)));
    }
    if (changed_) {
        changed_(cue);
    }
}

} // namespace ostrel::ui
