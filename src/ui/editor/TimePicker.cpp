#include "ui/editor/TimePicker.hpp"

#include "app/editor/Wording.hpp"
#include "ui/cloud/WindowShape.hpp"
#include "ui/editor/EditorStyle.hpp"
#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/PlainLabel.hpp"
#include "ui/theme/Sky.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPainter>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace ostrel::ui {

namespace {

constexpr const char* dayProperty = "ostrelWeekday";

// A round day button: filled blue with white text when the day is on.
class DayButton : public QAbstractButton {
public:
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
        if (hasFocus()) {
            FocusRing::paintEllipse(painter, QRectF(rect()),
                                    isChecked() ? FocusRing::Ground::deep : FocusRing::Ground::pale);
        }
    }
    // The owner decides whether a day is on.
    void nextCheckState() override {}
};

// A time field whose parts are typed over: a click or Tab into it selects the hour or minute
// under the cursor, as a typed digit would otherwise be refused while the old value stands.
class TimeField : public QTimeEdit {
public:
    explicit TimeField(QWidget* parent) : QTimeEdit(parent) { lineEdit()->installEventFilter(this); }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QTimeEdit::focusInEvent(event);
        selectCurrent();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // After the line edit has placed its cursor: the part the cursor is in.
        if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease) {
            const bool handled = QTimeEdit::eventFilter(watched, event);
            selectCurrent();
            return handled;
        }
        return QTimeEdit::eventFilter(watched, event);
    }

private:
    void selectCurrent() {
        if (!lineEdit()->hasSelectedText()) {
            setSelectedSection(currentSection());
        }
    }
};

bool isPatternLetter(QChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

QWidget* TimePicker::popover(const Cue::Time& cue, const Calendar& calendar, Changed changed, QWidget* parent) {
    auto* popover = new QWidget(parent, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setAttribute(Qt::WA_TranslucentBackground);
    WindowShape::follow(popover);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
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
    time_ = new TimeField(this);
    // The locale's own day-period words ("AM"), as the chip beside it writes them.
    time_->setLocale(QLocale(QString::fromStdString(calendar.locale())));
    time_->setDisplayFormat(displayFormat(Wording::timePattern(calendar)));
    styleTimeField(time_, 14);
    const std::int64_t minute = ((cue.minute % 1440) + 1440) % 1440;
    time_->setTime(QTime(static_cast<int>(minute / 60), static_cast<int>(minute % 60)));
    label->setBuddy(time_);
    connect(time_, &QTimeEdit::timeChanged, this, [this](QTime time) {
        if (changed_) {
            changed_(choice_.setTime(time.hour(), time.minute()));
        }
    });
    timeRow->addWidget(label);
    timeRow->addWidget(time_);
    timeRow->addStretch();
    column->addLayout(timeRow);

    auto* dayRow = new QHBoxLayout;
    dayRow->setSpacing(5);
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
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Sky::faded(Sky::button(), 0.3), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(card, 14, 14);
}

QString TimePicker::displayFormat(const std::string& pattern) {
    const QString text = QString::fromStdString(pattern);
    QString format;
    for (qsizetype at = 0; at < text.size();) {
        const QChar c = text[at];
        if (c == '\'') {
            // Quoted text is literal in both; '' is a quote in both.
            const qsizetype end = text.indexOf('\'', at + 1);
            const qsizetype next = end < 0 ? text.size() : end + 1;
            format += text.mid(at, next - at);
            at = next;
            continue;
        }
        qsizetype run = at;
        while (run < text.size() && text[run] == c) {
            ++run;
        }
        const qsizetype count = run - at;
        const QString two = count >= 2 ? QStringLiteral("%1%1") : QStringLiteral("%1");
        if (!isPatternLetter(c)) {
            format += text.mid(at, count);
        } else if (c == 'h' || c == 'K') {
            format += two.arg('h');
        } else if (c == 'H' || c == 'k') {
            format += two.arg('H');
        } else if (c == 'm' || c == 's') {
            format += two.arg(c);
        } else if (c == 'a' || c == 'b' || c == 'B') {
            format += QStringLiteral("AP");
        }
        at = run;
    }
    // Letters Qt has no match for may leave a separator at either end.
    return format.trimmed();
}

std::int64_t TimePicker::dayOf(const QAbstractButton* button) {
    return button->property(dayProperty).toLongLong();
}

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
