// The time cue's picker follows the calendar it is given: the field's hour cycle and the chip's
// agree, the day buttons start on the calendar's first weekday, and a digit typed into the field
// replaces the part it lands on.

#include "app/editor/RoutineDraft.hpp"
#include "app/editor/Wording.hpp"
#include "support/Items.hpp"
#include "ui/editor/Chip.hpp"
#include "ui/editor/TimePicker.hpp"
#include "ui/editor/WhenSection.hpp"
#include "ui/shots/EditorStage.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ostrel::ui {
namespace {

const QString nnbsp = QString(QChar(0x202F));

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

TEST(TimePickerTest, ICUPatternsBecomeTheFieldsDisplayFormat) {
    const struct {
        std::string pattern;
        QString format;
    } cases[] = {
        {"h:mm\u202Fa", "h:mm\u202FAP"},
        {"HH:mm", "HH:mm"},
        {"H:mm", "H:mm"},
        {"a h:mm", "AP h:mm"},       // the period first, as in Korean
        {"K:mm a", "h:mm AP"},       // 0 to 11: Qt's 12-hour is the nearest
        {"HH 'h' mm", "HH 'h' mm"},  // quoted text stays literal
        {"HH.mm", "HH.mm"},
        {"h:mm B", "h:mm AP"},       // a flexible day period
        {"HH:mm zzzz", "HH:mm"},     // a zone Qt's field cannot show
    };
    for (const auto& one : cases) {
        EXPECT_EQ(TimePicker::displayFormat(one.pattern), one.format) << one.pattern;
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
            QTimeEdit* field = picker->time();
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
            EXPECT_EQ(field->time(), QTime(7, 0));
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(written.back().minute, 7 * 60);
        }
    }
}

} // namespace
} // namespace ostrel::ui
