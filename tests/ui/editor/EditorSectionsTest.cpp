// The routine editor's sections offscreen on a simulated machine: what each shows for a draft,
// what its menus offer, and what its clicks write into the draft.

#include "app/editor/HowChoice.hpp"
#include "app/editor/RoutineDraft.hpp"
#include "support/FakePickers.hpp"
#include "support/Items.hpp"
#include "ui/editor/AddMenu.hpp"
#include "ui/editor/AlsoSection.hpp"
#include "ui/editor/Chip.hpp"
#include "ui/editor/ChoiceButton.hpp"
#include "ui/editor/HowSection.hpp"
#include "ui/editor/ItemPill.hpp"
#include "ui/editor/OpensSection.hpp"
#include "ui/editor/PutsAwaySection.hpp"
#include "ui/editor/SectionTitle.hpp"
#include "ui/editor/TimeField.hpp"
#include "ui/editor/TimePicker.hpp"
#include "ui/editor/WhenSection.hpp"
#include "ui/shots/EditorStage.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SkySwitch.hpp"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ostrel::ui {
namespace {

using test::app;
using test::ids;
using test::page;

// Flattens a menu into its entries' texts, with "---" for each separator.
QStringList texts(const QMenu* menu) {
    QStringList out;
    for (const QAction* action : menu->actions()) {
        out << (action->isSeparator() ? QString("---") : action->text());
    }
    return out;
}

// Returns the first action whose text matches exactly, and reports a missing entry as a test
// failure naming it.
QAction* action(QMenu* menu, const QString& text) {
    for (QAction* one : menu->actions()) {
        if (one->text() == text) {
            return one;
        }
    }
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
}

// The simulated machine runs the test's own app, an editor at the front with one window, and a
// chat app with no window, and has one external display. The tests rely on these: the windowless
// app makes "Where it is now" beep, and the display supplies a moment entry.
MachineState desk() {
    MachineState state = MachineState::withOwnApp();
    MachineState::App editor;
    editor.pid = 2001;
    editor.bundleID = "org.gnome.gedit";
    editor.name = "Text Editor";
    MachineState::Window window;
    window.id = 1;
    window.frame = Rect{100, 80, 900, 700};
    editor.windows = {window};
    MachineState::App chat = editor;
    chat.pid = 2002;
    chat.bundleID = "com.discordapp.Discord";
    chat.name = "Discord";
    chat.windows = {};
    state.apps = {editor, chat};
    state.frontPid = 2001;
    MachineState::Display external;
    external.id = "DP-1";
    external.name = "Dell U2720Q";
    external.number = 2;
    external.uuid = "uuid-dell";
    external.frame = Rect{0, 0, 2560, 1440};
    state.displays.push_back(external);
    return state;
}

class EditorSectionsTest : public ::testing::Test {
protected:
    std::unique_ptr<RoutineDraft> learned(Routine routine, std::vector<CalendarSeries> series = {}) {
        // The draft is built from the routine and its series over the stage's calendar and
        // settings, with a lookup that never finds anything.
        return std::make_unique<RoutineDraft>(routine, std::move(series), false, stage.calendar(), stage.settings(),
                                              [](const std::string&) { return std::optional<std::string>(); });
    }
    std::unique_ptr<RoutineDraft> physics() {
        // A routine learned for the event "physics" that opens the editor app and a web page, with
        // one series so the learned moment reads "Physics".
        Routine routine{ContextKey::event("physics")};
        routine.items = {app("org.gnome.gedit"), page("https://uni.example/physics")};
        return learned(routine, {{"physics", "Physics", 0}});
    }

    test::FakePickers pickers;
    // The stage runs over the simulated desk, and its pickers answer from the fake, so a test sets
    // which app a picker returns.
    shots::EditorStage stage{desk(), Calendar("Europe/Berlin", "en_US"), nullptr, &pickers};
};

// MARK: - When

TEST_F(EditorSectionsTest, TheLearnedMomentIsAChipOrALinkNeverBoth) {
    const auto draft = physics();
    WhenSection when(*draft, stage.context());
    ASSERT_EQ(when.chips().size(), 1U);
    EXPECT_EQ(when.chips()[0]->text(), "When Physics starts");
    EXPECT_EQ(when.chips()[0]->symbol(), "sparkles");
    EXPECT_FALSE(when.chips()[0]->isTappable());
    EXPECT_TRUE(when.learnedLink()->isHidden());
    EXPECT_TRUE(when.note()->isHidden());

    // Removing the learned moment clears learnedWhen and swaps the chip for the link plus a note.
    // Clicking the link restores the chip and hides both.
    when.chips()[0]->removeButton()->click();
    EXPECT_FALSE(draft->edits().learnedWhen);
    EXPECT_TRUE(when.chips().empty());
    EXPECT_FALSE(when.learnedLink()->isHidden());
    EXPECT_EQ(when.learnedLink()->text(), "Also when Ostrel learned it: when physics starts");
    EXPECT_FALSE(when.note()->isHidden());
    EXPECT_EQ(when.note()->text(), "No moment yet: it only happens when you choose Set up now.");

    when.learnedLink()->click();
    EXPECT_TRUE(draft->edits().learnedWhen);
    EXPECT_EQ(when.chips().size(), 1U);
    EXPECT_TRUE(when.learnedLink()->isHidden());
    EXPECT_TRUE(when.note()->isHidden());
}

TEST_F(EditorSectionsTest, TheMomentMenuOffersWhatIsConnectedAndAddsItsCue) {
    const auto draft = physics();
    WhenSection when(*draft, stage.context());
    QMenu* menu = when.addMenu()->buildMenu();
    EXPECT_EQ(texts(menu), (QStringList{"At a time\u2026", "When a class starts", "When Dell U2720Q is plugged in",
                                        "When you open an app\u2026"}));
    // The display cue stores both the display's uuid and its name. A fake holding one app answers
    // the first pick only, so the second trigger is a cancel that adds nothing.
    action(menu, "When Dell U2720Q is plugged in")->trigger();
    pickers.applications = {"org.gnome.Terminal"};
    action(menu, "When you open an app\u2026")->trigger();
    action(menu, "When you open an app\u2026")->trigger(); // cancelled
    EXPECT_EQ(draft->edits().cues,
              (std::vector<Cue>{Cue{Cue::Display{"uuid-dell", "Dell U2720Q"}}, Cue{Cue::App{"org.gnome.Terminal"}}}));
    // Chip 0 is the learned moment, so the cues follow from index 1.
    ASSERT_EQ(when.chips().size(), 3U);
    EXPECT_EQ(when.chips()[1]->symbol(), "display");
    EXPECT_EQ(when.chips()[1]->text(), "When Dell U2720Q is plugged in");
    EXPECT_FALSE(when.chips()[1]->isTappable()) << "only a time opens a picker";
}

TEST_F(EditorSectionsTest, TheTimePickerWritesItsCueInPlace) {
    const auto draft = physics();
    draft->add(Cue{Cue::App{"a"}});
    // The cue list holds an app cue at 0 and a time cue at 1. With the learned chip first, the
    // time chip is chip 2, and the time is stored as minutes after midnight, so 540 is 9:00.
    draft->add(Cue{Cue::Time{{2, 3, 4, 5, 6}, 540}});
    WhenSection when(*draft, stage.context());
    Chip* timeChip = when.chips()[2];
    EXPECT_EQ(timeChip->symbol(), "clock");
    ASSERT_TRUE(timeChip->isTappable());
    EXPECT_EQ(timeChip->wordsButton()->toolTip(), "Change it");
    timeChip->wordsButton()->click();
    TimePicker* picker = when.timePicker();
    ASSERT_NE(picker, nullptr);
    QStringList letters;
    for (const QAbstractButton* day : picker->days()) {
        letters << day->text();
    }
    EXPECT_EQ(letters, (QStringList{"S", "M", "T", "W", "T", "F", "S"})) << "an American week starts on Sunday";

    ASSERT_EQ(TimePicker::dayOf(picker->days().front()), 1);
    // Day 1 is Sunday, and clicking it adds it to the cue's days.
    picker->days().front()->click(); // Sunday
    EXPECT_EQ(draft->edits().cues[1], (Cue{Cue::Time{{1, 2, 3, 4, 5, 6}, 540}}));
    picker->time()->setTime(QTime(7, 30));
    // Setting 7:30 writes 7·60 + 30 = 450 into the same cue, at position 1.
    EXPECT_EQ(draft->edits().cues[1], (Cue{Cue::Time{{2, 3, 4, 5, 6, 1}, 450}}));
    ASSERT_EQ(when.timePicker(), picker) << "its own changes leave the picker open";
    EXPECT_TRUE(when.chips()[2]->text().contains("7:30")) << when.chips()[2]->text().toStdString();

    // The list changes under it: the position may now name another cue.
    draft->removeCue(0);
    // QTRY_VERIFY polls, since closing the popover after the list changes need not happen at once.
    QTRY_VERIFY(when.popover() == nullptr);
}

// MARK: - Opens

TEST_F(EditorSectionsTest, ThePillsMenusPlaceAppsAndTakeThingsOut) {
    const auto draft = physics();
    OpensSection opens(*draft, stage.context());
    ASSERT_EQ(opens.pills().size(), 2U);
    QMenu* appMenu = opens.pills()[0]->buildMenu();
    // An app pill offers placements and then removal, and the current placement is the checked
    // entry.
    EXPECT_EQ(texts(appMenu), (QStringList{"Wherever it opens", "Left half", "Right half", "Whole screen",
                                           "Where it is now", "---", "Don't open it"}));
    EXPECT_TRUE(action(appMenu, "Wherever it opens")->isChecked());
    action(appMenu, "Left half")->trigger();
    EXPECT_EQ(draft->edits().layout.at("org.gnome.gedit"), RoutineEdits::Placement::left());
    EXPECT_EQ(opens.pills()[0]->placementSymbol(), "rectangle.lefthalf.filled");
    appMenu = opens.pills()[0]->buildMenu();
    EXPECT_TRUE(action(appMenu, "Left half")->isChecked());
    EXPECT_FALSE(action(appMenu, "Wherever it opens")->isChecked());
    action(appMenu, "Where it is now")->trigger();
    // "Where it is now" succeeds without a beep because the editor app has a window.
    EXPECT_EQ(opens.pills()[0]->placementSymbol(), "macwindow");
    EXPECT_EQ(stage.beeps(), 0);

    // A page pill offers only removal.
    EXPECT_EQ(texts(opens.pills()[1]->buildMenu()), QStringList{"Don't open it"});
    action(opens.pills()[1]->buildMenu(), "Don't open it")->trigger();
    ASSERT_EQ(opens.pills().size(), 1U);
    ASSERT_EQ(opens.removedButtons().size(), 1U);
    EXPECT_FALSE(opens.removedRow()->isHidden());
    EXPECT_EQ(opens.removedButtons()[0]->toolTip(), "Open it again");
    // A removed item moves to the removed row with a button that restores it to its former
    // position, and the row hides once it is empty.
    opens.removedButtons()[0]->click();
    EXPECT_EQ(ids(draft->items()), (std::vector<std::string>{"app:org.gnome.gedit", "page:https://uni.example/physics"}));
    EXPECT_TRUE(opens.removedRow()->isHidden());
}

TEST_F(EditorSectionsTest, WhereItIsNowBeepsForAnAppWithoutAWindow) {
    const auto draft = physics();
    draft->add(app("com.discordapp.Discord"));
    OpensSection opens(*draft, stage.context());
    // Pill 2 is the chat app added after the two learned items. Having no window, it beeps and
    // leaves the layout empty.
    action(opens.pills()[2]->buildMenu(), "Where it is now")->trigger();
    EXPECT_EQ(stage.beeps(), 1);
    EXPECT_TRUE(draft->edits().layout.empty());
}

TEST_F(EditorSectionsTest, TheWebPageFieldAddsOnReturnAndBeepsAtNoAddress) {
    const auto draft = physics();
    OpensSection opens(*draft, stage.context());
    opens.show();
    EXPECT_TRUE(opens.pageRow()->isHidden());
    QMenu* add = opens.addMenu()->buildMenu();
    EXPECT_EQ(texts(add), (QStringList{"An app\u2026", "A file\u2026", "A web page\u2026", "Everything open now"}));
    action(add, "A web page\u2026")->trigger();
    EXPECT_FALSE(opens.pageRow()->isHidden());

    // A file: address is refused with a beep, and the text stays in the field for correction.
    opens.pageField()->setText("file:///etc/passwd");
    QTest::keyClick(opens.pageField(), Qt::Key_Return);
    EXPECT_EQ(stage.beeps(), 1);
    EXPECT_EQ(opens.pageField()->text(), "file:///etc/passwd");
    EXPECT_FALSE(opens.pageRow()->isHidden());

    opens.pageField()->setText("  canvas.example.edu/calc ");
    QTest::keyClick(opens.pageField(), Qt::Key_Return);
    EXPECT_TRUE(opens.pageRow()->isHidden());
    EXPECT_TRUE(opens.pageField()->text().isEmpty());
    EXPECT_EQ(ids(draft->edits().added), (std::vector<std::string>{"page:https://canvas.example.edu/calc"}));
}

TEST_F(EditorSectionsTest, TheAccessibilityLineShowsWhilePlacingWithoutPermission) {
    struct Case {
        bool trusted;
        bool placed;
        bool shown;
    };
    // The line shows only when a placement is set and the app lacks accessibility trust.
    for (const Case c : {Case{false, true, true}, Case{false, false, false}, Case{true, true, false}}) {
        MachineState state = desk();
        state.trusted = c.trusted;
        // Each case builds its own stage, since the trust flag comes from the machine state.
        shots::EditorStage local(state, Calendar("UTC", "en_US"));
        const auto draft = physics();
        if (c.placed) {
            draft->change([](RoutineEdits& edits) { edits.layout["org.gnome.gedit"] = RoutineEdits::Placement::full(); });
        }
        OpensSection opens(*draft, local.context());
        EXPECT_EQ(!opens.accessibilityLine()->isHidden(), c.shown) << c.trusted << c.placed;
    }
}

// MARK: - Puts away, Also, How

TEST_F(EditorSectionsTest, PutsAwayOffersRunningAppsNotListed) {
    const auto draft = physics();
    PutsAwaySection putsAway(*draft, stage.context());
    QMenu* menu = putsAway.addMenu()->buildMenu();
    // Running apps are offered in name order here, and an app already put away drops out of the
    // next build.
    EXPECT_EQ(texts(menu), (QStringList{"Discord", "Text Editor", "---", "Another app\u2026"}));
    action(menu, "Discord")->trigger();
    EXPECT_EQ(texts(putsAway.addMenu()->buildMenu()), (QStringList{"Text Editor", "---", "Another app\u2026"}));
    pickers.applications = {"com.discordapp.Discord"};
    action(putsAway.addMenu()->buildMenu(), "Another app\u2026")->trigger();
    // The pick and the menu entry share one bundle id and still make two entries, and removing the
    // first chip leaves the list empty.
    EXPECT_EQ(draft->edits().putAway.size(), 2U);
    ASSERT_EQ(putsAway.chips().size(), 2U);
    putsAway.chips()[0]->removeButton()->click();
    EXPECT_TRUE(draft->edits().putAway.empty());
    EXPECT_TRUE(putsAway.chips().empty());
}

TEST_F(EditorSectionsTest, TheAlsoRowsWriteTheirFields) {
    Routine routine{ContextKey::made("A")};
    routine.edits.added = {app("org.gnome.gedit")};
    routine.edits.shortcut = "Focus";
    const auto draft = learned(routine, {{"physics", "Physics", 0}});
    AlsoSection also(*draft, stage.context().runtime, stage.context().commands);
    // The tidy-up row stays hidden until the draft gains an event cue.
    EXPECT_TRUE(also.tidyUpRow()->isHidden()) << "not tied to a class";
    // A stored shortcut missing from the combo box shows no selection, until setShortcuts lists
    // it.
    EXPECT_EQ(also.shortcut()->currentIndex(), -1) << "a stored shortcut not listed shows no choice";

    EXPECT_EQ(also.mute()->accessibleName(), "Mute the computer");
    QStringList labels;
    for (const QLabel* label : also.findChildren<QLabel*>()) {
        labels << label->text();
    }
    EXPECT_TRUE(labels.contains("Mute the computer")) << labels.join(" | ").toStdString();

    also.mute()->click();
    also.pickUp()->click();
    EXPECT_TRUE(draft->edits().mute);
    EXPECT_FALSE(draft->edits().pickUp);

    draft->add(Cue{Cue::Event{"physics"}});
    EXPECT_FALSE(also.tidyUpRow()->isHidden());
    EXPECT_EQ(also.tidyUp()->currentText(), "Ask me");

    also.setShortcuts({"Do Not Disturb", "Focus"});
    EXPECT_EQ(also.shortcut()->currentText(), "Focus");
    also.shortcut()->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to act like a
    // user's choice. Choosing the first entry leaves the shortcut unset.
    Q_EMIT also.shortcut()->activated(0);
    EXPECT_FALSE(draft->edits().shortcut);
    EXPECT_EQ(draft->edits().mute, true) << "other fields stay";
}

QStringList chosenIn(const HowSection& how) {
    QStringList out;
    for (QAbstractButton* choice : how.choices()) {
        // Casts each choice to ChoiceButton to read whether it is chosen.
        if (static_cast<ChoiceButton*>(choice)->isChosen()) out << choice->text();
    }
    return out;
}

TEST_F(EditorSectionsTest, HowShowsAnUnsetModeAsSetUpByItself) {
    const auto draft = physics();
    HowChoice choice(*draft, false);
    HowSection how(*draft, choice);
    // An unset mode shows as "Set up by itself", and clicking that choice keeps the mode unset.
    // After Off, the same click writes automatic explicitly.
    const auto chosen = [&how] { return chosenIn(how); };
    EXPECT_EQ(chosen(), QStringList{"Set up by itself"});
    how.choices()[0]->click();
    EXPECT_FALSE(draft->edits().mode);
    how.choices()[2]->click();
    EXPECT_EQ(draft->edits().mode, RoutineEdits::Mode::off);
    EXPECT_EQ(chosen(), QStringList{"Off"});
    EXPECT_EQ(how.title()->detail(), "Ostrel keeps it, but never sets it up.");
    how.choices()[0]->click();
    EXPECT_EQ(draft->edits().mode, RoutineEdits::Mode::automatic);
}

// An undo demoted the routine: the section shows it asking first, as Home does, whatever its edits
// say; a click on "Set up by itself" is the student's own choice to let it run alone again.
TEST_F(EditorSectionsTest, HowShowsADemotedRoutineAskingUntilTheStudentChooses) {
    struct Case {
        const char* what;
        std::optional<RoutineEdits::Mode> mode;
    };
    for (const Case& c : {Case{"learned", std::nullopt}, Case{"set to set up by itself", RoutineEdits::Mode::automatic}}) {
        SCOPED_TRACE(c.what);
        Routine routine{ContextKey::event("physics")};
        routine.edits.mode = c.mode;
        const auto draft = learned(routine, {{"physics", "Physics", 0}});
        // The true flag makes the section show "Ask me first" whatever the edits say. Clicking
        // that choice changes nothing, while clicking "Set up by itself" marks the choice as
        // promoting without writing a mode.
        HowChoice choice(*draft, true);
        HowSection how(*draft, choice);
        how.show();
        EXPECT_EQ(chosenIn(how), QStringList{"Ask me first"});
        EXPECT_TRUE(how.title()->detail().startsWith("A cloud asks first: Set up, or Not now."));

        // Adding a time changes nothing of it.
        draft->add(Cue{Cue::Time{{2}, 600}});
        EXPECT_EQ(chosenIn(how), QStringList{"Ask me first"});
        EXPECT_FALSE(choice.promotes());

        QTest::mouseClick(how.choices()[1], Qt::LeftButton);
        EXPECT_EQ(chosenIn(how), QStringList{"Ask me first"}) << "the choice shown changes nothing";
        EXPECT_FALSE(choice.promotes());

        QTest::mouseClick(how.choices()[0], Qt::LeftButton);
        EXPECT_EQ(chosenIn(how), QStringList{"Set up by itself"});
        EXPECT_EQ(how.title()->detail(),
                  "When you open the computer, or at a moment you picked, it just happens. You can always undo.");
        EXPECT_EQ(draft->edits().mode, c.mode) << "an unset mode stays unset";
        EXPECT_TRUE(choice.promotes());
    }
}

} // namespace
} // namespace ostrel::ui
