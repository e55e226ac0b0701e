#pragma once

// moc cannot read the core's headers (concepts); it needs none of their names.
#ifndef Q_MOC_RUN
#include "core/foundation/Calendar.hpp"
#endif

#include <QAbstractSpinBox>
#include <QTime>

#include <cstdint>

namespace ostrel::ui {

// The time picker's field: a time of day as text the student types, read by TypedTime in the
// calendar's locale, on either clock. Not a QTimeEdit: its parser takes keys one section at a
// time, so a whole time typed over a selection ("10:48 PM") is refused key by key, a typed "P" is
// held as an unfinished "P" that leaving the field quietly turns back into the time before, and
// nothing it refuses is ever shown. Here Qt's line editing stays whole (selection, cursor, undo,
// paste) and the spin box's keys step the part under the cursor: Up and Down move the hour, the
// minute or the day period, round the clock.
//
// Every change that reads becomes time() at once and is told through timeChanged. A text that does
// not read stays as typed, is told through readableChanged and leaves time() as it was; leaving
// the field or pressing Return writes a readable text the locale's way ("10:48 pm" becomes
// "10:48 PM"). A click selects the part under it; coming in any other way (Tab, the pop-up opening
// with the keyboard in the field) selects the whole text, to be typed over. A separator typed
// where the text already has one walks over it to the next part, and the start of a day period is
// completed to the locale's word ("P" to "PM", the rest selected).
//
// Threading: the GUI thread only.
class TimeField : public QAbstractSpinBox {
    Q_OBJECT
public:
    TimeField(const Calendar& calendar, QWidget* parent = nullptr);

    // The last time the text read as.
    QTime time() const;
    // Shows time in the locale's way and tells timeChanged when it differs from time().
    void setTime(QTime time);
    // Whether the text as it stands reads as a time.
    bool readable() const { return readable_; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& position) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void timeChanged(QTime time);
    void readableChanged(bool readable);

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readText(const QString& text);
    void showMinute(std::int64_t minute);
    void tidy();
    void selectPartAtCursor();
    bool completePeriod();

    Calendar calendar_;
    std::int64_t minute_ = 0;
    bool readable_ = true;
};

} // namespace ostrel::ui
