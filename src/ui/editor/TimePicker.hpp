#pragma once

// moc cannot read the core's headers (concepts); it needs none of their names.
#ifndef Q_MOC_RUN
#include "app/editor/TimeChoice.hpp"
#endif


#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;

namespace ostrel {
class Calendar;
}

namespace ostrel::ui {

class TimeField;

// The time cue's picker, shown in a pop-up under its chip: a "Time" field of hours and minutes and
// seven round day buttons, lettered with the calendar locale's narrowest weekday names. Both follow
// the calendar as the chip's words do: the field shows the locale's hour cycle ("9:00 AM" in the
// United States, "09:00" in Germany) and the days start on the calendar's first weekday. The field
// takes a time typed on either clock (TimeField); every change that reads hands the cue to write
// to `changed` at once (TimeChoice says how the days are ordered). While the field's text does not
// read, a short line under it says so and gives an example, and nothing is written; the picker
// keeps its own state while it is open.
//
// Threading: the GUI thread only.
class TimePicker : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(const Cue::Time&)>;

    TimePicker(const Cue::Time& cue, const Calendar& calendar, Changed changed, QWidget* parent = nullptr);

    // A picker in a pop-up window of its own over parent: transparent around the picker's card
    // (shaped to it where no compositor runs), deleted when it closes. Not shown yet.
    static QWidget* popover(const Cue::Time& cue, const Calendar& calendar, Changed changed, QWidget* parent);

    TimeField* time() const { return time_; }
    // The day buttons in the order shown; dayOf() gives each one's weekday (1 = Sunday).
    const std::vector<QAbstractButton*>& days() const { return days_; }
    static std::int64_t dayOf(const QAbstractButton* button);
    const TimeChoice& choice() const { return choice_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle(std::int64_t day);

    TimeChoice choice_;
    Changed changed_;
    TimeField* time_;
    QWidget* message_;
    std::vector<QAbstractButton*> days_;
};

} // namespace ostrel::ui
