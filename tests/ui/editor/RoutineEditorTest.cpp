// The routine editor window offscreen: its scene, Return as the save key, the footer's writes to a
// real store, one window at a time, and closing it while work for it is still under way.

#include "app/editor/DescribeFill.hpp"
#include "core/store/Store.hpp"
#include "support/Items.hpp"
#include "support/TempDir.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "support/TestDeadline.hpp"
#include "ui/cloud/TrafficLights.hpp"
#include "ui/editor/AddMenu.hpp"
#include "ui/editor/AlsoSection.hpp"
#include "ui/editor/CloseQuestion.hpp"
#include "ui/editor/DescribeCard.hpp"
#include "ui/editor/HowSection.hpp"
#include "ui/editor/NameShadow.hpp"
#include "ui/editor/OpensSection.hpp"
#include "ui/editor/PutsAwaySection.hpp"
#include "ui/editor/WhenSection.hpp"
#include "ui/editor/RoutineEditor.hpp"
#include "ui/editor/RoutineEditorWindow.hpp"
#include "ui/shots/EditorStage.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SkySwitch.hpp"
#include "ui/theme/SunButton.hpp"
#include "ui/WarmUp.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace ostrel::ui {
namespace {

using test::app;

class RoutineEditorTest : public ::testing::Test {
protected:
    // Every plain test uses this calendar. Subclasses pass another one through the explicit
    // constructor below; ClosingTest passes one with the en_GB locale.
    RoutineEditorTest() : RoutineEditorTest(Calendar("Europe/Berlin", "en_US")) {}
    explicit RoutineEditorTest(Calendar calendar) : stage(withShortcuts(), std::move(calendar)) {}

    // A routine the user is making from nothing: no calendar series and no edits, built on the
    // stage's calendar, clock and random source. The editor shows it with an empty name, the
    // subtitle "A routine you're making" and a "Make it" button.
    std::unique_ptr<RoutineDraft> made() {
        return std::make_unique<RoutineDraft>(std::vector<CalendarSeries>{}, RoutineEdits{}, stage.calendar(),
                                              stage.time().clock(), stage.random());
    }
    // A learned routine keyed to the calendar event "physics", already holding one app. The single
    // series gives that key the title "Physics", which becomes the editor's name and window title.
    // The lambda answers no value for any string it is given.
    std::unique_ptr<RoutineDraft> physics() {
        Routine routine{ContextKey::event("physics")};
        routine.items = {app("org.gnome.gedit")};
        return std::make_unique<RoutineDraft>(routine, std::vector<CalendarSeries>{{"physics", "Physics", 0}}, false,
                                              stage.calendar(), stage.settings(),
                                              [](const std::string&) { return std::optional<std::string>(); });
    }
    // Each editor's close callback bumps closes, so tests count closes through it. With describing
    // set, the editor has a describe card; without it, describeCard() is null.
    std::unique_ptr<RoutineEditor> editor(std::unique_ptr<RoutineDraft> draft, bool describing = false) {
        return std::make_unique<RoutineEditor>(std::move(draft), stage.context(), [this] { ++closes; }, true,
                                               describing);
    }

    // Reads one pixel of the widget as it paints, children included. The image starts transparent,
    // so a point the widget leaves undrawn reads alpha 0. The point must lie within the widget's
    // size.
    static QColor pixel(QWidget& widget, QPoint at) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(at);
    }

    // Two shortcuts on the machine give the Also section's shortcut picker something to list. This
    // is why the tab order reaches its combo boxes.
    static MachineState withShortcuts() {
        MachineState machine = MachineState::withOwnApp();
        machine.shortcuts = {"Do Not Disturb", "Focus"};
        return machine;
    }

    // The stage owns the editor's context, calendar, clock, settings and model, and counts the
    // beeps and notifications the tests read.
    shots::EditorStage stage;
    // Raised only by the close callback that editor() passes in.
    int closes = 0;
};

TEST_F(RoutineEditorTest, TheSceneStandsWhereItShould) {
    // A learned routine without the describe card. The sizes and points below are the fixed layout
    // of a 680 by 820 editor.
    const auto learned = editor(physics());
    EXPECT_EQ(learned->QWidget::size(), QSize(680, 820));
    EXPECT_EQ(learned->nameField()->geometry().topLeft(), QPoint(108, 112));
    EXPECT_EQ(learned->nameField()->width(), 470);
    EXPECT_EQ(learned->nameField()->text(), "Physics");
    EXPECT_EQ(learned->subtitle()->text(), "Ostrel learned this. Your changes stay, even as it keeps learning.");
    EXPECT_EQ(learned->formArea()->geometry(), QRect(100, 250, 480, 470));
    EXPECT_EQ(learned->saveButton()->text(), "Save");
    ASSERT_NE(learned->deleteButton(), nullptr);
    EXPECT_EQ(learned->deleteButton()->text(), "Delete");
    // The save button's origin in editor coordinates gives the footer's top edge.
    const QPoint footer = learned->saveButton()->mapTo(learned.get(), QPoint(0, 0));
    EXPECT_EQ(footer.y(), 726);
    EXPECT_EQ(learned->describeCard(), nullptr);

    // A made routine with describing on: empty name with a placeholder, "Make it", no Delete, and
    // a describe card.
    const auto fresh = editor(made(), true);
    EXPECT_EQ(fresh->nameField()->text(), "");
    EXPECT_EQ(fresh->nameField()->placeholderText(), "Name it, like Calc lecture");
    EXPECT_EQ(fresh->subtitle()->text(), "A routine you're making");
    EXPECT_EQ(fresh->saveButton()->text(), "Make it");
    EXPECT_EQ(fresh->deleteButton(), nullptr);
    EXPECT_NE(fresh->describeCard(), nullptr);

    // Ink text lies on a pale card, never on the deep blue of the sky; the save button is the sun.
    const QColor card = pixel(*learned, QPoint(340, 262));
    // Lightness above 0.9 counts as pale. On failure the colour's name is printed.
    EXPECT_GT(card.lightnessF(), 0.9) << card.name().toStdString();
    SunButton& save = *learned->saveButton();
    // The point half the button's height in from the left, on its vertical middle, lies inside the
    // round left end. There it must show the sun's colour exactly.
    EXPECT_EQ(pixel(save, QPoint(save.height() / 2, save.height() / 2)).name(), Sky::sun().name());
}

// What a control is called where the tests look for it: its accessible name, else its text.
QString nameOf(const QWidget* widget) {
    // The accessible name wins, then a button's text, else the class name. That is why the
    // expected tab stops list bare "QLineEdit", "QPlainTextEdit" and "QComboBox".
    if (!widget->accessibleName().isEmpty()) {
        return widget->accessibleName();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    return widget->metaObject()->className();
}

// The form made whole with the editor, or one section a turn after it shows (as its window makes it).
class TabOrderTest : public RoutineEditorTest, public ::testing::WithParamInterface<RoutineEditor::Building> {};

// Each tab-order test runs once per building mode. The name generator adds "Whole" or "InTurns" to
// the test's name.
INSTANTIATE_TEST_SUITE_P(Building, TabOrderTest,
                         ::testing::Values(RoutineEditor::Building::whole, RoutineEditor::Building::inTurns),
                         [](const ::testing::TestParamInfo<RoutineEditor::Building>& info) {
                             return info.param == RoutineEditor::Building::whole ? "Whole" : "InTurns";
                         });

TEST_P(TabOrderTest, TabReachesEveryControlInReadingOrderWithAVisibleRing) {
    auto draft = physics();
    // A time cue whose expected tab stop reads "Mon and Wed at 9:00 AM", so 540 comes out as 9:00,
    // nine hours of 60 minutes.
    draft->add(Cue{Cue::Time{{2, 4}, 540}});
    // Built directly with the test's building mode, so both the whole form and the one made in
    // turns are checked.
    const auto window = std::make_unique<RoutineEditor>(std::move(draft), stage.context(), [] {}, true, true, GetParam());
    window->show();
    // Offscreen, the window must be made active before key clicks move real focus.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Made by the loop's turns, not by asking for a section.
    QTRY_VERIFY_WITH_TIMEOUT(window->formComplete(), test::testDeadlineMs(std::chrono::seconds(5)));
    // Tab starts from the name, the first stop.
    window->nameField()->setFocus(Qt::TabFocusReason);

    std::vector<QWidget*> stops;
    QStringList names;
    // The walk ends when Tab comes back round to the name. The cap of 60 stops ends a walk that
    // never gets back.
    for (QWidget* at = window->nameField(); stops.size() < 60;) {
        stops.push_back(at);
        names << nameOf(at);
        // The control as drawn with the keyboard on it, with a little room for its ring.
        const QRect area(at->mapTo(window.get(), QPoint(0, 0)) - QPoint(6, 6), at->size() + QSize(12, 12));
        // The control as it looks while it holds focus, to compare with after focus has moved on.
        const QImage focused = window->grab(area).toImage();
        QTest::keyClick(at, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        ASSERT_NE(next, nullptr);
        // The ring check is skipped when focus did not move, for the name field and for plain text
        // edits. Every other stop must look different once focus leaves it.
        if (next != at && at != window->nameField() && !qobject_cast<QPlainTextEdit*>(at)) {
            EXPECT_NE(window->grab(area).toImage(), focused) << "no focus ring on " << names.back().toStdString();
        }
        // Whatever the keyboard is on lies inside the window's visible part.
        if (window->formArea()->widget()->isAncestorOf(next)) {
            // The control's rectangle in viewport coordinates must fit wholly inside the viewport,
            // so the form has scrolled to it.
            const QRect inView(next->mapTo(window->formArea()->viewport(), QPoint(0, 0)), next->size());
            EXPECT_TRUE(window->formArea()->viewport()->rect().contains(inView)) << nameOf(next).toStdString();
        }
        // Back at the name: the cycle is complete, and the name is not recorded a second time.
        if (next == window->nameField()) {
            break;
        }
        at = next;
    }
    const QStringList expected = {
        "QLineEdit",              // the name
        "QPlainTextEdit",         // what the student describes
        "Remove When Physics starts",
        "Mon and Wed at 9:00\u202FAM",
        "Remove Mon and Wed at 9:00\u202FAM",
        "Add a moment",
        "org.gnome.gedit", // the app the routine opens (not installed here: its id)
        "Add",
        "Add", // puts away
        "Mute the computer",
        "Pick up where you left off",
        "QComboBox",
        "QComboBox",
        "Set up by itself",
        "Ask me first",
        "Off",
        "Delete",
        "Try it now",
        "Save",
    };
    // The describe card's button is not there until something is typed.
    EXPECT_EQ(names.join(" | ").toStdString(), expected.join(" | ").toStdString());
    // The scroll area holding the form must never take focus itself.
    for (QWidget* stop : stops) {
        EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr) << "the page itself is no stop";
    }
}

TEST_F(RoutineEditorTest, ReturnSavesExceptWhereAFieldTakesIt) {
    // No store here: a save shows itself as a beep.
    const auto window = editor(physics(), true);
    window->show();
    // Return in the name field saves. With no store, that save shows up as one beep.
    QTest::keyClick(window->nameField(), Qt::Key_Return);
    EXPECT_EQ(stage.beeps(), 1);

    // Opens the page entry row in the Opens section.
    window->opens()->startPage();
    window->opens()->pageField()->setText("uni.example/physics");
    // Here Return adds the typed page as an item, so the items go from the one app to two, and no
    // save or beep follows.
    QTest::keyClick(window->opens()->pageField(), Qt::Key_Return);
    EXPECT_EQ(stage.beeps(), 1) << "the page field's Return adds its page only";
    EXPECT_EQ(window->draft().items().size(), 2U);

    // The describe card's field is a plain text edit, which keeps Return for itself.
    QTest::keyClick(window->describeCard()->field(), Qt::Key_Return);
    EXPECT_EQ(stage.beeps(), 1) << "the describe text takes Return as a new line";
}

TEST_F(RoutineEditorTest, SavingAndDeletingWriteTheStoreAndClose) {
    const test::TempDir dir;
    // The store is declared before the window, so the window is destroyed first and never outlives
    // the store it writes to.
    Store store(dir.path() / "quev.sqlite");
    // From here on, saves and deletes write this store instead of beeping.
    stage.context().store = &store;

    auto window = editor(made());
    window->nameField()->setText("Calc");
    // setText does not emit textEdited, and the editor takes the name from that signal, so the
    // test emits it by hand.
    Q_EMIT window->nameField()->textEdited("Calc");
    window->saveButton()->click();
    // A made routine with a name but no item and no moment is refused: one beep, nothing stored,
    // no close.
    EXPECT_EQ(stage.beeps(), 1) << "nothing to open and no moment: not stored";
    EXPECT_TRUE(store.routineEdits().empty());

    window->draft().add(app("org.gnome.gedit"));
    // With an app added the save goes through: one close, one notification, and an entry under the
    // draft's own id.
    window->saveButton()->click();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(stage.notifications(), 1);
    const std::string id = window->draft().id();
    ASSERT_EQ(store.routineEdits().count(id), 1U);
    EXPECT_EQ(store.routineEdits().at(id).name, "Calc");

    // Reassigning the pointer destroys the first editor before the learned one is shown.
    window = editor(physics());
    // The first click only arms Delete and changes its label; closes stays at 1.
    window->deleteButton()->click();
    EXPECT_EQ(window->deleteButton()->text(), "Click again to delete");
    EXPECT_EQ(closes, 1);
    // The second click deletes. The routine is stored with its deleted flag under "event:physics",
    // the key of the event "physics".
    window->deleteButton()->click();
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(store.routineEdits().at("event:physics").deleted);
}

TEST_F(RoutineEditorTest, OneWindowAtATimeTitledAsItOpened) {
    // show() returns the editor, and current() returns the single panel holding it. A QPointer
    // turns null once that panel is destroyed.
    RoutineEditor* first = RoutineEditorWindow::show(stage.context(), physics(), false);
    QPointer<CloudPanel> firstWindow = RoutineEditorWindow::current();
    ASSERT_NE(firstWindow, nullptr);
    // The title is taken from the routine's name when the window opens.
    EXPECT_EQ(firstWindow->windowTitle(), "Physics");
    first->nameField()->setText("Lab");
    Q_EMIT first->nameField()->textEdited("Lab");
    EXPECT_EQ(firstWindow->windowTitle(), "Physics") << "renaming keeps the title";

    // The rename is unsaved: the next routine waits until it is discarded.
    EXPECT_EQ(RoutineEditorWindow::show(stage.context(), made(), false), first);
    // Discard lets the waiting routine open. Replacing the window happens on later event turns,
    // hence the QTRY checks.
    QTest::mouseClick(first->closeQuestion()->discardButton(), Qt::LeftButton);
    QTRY_VERIFY(RoutineEditorWindow::current() != nullptr && RoutineEditorWindow::current() != firstWindow.data());
    EXPECT_EQ(RoutineEditorWindow::current()->windowTitle(), "New routine");
    // The first panel is destroyed after the new one takes its place.
    QTRY_VERIFY(firstWindow.isNull());
    // After close() nothing is current.
    RoutineEditorWindow::close();
    EXPECT_EQ(RoutineEditorWindow::current(), nullptr);
}

TEST_F(RoutineEditorTest, TheWindowShowsBeforeItsFormWhichFollowsInReadingOrder) {
    RoutineEditor* editor = RoutineEditorWindow::show(stage.context(), physics(), false);
    // The window is visible as soon as show() returns.
    ASSERT_TRUE(RoutineEditorWindow::current()->isVisible());
    EXPECT_EQ(editor->nameField()->text(), "Physics");
    // The turn that opens the window makes no section of the form: together they held it too long.
    QWidget* form = editor->formArea()->widget();
    // Right after show the form has no direct child widgets yet.
    EXPECT_EQ(form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
    EXPECT_FALSE(editor->formComplete());

    // The sections come on later turns of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(editor->formComplete(), test::testDeadlineMs(std::chrono::seconds(5)));
    const std::vector<QWidget*> expected = {editor->when(), editor->opens(), editor->putsAway(), editor->also(),
                                            editor->how()};
    // Five sections at layout indices 0 to 4, then a spacer at index 5, so at least six items.
    ASSERT_GE(form->layout()->count(), 6);
    for (std::size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(form->layout()->itemAt(static_cast<int>(n))->widget(), expected[n]) << n;
        EXPECT_TRUE(expected[n]->isVisible()) << n;
    }
    // The spacer after the sections pushes them to the top of the form.
    EXPECT_NE(form->layout()->itemAt(5)->spacerItem(), nullptr) << "the sections stand at the top";

    // Asking for a section makes the form at once.
    RoutineEditorWindow::close();
    // With the third argument true, the describe card exists, the form is complete as soon as
    // show() returns, and the card is first in its layout.
    editor = RoutineEditorWindow::show(stage.context(), made(), true);
    ASSERT_NE(editor->describeCard(), nullptr);
    EXPECT_TRUE(editor->formComplete());
    EXPECT_EQ(editor->form()->layout()->itemAt(0)->widget(), editor->describeCard());
    RoutineEditorWindow::close();
}

TEST_F(RoutineEditorTest, TheWindowMadeAheadOpensTheNextRoutineWithNothingOfTheLast) {
    const int deadline = test::testDeadlineMs(std::chrono::seconds(5));
    // The warm-up drives preparing the spare window. The test waits for both the warm-up to finish
    // and a spare to exist.
    WarmUp warmUp;
    RoutineEditorWindow::prepareAhead(warmUp);
    QTRY_VERIFY_WITH_TIMEOUT(warmUp.done() && RoutineEditorWindow::spare() != nullptr, deadline);
    QPointer<CloudPanel> ahead = RoutineEditorWindow::spare();
    // The spare is hidden, yet its native window already exists.
    EXPECT_FALSE(ahead->isVisible());
    EXPECT_TRUE(ahead->testAttribute(Qt::WA_WState_Created)) << "its native window is made ahead";

    // Opening a routine uses the spare: it becomes current and no spare is left.
    RoutineEditor* first = RoutineEditorWindow::show(stage.context(), physics(), false);
    EXPECT_EQ(RoutineEditorWindow::current(), ahead.data());
    EXPECT_EQ(RoutineEditorWindow::spare(), nullptr);
    EXPECT_EQ(ahead->windowTitle(), "Physics");
    QTRY_VERIFY_WITH_TIMEOUT(first->formComplete(), deadline);
    // True when any control in the window carries the app id as its accessible name, which is how
    // the opened app shows up.
    const auto showsGedit = [](const QWidget& window) {
        const QList<QWidget*> all = window.findChildren<QWidget*>();
        return std::any_of(all.begin(), all.end(),
                           [](const QWidget* control) { return control->accessibleName() == "org.gnome.gedit"; });
    };
    EXPECT_TRUE(showsGedit(*ahead)) << "the routine's app, as the next must not show it";

    // Closed by its own close light: the next window is made ahead again.
    ahead->close();
    QTRY_VERIFY_WITH_TIMEOUT(ahead.isNull(), deadline);
    QTRY_VERIFY_WITH_TIMEOUT(warmUp.done() && RoutineEditorWindow::spare() != nullptr, deadline);
    QPointer<CloudPanel> next = RoutineEditorWindow::spare();

    // The new routine goes into the newly made spare, holding exactly one editor with the made
    // routine's empty state. None of the physics app is shown.
    RoutineEditor* second = RoutineEditorWindow::show(stage.context(), made(), false);
    EXPECT_EQ(RoutineEditorWindow::current(), next.data());
    EXPECT_EQ(next->windowTitle(), "New routine");
    EXPECT_EQ(next->findChildren<RoutineEditor*>().size(), 1);
    EXPECT_EQ(second->nameField()->text(), "");
    EXPECT_EQ(second->subtitle()->text(), "A routine you're making");
    EXPECT_TRUE(second->draft().items().empty());
    QTRY_VERIFY_WITH_TIMEOUT(second->formComplete(), deadline);
    EXPECT_FALSE(showsGedit(*next));

    // Preparing is stopped before the close, so closing the window makes no new spare.
    RoutineEditorWindow::stopPreparing();
    RoutineEditorWindow::close();
    QTRY_VERIFY_WITH_TIMEOUT(next.isNull(), deadline);
    EXPECT_EQ(RoutineEditorWindow::spare(), nullptr) << "none made once stopped";
}

TEST_F(RoutineEditorTest, TheNamesShadowIsDrawnOnceForWhatItShowsNotAtEveryPaint) {
    const auto window = editor(physics());
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    NameShadow& shadow = *window->nameShadow();
    QLineEdit& name = *window->nameField();
    // The shadow picture reaches blurRadius beyond the field on every side, so a point in field
    // coordinates moves by blurRadius into the picture. The lambda returns that pixel's alpha.
    const auto castAt = [&](QPoint inField) {
        return qAlpha(shadow.picture().pixel(inField + QPoint(NameShadow::blurRadius, NameShadow::blurRadius)));
    };
    // Under the name's first letter, and far right of its end where nothing is written.
    EXPECT_GT(castAt(QPoint(12, 22)), 20);
    EXPECT_EQ(castAt(QPoint(name.width() - 4, 4)), 0);
    // The shadow is centred on the field, moved by NameShadow::offset, and covers the whole field.
    EXPECT_EQ(shadow.geometry().center(), name.geometry().center() + NameShadow::offset);
    EXPECT_TRUE(shadow.geometry().contains(name.geometry()));

    name.setFocus(Qt::OtherFocusReason);
    // The count of drawings so far, and the picture with focus, compared after the repaints and
    // after typing.
    const int drawn = shadow.drawings();
    const QImage focused = shadow.picture();
    for (int blink = 0; blink < 4; ++blink) {
        name.repaint(); // as the cursor's blinks do
    }
    // Four repaints draw no new shadow: the picture is drawn once and reused.
    EXPECT_EQ(shadow.drawings(), drawn);
    // The focus line under the name casts its shadow too.
    EXPECT_GT(castAt(QPoint(name.width() - 20, name.height() - 1)), 0);

    // Typing changes the text, so the shadow is drawn again and the picture differs.
    QTest::keyClick(&name, Qt::Key_End);
    QTest::keyClicks(&name, " lab");
    EXPECT_GT(shadow.drawings(), drawn);
    EXPECT_NE(shadow.picture(), focused);
}

TEST_F(RoutineEditorTest, ClosingWhileShortcutsOrAFillArePendingIsSafe) {
    // Holding the model keeps its answers back until release().
    stage.model().hold();
    {
        // The editor lives only inside this block, so it is destroyed while both the shortcut
        // listing and the fill are still pending.
        auto window = editor(made(), true);
        window->show(); // lists the shortcuts on the worker and probes the model
        window->describeFill()->setWords("open my notes");
        // Settling runs what is due without the held model answers, so the fill can start.
        stage.time().settle();
        // fill() reports true once the fill has started, and working() stays true while its answer
        // is held.
        ASSERT_TRUE(window->describeFill()->fill());
        EXPECT_TRUE(window->describeFill()->working());
    }
    // Released only after the editor is gone. The settle delivers the late answers, which must
    // cause no beep.
    stage.model().release();
    stage.time().settle(); // the answers find nobody and are dropped
    EXPECT_EQ(stage.beeps(), 0);
}

// MARK: - Closing

// The editor in its own window, shown and active, as the routines page opens it. Times read
// "09:00": the narrow space before "AM" sends fontconfig looking for a fallback font, which leaks
// inside fontconfig the first time a process draws it.
class ClosingTest : public RoutineEditorTest {
protected:
    // en_GB gives 24-hour times, so the pickers below show "09:00".
    ClosingTest() : RoutineEditorTest(Calendar("Europe/Berlin", "en_GB")) {}

    // Opens through the one-window entry point and keeps the panel in window for the test. It uses
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void.
    RoutineEditor* open(std::unique_ptr<RoutineDraft> draft) {
        RoutineEditor* editor = RoutineEditorWindow::show(stage.context(), std::move(draft), false);
        window = RoutineEditorWindow::current();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.data(), test::testDeadlineMs(std::chrono::seconds(5))));
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.data(), test::testDeadlineMs(std::chrono::seconds(5))));
        // Settles so the shortcut listing has finished before the test acts.
        stage.time().settle(); // the shortcuts are listed
        return editor;
    }
    // Escape where the keyboard is: the open pop-up's, else the window's.
    static void pressEscape(QWidget* fallback) {
        // Keys go first to the focused widget of an open pop-up, else the pop-up itself. Without a
        // pop-up they go to the application's focus widget, else the fallback.
        QWidget* popup = QApplication::activePopupWidget();
        QWidget* target = popup != nullptr ? (popup->focusWidget() != nullptr ? popup->focusWidget() : popup)
                                           : (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                                                      : fallback);
        QTest::keyClick(target, Qt::Key_Escape);
    }
    // The close question showing is the sign that closing was held back.
    bool asking(RoutineEditor* editor) const { return editor->closeQuestion()->isVisible(); }

    // Closes any window a test leaves open, so the next test starts with none current.
    ~ClosingTest() override { RoutineEditorWindow::close(); }

    // Turns null once the panel is destroyed, which the tests use to see a window go away.
    QPointer<CloudPanel> window;
};

// Escape meant for a pop-up closes only the pop-up, whether or not anything is unsaved.
TEST_F(ClosingTest, EscapeClosesAnOpenPopUpAndNothingElse) {
    struct Case {
        const char* what;
        std::function<QWidget*(RoutineEditor&)> openPopUp; // gives the pop-up
    };
    const Case cases[] = {
        {"the shortcut picker's list",
         [](RoutineEditor& editor) {
             QComboBox* picker = editor.also()->shortcut();
             // Scrolls the picker into the viewport with 60 px of vertical margin, so the click
             // lands on it.
             editor.formArea()->ensureWidgetVisible(picker, 0, 60);
             QTest::mouseClick(picker, Qt::LeftButton);
             return QApplication::activePopupWidget();
         }},
        {"an add menu",
         [](RoutineEditor& editor) {
             QTest::mouseClick(editor.when()->addMenu(), Qt::LeftButton);
             // The add menu button's QMenu is the pop-up to watch.
             return static_cast<QWidget*>(editor.when()->addMenu()->menu());
         }},
        {"the time picker",
         [](RoutineEditor& editor) {
             // Opens the time popover for the first time cue, the one added at the start of each
             // case.
             editor.when()->editTime(0);
             return editor.when()->popover();
         }},
    };
    // Every pop-up is tried without and with an unsaved change, so each combination runs once.
    for (const bool unsaved : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unsaved ? ", with a change" : ""));
            auto draft = physics();
            // One cue, so editTime(0) has a row to open.
            draft->add(Cue{Cue::Time{{2}, 540}});
            RoutineEditor* editor = open(std::move(draft));
            if (unsaved) {
                // Turning mute on is the unsaved change.
                editor->also()->mute()->click();
            }
            // Held by QPointer because a pop-up may be deleted rather than hidden when it closes;
            // either passes.
            QPointer<QWidget> popUp = c.openPopUp(*editor);
            ASSERT_NE(popUp, nullptr);
            QTRY_VERIFY(popUp->isVisible());
            pressEscape(editor);
            QTRY_VERIFY(popUp.isNull() || !popUp->isVisible());
            EXPECT_TRUE(window->isVisible()) << "the editor stays";
            EXPECT_FALSE(asking(editor));
            EXPECT_EQ(closes, 0);
            // Each case opens its own window.
            RoutineEditorWindow::close();
        }
    }
}

// Escape, the close light and the window manager's close: with nothing changed the window just
// closes; with a change it asks, and Escape or Cancel keep editing.
TEST_F(ClosingTest, EveryWayOfClosingAsksFirstWhenSomethingIsUnsaved) {
    struct Way {
        const char* what;
        std::function<void(CloudPanel&, RoutineEditor&)> close;
    };
    const Way ways[] = {
        {"Escape", [](CloudPanel&, RoutineEditor& editor) { pressEscape(&editor); }},
        {"the close light",
         [](CloudPanel& window, RoutineEditor&) {
             // The close light lives in the panel's TrafficLights.
             QTest::mouseClick(window.findChild<TrafficLights*>()->closeLight(), Qt::LeftButton);
         }},
        {"the window manager", [](CloudPanel& window, RoutineEditor&) { window.windowHandle()->close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        // With nothing changed, every way closes the window without a question.
        RoutineEditor* untouched = open(physics());
        way.close(*window, *untouched);
        QTRY_VERIFY(!window->isVisible());
        RoutineEditorWindow::close();

        RoutineEditor* editor = open(made());
        // keyClicks types as a user does, so textEdited fires and the draft becomes unsaved.
        QTest::keyClicks(editor->nameField(), "Calc");
        way.close(*window, *editor);
        ASSERT_TRUE(asking(editor));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(editor->closeQuestion()->title()->text(), "Make this routine?");
        EXPECT_EQ(editor->closeQuestion()->saveButton()->text(), "Make it");
        // The save button has focus, so Return on the question saves.
        EXPECT_TRUE(editor->closeQuestion()->saveButton()->hasFocus());

        // Escape goes to the question's focused button and acts as Cancel.
        pressEscape(editor);
        EXPECT_FALSE(asking(editor)) << "Escape on the question is Cancel";
        EXPECT_TRUE(window->isVisible());
        way.close(*window, *editor);
        ASSERT_TRUE(asking(editor));
        // Cancel also keeps the window and the typed name.
        QTest::mouseClick(editor->closeQuestion()->cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(asking(editor));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(editor->draft().name(), "Calc") << "the draft is kept";
        RoutineEditorWindow::close();
    }
}

// Another routine opened over unsaved changes waits for the answer: Cancel keeps the first and
// drops the second; Discard opens the second.
TEST_F(ClosingTest, OpeningAnotherRoutineAsksAboutTheUnsavedOne) {
    RoutineEditor* first = open(physics());
    first->also()->mute()->click();
    // Opening another routine over an unsaved change returns the first editor and asks.
    EXPECT_EQ(RoutineEditorWindow::show(stage.context(), made(), false), first);
    ASSERT_TRUE(asking(first));
    QTest::mouseClick(first->closeQuestion()->cancelButton(), Qt::LeftButton);
    // Lets what Cancel set off run before the checks.
    QApplication::processEvents();
    EXPECT_EQ(RoutineEditorWindow::currentEditor(), first);
    EXPECT_TRUE(window->isVisible());
    // The mute change survives Cancel.
    EXPECT_TRUE(first->draft().edits().mute);

    EXPECT_EQ(RoutineEditorWindow::show(stage.context(), made(), false), first);
    ASSERT_TRUE(asking(first));
    QTest::mouseClick(first->closeQuestion()->discardButton(), Qt::LeftButton);
    // Discard swaps in a new window on later turns, after which the old panel is destroyed.
    QTRY_VERIFY(RoutineEditorWindow::current() != nullptr && RoutineEditorWindow::current() != window.data());
    EXPECT_EQ(RoutineEditorWindow::current()->windowTitle(), "New routine");
    QTRY_VERIFY(window.isNull());

    // Nothing unsaved: the next one simply takes its place.
    window = RoutineEditorWindow::current();
    // With nothing unsaved, show() returns a new editor at once and the title follows the new
    // routine.
    RoutineEditor* second = RoutineEditorWindow::show(stage.context(), physics(), false);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(RoutineEditorWindow::current()->windowTitle(), "Physics");
}

// The question's answers: Discard closes and stores nothing; Save stores and closes, or, when the
// routine cannot be stored, beeps and keeps the window and the changes.
TEST_F(ClosingTest, TheQuestionSavesOrDiscards) {
    const test::TempDir dir;
    Store store(dir.path() / "quev.sqlite");
    stage.context().store = &store;

    RoutineEditor* editor = open(physics());
    editor->also()->mute()->click();
    // A learned routine's question asks to save changes; a made one's asks "Make this routine?".
    pressEscape(editor);
    ASSERT_TRUE(asking(editor));
    EXPECT_EQ(editor->closeQuestion()->title()->text(), "Save changes to this routine?");
    QTest::mouseClick(editor->closeQuestion()->discardButton(), Qt::LeftButton);
    // Discard stores nothing, whether the panel ends hidden or destroyed.
    QTRY_VERIFY(window.isNull() || !window->isVisible());
    EXPECT_TRUE(store.routineEdits().empty());

    editor = open(physics());
    editor->also()->mute()->click();
    // Closing the panel directly goes through the same question.
    window->close();
    ASSERT_TRUE(asking(editor));
    // Return on the question's save button stores the edits under the event's key with mute on,
    // posts one notification and closes.
    QTest::keyClick(editor->closeQuestion()->saveButton(), Qt::Key_Return);
    QTRY_VERIFY(window.isNull() || !window->isVisible());
    ASSERT_EQ(store.routineEdits().count("event:physics"), 1U);
    EXPECT_TRUE(store.routineEdits().at("event:physics").mute);
    EXPECT_EQ(stage.notifications(), 1);

    // A made routine that opens nothing and waits for no moment is never stored: the save beeps.
    editor = open(made());
    QTest::keyClicks(editor->nameField(), "Calc");
    pressEscape(editor);
    ASSERT_TRUE(asking(editor));
    QTest::mouseClick(editor->closeQuestion()->saveButton(), Qt::LeftButton);
    EXPECT_EQ(stage.beeps(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(asking(editor));
    EXPECT_EQ(editor->draft().name(), "Calc");
}

// MARK: - Also

class PickerTest : public ClosingTest {};

// The shortcut picker opens its list as the editor's other pickers do: a white card with rounded
// corners under the box, the chosen entry in the sky's blue, never the desktop's square list.
TEST_F(PickerTest, TheShortcutListIsARoundedCardInTheEditorsLook) {
    RoutineEditor* editor = open(physics());
    QComboBox* picker = editor->also()->shortcut();
    ASSERT_TRUE(picker->isVisible());
    editor->formArea()->ensureWidgetVisible(picker, 0, 60);
    QTest::mouseClick(picker, Qt::LeftButton);
    QWidget* list = QApplication::activePopupWidget();
    ASSERT_NE(list, nullptr);
    QTRY_VERIFY(list->isVisible());
    // The list's top edge is at or below the picker's bottom row of pixels.
    EXPECT_GE(list->mapToGlobal(QPoint(0, 0)).y(), picker->mapToGlobal(QPoint(0, picker->height() - 1)).y())
        << "under the box, not over it";

    QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The window background is drawn too, so the card's own shape shows. Its opposite corners stay
    // fully transparent.
    list->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "a rounded corner";
    EXPECT_EQ(image.pixelColor(list->width() - 1, list->height() - 1).alpha(), 0) << "a rounded corner";
    const QRect chosen = picker->view()->visualRect(picker->view()->currentIndex());
    // A point on the current row, a third of the row's width right of its centre, mapped from the
    // view's viewport into the list.
    const QPoint inChosen = picker->view()->viewport()->mapTo(list, chosen.center() + QPoint(chosen.width() / 3, 0));
    // The chosen entry's fill must match this colour exactly, compared by name.
    EXPECT_EQ(image.pixelColor(inChosen).name(), QColor(46, 107, 217).name());
    pressEscape(editor);
    // Escape closes the list.
    QTRY_VERIFY(!list->isVisible());
}


// Where no shortcuts tool is found the row says so in the editor's words instead of offering a
// picker of "None" alone; where there are shortcuts the picker lists them.
TEST_F(RoutineEditorTest, RunAShortcutSaysWhenThereIsNothingToRun) {
    struct Case {
        const char* what;
        bool tool;
        std::vector<std::string> shortcuts;
        std::optional<std::string> stored;
        QString line; // empty: the picker
        QStringList entries;
    };
    // The last case stores "Focus" while no tool is present: the picker still shows, listing only
    // "None".
    const Case cases[] = {
        {"no shortcuts tool", false, {}, std::nullopt, "Ostrel found no shortcuts tool on this computer.", {}},
        {"a tool with no shortcuts", true, {}, std::nullopt, "The shortcuts tool lists no shortcuts yet.", {}},
        {"shortcuts", true, {"Focus", "Do Not Disturb"}, std::nullopt, "", {"None", "Do Not Disturb", "Focus"}},
        {"a stored shortcut and no tool", false, {}, "Focus", "", {"None"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MachineState machine = MachineState::withOwnApp();
        machine.shortcuts = c.shortcuts;
        // A stage of its own per case, so each machine's shortcuts and availability stay apart.
        shots::EditorStage here(machine, Calendar("Europe/Berlin", "en_US"));
        if (!c.tool) {
            // The "commands" availability set to no is how a missing shortcuts tool shows.
            here.machine().setAvailability("commands", Availability::no("no shortcuts tool"));
        }
        // A made routine with one added app, so the editor shows a complete routine.
        Routine routine{ContextKey::made("A")};
        routine.edits.added = {app("org.gnome.gedit")};
        routine.edits.shortcut = c.stored;
        auto draft = std::make_unique<RoutineDraft>(routine, std::vector<CalendarSeries>{}, false, here.calendar(),
                                                    here.settings(),
                                                    [](const std::string&) { return std::optional<std::string>(); });
        // Given an empty close callback, since no close is counted here.
        RoutineEditor editor(std::move(draft), here.context(), {}, true, false);
        editor.show();
        // Settles so the listing of shortcuts has answered before the row is read.
        here.time().settle();
        AlsoSection& also = *editor.also();
        // Exactly one of the explanation line and the picker is visible; an empty expected line
        // means the picker.
        EXPECT_EQ(also.shortcutLine()->isVisible(), !c.line.isEmpty());
        EXPECT_EQ(also.shortcutLine()->text(), c.line);
        EXPECT_EQ(also.shortcut()->isVisible(), c.line.isEmpty());
        QStringList entries;
        for (int i = 0; i < also.shortcut()->count(); ++i) {
            entries << also.shortcut()->itemText(i);
        }
        // Entries are compared only where the picker shows. In the shortcuts case "None" comes
        // first, then the two shortcuts in alphabetical order, not in the machine's order.
        if (c.line.isEmpty()) {
            EXPECT_EQ(entries, c.entries);
        }
    }
}

} // namespace
} // namespace ostrel::ui
