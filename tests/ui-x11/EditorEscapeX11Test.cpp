// The routine editor on an X11 desktop with openbox: Escape typed on the keyboard (through XTEST,
// as the X server hands it to the application) while one of the editor's pop-ups is open closes
// that pop-up and never the editor.

#include "X11Desktop.hpp"

#include "support/TestDeadline.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/editor/AddMenu.hpp"
#include "ui/editor/AlsoSection.hpp"
#include "ui/editor/RoutineEditor.hpp"
#include "ui/editor/RoutineEditorWindow.hpp"
#include "ui/editor/WhenSection.hpp"
#include "ui/shots/EditorStage.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace ostrel::ui {
namespace {

// Only a broken pop-up waits this long.
int popUpWait() { return static_cast<int>(10000 * test::testTimeScale()); }

// Escape pressed and let go on the keyboard the X server has (keycode 9 in its keymap).
void typeEscapeOnTheKeyboard() {
    xcb_connection_t* c = test::x11Desktop().connection();
    constexpr std::uint8_t escape = 9;
    xcb_test_fake_input(c, XCB_KEY_PRESS, escape, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, escape, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

TEST(EditorEscapeX11Test, EscapeTypedOverAnOpenPopUpClosesOnlyThePopUp) {
    MachineState machine = MachineState::withOwnApp();
    machine.shortcuts = {"Do Not Disturb", "Focus"};
    // Times read "09:00": the narrow space of "9:00 AM" sends fontconfig after a fallback font,
    // which leaks inside fontconfig.
    shots::EditorStage stage(machine, Calendar("Europe/Berlin", "en_GB"));
    struct Case {
        const char* what;
        std::function<QWidget*(RoutineEditor&)> open; // opens the pop-up and gives it
    };
    const Case cases[] = {
        {"the shortcut picker's list",
         [](RoutineEditor& editor) {
             QComboBox* picker = editor.also()->shortcut();
             editor.formArea()->ensureWidgetVisible(picker, 0, 60);
             picker->showPopup();
             return picker->view()->window();
         }},
        {"an add menu",
         [](RoutineEditor& editor) {
             editor.when()->addMenu()->click();
             return static_cast<QWidget*>(editor.when()->addMenu()->menu());
         }},
        {"the time picker",
         [](RoutineEditor& editor) {
             editor.when()->editTime(0);
             return editor.when()->popover();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Routine routine{ContextKey::event("physics")};
        routine.edits.cues = {Cue{Cue::Time{{2}, 540}}};
        auto draft = std::make_unique<RoutineDraft>(routine, std::vector<CalendarSeries>{{"physics", "Physics", 0}},
                                                    false, stage.calendar(), stage.settings(),
                                                    [](const std::string&) { return std::optional<std::string>(); });
        RoutineEditor* editor = RoutineEditorWindow::show(stage.context(), std::move(draft), false);
        QPointer<CloudPanel> window = RoutineEditorWindow::current();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), popUpWait()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.data(), popUpWait()));
        stage.time().settle(); // the shortcuts are listed

        QPointer<QWidget> popUp = c.open(*editor);
        ASSERT_NE(popUp, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return popUp && popUp->isVisible(); }, popUpWait()));
        typeEscapeOnTheKeyboard();
        EXPECT_TRUE(QTest::qWaitFor([&] { return popUp.isNull() || !popUp->isVisible(); }, popUpWait()));
        // The key that closed the pop-up has been handled whole by now.
        EXPECT_TRUE(window && window->isVisible()) << "the editor stays";
        RoutineEditorWindow::close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, popUpWait())) << "the editor closes";
    }
}

} // namespace
} // namespace ostrel::ui
