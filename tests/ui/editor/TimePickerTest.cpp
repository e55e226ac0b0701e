// The time cue's picker follows the calendar it is given: the field's hour cycle and the chip's
// agree, the day buttons start on the calendar's first weekday, and a digit typed into the field
// replaces the part it lands on. A time typed whole, on either clock, becomes the cue; the day
// period follows its keys; a text that does not read stays, says so and writes nothing.

#include "app/editor/RoutineDraft.hpp"
#include "app/editor/TypedTime.hpp"
#include "app/editor/Wording.hpp"
#include "support/Items.hpp"
#include "ui/editor/Chip.hpp"
#include "ui/editor/TimeField.hpp"
#include "ui/editor/TimePicker.hpp"
#include "ui/editor/WhenSection.hpp"
#include "ui/shots/EditorStage.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ostrel::ui {
namespace {

const QString nnbsp = QString(QChar(0x202F));

const Calendar usClock("America/New_York", "en_US");
const Calendar germanClock("Europe/Berlin", "de_DE");
const Calendar britishClock("Europe/London", "en_GB");

// A picker on a window of its own, the keyboard in a line edit before it, as the student reaches
// the field: by Tab or by a click on a part of its text. Every cue the picker writes is kept.
class PickerTyping {
public:
    PickerTyping(const Calendar& calendar, std::int64_t minute) {
        before_ = new QLineEdit(&window_);
        picker = new TimePicker(Cue::Time{{2}, minute}, calendar,
                                [this](const Cue::Time& cue) { written.push_back(cue.minute); }, &window_);
        picker->move(0, 40);
        window_.show();
        QApplication::setActiveWindow(&window_);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
        before_->setFocus();
    }

    QWidget* field() const { return picker->time(); }
    QLineEdit* line() const { return field()->findChild<QLineEdit*>(); }
    QString text() const { return line()->text(); }

    void tabIn() { QTest::keyClick(before_, Qt::Key_Tab); }
    // A click on the character at index, where it is drawn.
    void clickOn(int index) {
        QLineEdit* edit = line();
        const QFontMetrics metrics = edit->fontMetrics();
        const QString shown = edit->text();
        const int x = 2 + metrics.horizontalAdvance(shown.left(index)) + metrics.horizontalAdvance(shown.at(index)) / 2;
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(x, edit->height() / 2));
    }
    void type(const char* keys) { QTest::keyClicks(field(), keys); }
    void press(Qt::Key key) { QTest::keyClick(field(), key); }
    void leave() { before_->setFocus(); }

    // The line under the field about a text that does not read; empty while there is none.
    QString message() const {
        for (const QLabel* label : picker->findChildren<QLabel*>()) {
            if (label->isVisibleTo(picker) && label->text().startsWith("Can't read")) {
                return label->text();
            }
        }
        return {};
    }

    TimePicker* picker;
    std::vector<std::int64_t> written;

private:
    QWidget window_;
    QLineEdit* before_;
};

std::vector<std::int64_t> shownDays(const TimePicker& picker) {
    std::vector<std::int64_t> days;
    for (const QAbstractButton* button : picker.days()) {
        days.push_back(TimePicker::dayOf(button));
    }
    return days;
}

TEST(TimePickerTest, TheFieldAndTheChipShareTheLocalesHourCycleAndWeek) {
    const struct {
        const char* name;
        Calendar calendar;
        QString field;    // 9:00 in the field
        QString chip;     // the chip of a Tuesday and Sunday cue at 9:00
        std::vector<std::int64_t> days;
    } cases[] = {
        {"en_US", Calendar("America/New_York", "en_US"), "9:00" + nnbsp + "AM", "Sun and Tue at 9:00" + nnbsp + "AM",
         {1, 2, 3, 4, 5, 6, 7}},
        {"en_US from Monday", Calendar("America/New_York", "en_US", 2), "9:00" + nnbsp + "AM",
         "Tue and Sun at 9:00" + nnbsp + "AM", {2, 3, 4, 5, 6, 7, 1}},
        {"en_GB", Calendar("Europe/London", "en_GB"), "09:00", "Tue and Sun at 09:00", {2, 3, 4, 5, 6, 7, 1}},
        {"de_DE", Calendar("Europe/Berlin", "de_DE"), "09:00", "Di. und So. at 09:00", {2, 3, 4, 5, 6, 7, 1}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        shots::EditorStage stage{MachineState::withOwnApp(), one.calendar};
        RoutineDraft draft({}, RoutineEdits{}, stage.calendar(), stage.time().clock(), stage.random());
        draft.add(Cue{Cue::Time{{3, 1}, 540}});
        WhenSection when(draft, stage.context());
        ASSERT_EQ(when.chips().size(), 1U);
        EXPECT_EQ(when.chips()[0]->text(), one.chip);
        when.chips()[0]->wordsButton()->click();
        TimePicker* picker = when.timePicker();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->time()->text(), one.field);
        EXPECT_EQ(shownDays(*picker), one.days);

        // An afternoon time reads the same way in both.
        picker->time()->setTime(QTime(14, 5));
        const bool twelveHour = one.field.contains("AM");
        EXPECT_EQ(picker->time()->text(), twelveHour ? "2:05" + nnbsp + "PM" : QString("14:05"));
        EXPECT_TRUE(when.chips()[0]->text().endsWith(picker->time()->text())) << when.chips()[0]->text().toStdString();
    }
}

TEST(TimePickerTest, TypingIntoTheFieldReplacesThePartItIsIn) {
    for (const Calendar& calendar : {Calendar("America/New_York", "en_US"), Calendar("Europe/Berlin", "de_DE")}) {
        SCOPED_TRACE(calendar.locale());
        for (const char* how : {"click", "tab"}) {
            SCOPED_TRACE(how);
            std::vector<Cue::Time> written;
            QWidget window;
            auto* before = new QLineEdit(&window);
            auto* picker = new TimePicker(Cue::Time{{2}, 540}, calendar,
                                          [&](const Cue::Time& cue) { written.push_back(cue); }, &window);
            picker->move(0, 40);
            window.show();
            QApplication::setActiveWindow(&window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            before->setFocus();
            QWidget* field = picker->time();
            if (std::string(how) == "click") {
                // On the hour's first digit, where the cursor alone would refuse a 7.
                QLineEdit* text = field->findChild<QLineEdit*>();
                ASSERT_NE(text, nullptr);
                QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(3, text->height() / 2));
            } else {
                QTest::keyClick(before, Qt::Key_Tab);
            }
            ASSERT_TRUE(field->hasFocus());
            QTest::keyClicks(field, "7");
            EXPECT_EQ(picker->time()->time(), QTime(7, 0));
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(written.back().minute, 7 * 60);
        }
    }
}

TEST(TimePickerTest, ATimeTypedWholeOnEitherClockBecomesTheCue) {
    enum class Into { tab, hour };
    const struct {
        const Calendar& calendar;
        Into into;
        const char* keys;
        std::int64_t minute;
        QString shown; // after Return
    } cases[] = {
        {usClock, Into::tab, "10:48 PM", 22 * 60 + 48, "10:48" + nnbsp + "PM"},
        {usClock, Into::tab, "10:48 pm", 22 * 60 + 48, "10:48" + nnbsp + "PM"},
        {usClock, Into::tab, "22:48", 22 * 60 + 48, "10:48" + nnbsp + "PM"},
        {usClock, Into::tab, "12:00 AM", 0, "12:00" + nnbsp + "AM"},
        {usClock, Into::tab, "12:30 PM", 750, "12:30" + nnbsp + "PM"},
        // Over the hour alone: the typed ":" and space walk over the ones shown.
        {usClock, Into::hour, "10:48 PM", 22 * 60 + 48, "10:48" + nnbsp + "PM"},
        {germanClock, Into::tab, "22:48", 22 * 60 + 48, "22:48"},
        {germanClock, Into::tab, "10:48 PM", 22 * 60 + 48, "22:48"},
        {germanClock, Into::hour, "22:48", 22 * 60 + 48, "22:48"},
        {britishClock, Into::tab, "9:5", 9 * 60 + 5, "09:05"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.calendar.locale()) + (one.into == Into::tab ? " tab " : " hour ") + one.keys);
        PickerTyping typing(one.calendar, 9 * 60 + 48);
        if (one.into == Into::tab) {
            typing.tabIn();
        } else {
            typing.clickOn(0);
        }
        ASSERT_TRUE(typing.field()->hasFocus());
        typing.type(one.keys);
        ASSERT_FALSE(typing.written.empty());
        EXPECT_EQ(typing.written.back(), one.minute);
        EXPECT_EQ(typing.message(), QString());
        typing.press(Qt::Key_Return);
        EXPECT_EQ(typing.text(), one.shown);
        EXPECT_EQ(typing.written.back(), one.minute);
    }
}

TEST(TimePickerTest, TheDayPeriodFollowsItsKeysAndUpAndDownGoRoundTheClock) {
    PickerTyping typing(usClock, 9 * 60 + 48);
    typing.clickOn(5);
    ASSERT_EQ(typing.line()->selectedText(), "AM");
    typing.type("P");
    ASSERT_FALSE(typing.written.empty());
    EXPECT_EQ(typing.written.back(), 21 * 60 + 48);
    EXPECT_EQ(typing.text(), "9:48" + nnbsp + "PM") << "the period's word completed";
    typing.type("M");
    EXPECT_EQ(typing.text(), "9:48" + nnbsp + "PM");
    EXPECT_EQ(typing.written.back(), 21 * 60 + 48);

    // On the period: both keys go to the other half of the day, from either half.
    const struct {
        Qt::Key key;
        std::int64_t minute;
    } steps[] = {
        {Qt::Key_Down, 9 * 60 + 48},
        {Qt::Key_Down, 21 * 60 + 48},
        {Qt::Key_Up, 9 * 60 + 48},
        {Qt::Key_Up, 21 * 60 + 48},
    };
    for (const auto& step : steps) {
        typing.press(step.key);
        EXPECT_EQ(typing.written.back(), step.minute);
    }
    typing.type("A");
    EXPECT_EQ(typing.written.back(), 9 * 60 + 48);

    typing.clickOn(0);
    ASSERT_EQ(typing.line()->selectedText(), "9");
    typing.press(Qt::Key_Up);
    EXPECT_EQ(typing.written.back(), 10 * 60 + 48);
    EXPECT_EQ(typing.line()->selectedText(), "10") << "the hour stays selected for the next step";

    PickerTyping late(germanClock, 23 * 60 + 30);
    late.clickOn(0);
    late.press(Qt::Key_Up);
    ASSERT_FALSE(late.written.empty());
    EXPECT_EQ(late.written.back(), 30);
    EXPECT_EQ(late.text(), "00:30");
    late.press(Qt::Key_Down);
    EXPECT_EQ(late.written.back(), 23 * 60 + 30);
}

TEST(TimePickerTest, ATimeThatDoesNotReadStaysSaysSoAndWritesNothing) {
    const QString message = QString::fromStdString(TypedTime::unreadable(usClock));
    PickerTyping typing(usClock, 9 * 60 + 48);
    typing.clickOn(5);
    typing.type("X");
    EXPECT_EQ(typing.text(), "9:48" + nnbsp + "X");
    EXPECT_EQ(typing.message(), message);
    typing.press(Qt::Key_Up);
    typing.press(Qt::Key_Return);
    typing.leave();
    EXPECT_EQ(typing.text(), "9:48" + nnbsp + "X") << "not put back behind the student's back";
    EXPECT_EQ(typing.message(), message);
    EXPECT_TRUE(typing.written.empty());

    typing.tabIn();
    typing.type("9:48 PM");
    EXPECT_EQ(typing.message(), QString());
    ASSERT_FALSE(typing.written.empty());
    EXPECT_EQ(typing.written.back(), 21 * 60 + 48);

    // What reads on the way is written; from the first key that does not read, nothing more.
    PickerTyping whole(germanClock, 9 * 60 + 48);
    whole.tabIn();
    whole.type("10:48 ");
    const std::vector<std::int64_t> read = whole.written;
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back(), 10 * 60 + 48);
    whole.type("XM");
    whole.leave();
    EXPECT_EQ(whole.text(), "10:48 XM");
    EXPECT_EQ(whole.message(), QString::fromStdString(TypedTime::unreadable(germanClock)));
    EXPECT_EQ(whole.written, read);
}

TEST(TimePickerTest, TypingIntoTheChipsPopoverChangesTheDraft) {
    shots::EditorStage stage{MachineState::withOwnApp(), usClock};
    RoutineDraft draft({}, RoutineEdits{}, stage.calendar(), stage.time().clock(), stage.random());
    draft.add(Cue{Cue::Time{{2, 4}, 540}});
    WhenSection when(draft, stage.context());
    when.show();
    when.chips()[0]->wordsButton()->click();
    TimePicker* picker = when.timePicker();
    ASSERT_NE(picker, nullptr);
    QApplication::setActiveWindow(when.popover());
    ASSERT_TRUE(QTest::qWaitForWindowActive(when.popover()));
    // The pop-up opens with the keyboard in the field, its text ready to be typed over.
    ASSERT_TRUE(picker->time()->hasFocus());
    QTest::keyClicks(picker->time(), "10:48 PM");
    EXPECT_EQ(draft.edits().cues, (std::vector<Cue>{Cue{Cue::Time{{2, 4}, 22 * 60 + 48}}}));
    EXPECT_EQ(when.chips()[0]->text(), "Mon and Wed at 10:48" + nnbsp + "PM");
    EXPECT_EQ(when.timePicker(), picker) << "typing leaves the picker open";
}

} // namespace
} // namespace ostrel::ui
