/*
 * A spin box whose line edit holds free text that TypedTime reads into a minute of the day, in the
 * calendar's locale. Each text change runs readText, which moves minute_ only when the text reads
 * and tracks readable_ on its own, so an unreadable text leaves the last time in place. showMinute
 * works the other way: it wraps a minute into the day, writes it the locale's way and emits
 * timeChanged when the minute moved. Stepping, clicks and typed keys read the current text again
 * and use TypedTime's parts and spans to select the hour, minute or period under the cursor.
 */
#include "ui/editor/TimeField.hpp"

#include "app/editor/TypedTime.hpp"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <optional>
#include <string_view>

namespace ostrel::ui {

namespace {

constexpr std::int64_t minutesPerDay = 24 * 60;

// The view points into the QString's storage, so it is only valid while that string lives
// unchanged; each caller uses it at once.
std::u16string_view view(const QString& text) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

std::optional<TypedTime::Reading> reading(const QString& text, const Calendar& calendar) {
    return TypedTime::read(view(text), calendar);
}

// A span's end is exclusive: begin 3 and end 5 select the two characters at positions 3 and 4.
void select(QLineEdit& line, TypedTime::Span span) {
    line.setSelection(static_cast<int>(span.begin), static_cast<int>(span.end - span.begin));
}

} // namespace

// The filter lets eventFilter see the line edit's mouse releases. minute_ is already 0, so this
// first showMinute writes the text without emitting timeChanged.
TimeField::TimeField(const Calendar& calendar, QWidget* parent) : QAbstractSpinBox(parent), calendar_(calendar) {
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textChanged, this, &TimeField::readText);
    showMinute(0);
}

QTime TimeField::time() const {
    return QTime(static_cast<int>(minute_ / 60), static_cast<int>(minute_ % 60));
}

void TimeField::setTime(QTime time) {
    if (time.isValid()) {
        showMinute(time.hour() * 60 + time.minute());
    }
}

void TimeField::showMinute(std::int64_t minute) {
    const std::int64_t before = minute_;
    // Negative and oversized minutes wrap into the day: -30 gives -30 + 1440 = 1410 (23:30), and
    // 1500 gives 60 (01:00).
    minute_ = ((minute % minutesPerDay) + minutesPerDay) % minutesPerDay;
    const QString text = QString::fromStdString(TypedTime::text(minute_, calendar_));
    // setText fires readText, which finds minute_ already set and emits nothing, so timeChanged is
    // emitted once, below.
    if (lineEdit()->text() != text) {
        lineEdit()->setText(text);
    }
    if (minute_ != before) {
        Q_EMIT timeChanged(time());
    }
}

void TimeField::readText(const QString& text) {
    const auto read = reading(text, calendar_);
    // Only a text that reads moves minute_; while it does not read, time() keeps the last good
    // minute.
    if (read && read->minute != minute_) {
        minute_ = read->minute;
        Q_EMIT timeChanged(time());
    }
    if (read.has_value() != readable_) {
        readable_ = read.has_value();
        Q_EMIT readableChanged(readable_);
    }
}

void TimeField::tidy() {
    // An unreadable text is left as typed rather than replaced by the last good time.
    if (readable_) {
        showMinute(minute_);
    }
}

QValidator::State TimeField::validate(QString& input, int&) const {
    // Never Invalid: a key is never refused, so what cannot be read stays in sight.
    return reading(input, calendar_) ? QValidator::Acceptable : QValidator::Intermediate;
}

QAbstractSpinBox::StepEnabled TimeField::stepEnabled() const {
    // While the text does not read, the arrows and the step keys do nothing.
    return readable_ ? (StepUpEnabled | StepDownEnabled) : StepNone;
}

void TimeField::stepBy(int steps) {
    QLineEdit& line = *lineEdit();
    const auto read = reading(line.text(), calendar_);
    if (!read) {
        return;
    }
    // With a selection, the part is found at its start, so a selected minute is stepped even when
    // the cursor sits at the selection's end.
    const int position = line.hasSelectedText() ? line.selectionStart() : line.cursorPosition();
    const TypedTime::Part part = TypedTime::partAt(*read, static_cast<std::size_t>(position));
    showMinute(TypedTime::step(read->minute, part, steps));
    // The text is read again after showMinute rewrote it, because a part can move (a one-digit
    // hour becoming two digits). Selecting the stepped part again keeps repeated presses on it.
    if (const auto shown = reading(line.text(), calendar_)) {
        if (const auto span = TypedTime::spanOf(*shown, part)) {
            select(line, *span);
        }
    }
}

void TimeField::selectPartAtCursor() {
    QLineEdit& line = *lineEdit();
    if (const auto read = reading(line.text(), calendar_)) {
        const auto part = TypedTime::partAt(*read, static_cast<std::size_t>(line.cursorPosition()));
        if (const auto span = TypedTime::spanOf(*read, part)) {
            select(line, *span);
        }
    }
}

bool TimeField::completePeriod() {
    QLineEdit& line = *lineEdit();
    const QString text = line.text();
    const auto read = reading(text, calendar_);
    // Completion happens only when the cursor stands right at the end of the typed period, that
    // is, just after the letter typed.
    if (!read || !read->period || line.cursorPosition() != static_cast<int>(read->period->end)) {
        return false;
    }
    const auto word = TypedTime::periodWord(*read, view(text), calendar_);
    if (!word) {
        return false;
    }
    const auto begin = static_cast<int>(read->period->begin);
    const auto typed = static_cast<int>(read->period->end - read->period->begin);
    const QString whole = QString::fromStdU16String(*word);
    // For example, "10:48 P" has a period from 6 to 7 (typed 1); a word "PM" makes "10:48 PM" and
    // selects 1 character from position 7, the "M". min guards a typed part longer than the word.
    line.setText(text.left(begin) + whole + text.mid(begin + typed));
    // The rest of the word selected: the next letter typed replaces it ("P", then "M").
    line.setSelection(begin + std::min(typed, static_cast<int>(whole.size())),
                      std::max(0, static_cast<int>(whole.size()) - typed));
    return true;
}

void TimeField::keyPressEvent(QKeyEvent* event) {
    QLineEdit& line = *lineEdit();
    // Tidying first puts the text in the locale's form before the base class handles the key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        tidy();
        QAbstractSpinBox::keyPressEvent(event);
        return;
    }
    const QString typed = event->text();
    // Shift and the keypad still count as plain, so a shifted separator or a keypad digit is
    // checked; with Ctrl, Alt or Meta, the key goes to the base class.
    const bool plain = (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
    if (plain && typed.size() == 1 && !line.hasSelectedText()) {
        // Only without a selection: with one, the typed key must replace the selected text
        // instead.
        if (const auto past = TypedTime::stepOver(view(line.text()), static_cast<std::size_t>(line.cursorPosition()),
                                                  typed.front().unicode())) {
            line.setCursorPosition(static_cast<int>(*past));
            selectPartAtCursor();
            event->accept();
            return;
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
    // A letter is completed after the base class has inserted it, so the line already holds the
    // typed start of the period.
    if (typed.size() == 1 && typed.front().isLetter()) {
        completePeriod();
    }
}

void TimeField::focusInEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusInEvent(event);
    // A click selects the part under it once the line edit has placed its cursor (eventFilter).
    if (event->reason() != Qt::MouseFocusReason) {
        // Tab or any other keyboard entry selects the whole text, so the next keys replace it.
        selectAll();
    }
}

void TimeField::focusOutEvent(QFocusEvent* event) {
    // Tidying comes before the base class handles the focus loss, so the text is in the locale's
    // form by then.
    tidy();
    QAbstractSpinBox::focusOutEvent(event);
}

bool TimeField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease) {
        // The base class handles the release first, so the line edit has placed its cursor; a drag
        // that selected text keeps its selection.
        const bool handled = QAbstractSpinBox::eventFilter(watched, event);
        if (!lineEdit()->hasSelectedText()) {
            selectPartAtCursor();
        }
        return handled;
    }
    return QAbstractSpinBox::eventFilter(watched, event);
}

QSize TimeField::sizeHint() const {
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    // Wide enough for any time of the locale, so the text never scrolls while it reads.
    int width = metrics.horizontalAdvance(lineEdit()->text());
    // Each hour is written at two minutes with a trailing space, 48 texts in all, and the widest
    // of them and of the current text sets the width.
    for (std::int64_t hour = 0; hour < 24; ++hour) {
        for (const std::int64_t minute : {0, 48}) {
            const QString text = QString::fromStdString(TypedTime::text(hour * 60 + minute, calendar_));
            width = std::max(width, metrics.horizontalAdvance(text + u' '));
        }
    }
    // The cursor after the last character, and a little air before the box's edge.
    constexpr int cursorSpace = 6;
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize contents(width + cursorSpace, lineEdit()->sizeHint().height());
    // The style adds the frame and the arrow buttons around the text's size.
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, contents, this);
}

QSize TimeField::minimumSizeHint() const {
    // A layout can never shrink the field below a width that fits a whole time.
    return sizeHint();
}

} // namespace ostrel::ui
