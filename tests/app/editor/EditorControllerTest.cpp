// The editor's footer on a real store and autopilot in virtual time: what Save, Delete and
// "Try it now" write, in which order the autopilot and the application hear of it, and what a
// failed or impossible write leaves behind.

#include "app/editor/EditorController.hpp"

#include "app/autopilot/AutopilotController.hpp"
#include "support/Items.hpp"
#include "support/AutopilotWorld.hpp"
#include "support/RawDatabase.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using test::app;

// Builds on a test world that has a store, settings and virtual time, and starts the autopilot.
// The autopilot's trace logs promote, schedule and named runs. The controller's callbacks log
// changed, beep and close into the same log, so one expectation can check the order of all of
// them.
class EditorControllerTest : public ::testing::Test, protected test::AutopilotWorld {
protected:
    EditorControllerTest() {
        startAutopilot();
        // Only promote, schedule and run effects are logged, the last with the routine's name.
        // Other traced effects are ignored.
        autopilot->setTrace([this](const json::Value& effect) {
            const std::string name = effect.at("effect").get<std::string>();
            if (name == "promote" || name == "schedule") {
                log.push_back(name);
            } else if (name == "run") {
                log.push_back("run " + effect.at("name").get<std::string>());
            }
        });
    }

    // A learned routine keyed to the calendar event physics, opening one app.
    Routine physics() const {
        Routine routine{ContextKey::event("physics")};
        routine.items = {app("org.gnome.gedit")};
        return routine;
    }

    // A draft of an existing routine with the physics series, which gives it the title Physics.
    // The last callback answers nullopt for any string.
    std::unique_ptr<RoutineDraft> learned(const Routine& routine) {
        return std::make_unique<RoutineDraft>(routine, std::vector<CalendarSeries>{{"physics", "Physics", 0}}, false,
                                              calendar, world.settings, [](const std::string&) {
                                                  return std::optional<std::string>();
                                              });
    }
    // A brand-new draft with no series and empty edits, using the world's clock and random.
    std::unique_ptr<RoutineDraft> made() {
        return std::make_unique<RoutineDraft>(std::vector<CalendarSeries>{}, RoutineEdits{}, calendar,
                                              world.time.clock(), world.random);
    }

    // The store and the autopilot can each be passed as nullptr. The three callbacks append
    // changed, beep and close to the log.
    EditorController controller(RoutineDraft& draft, bool withStore = true, bool withAutopilot = true) {
        return EditorController(draft, {withStore ? &world.store : nullptr, withAutopilot ? autopilot.get() : nullptr,
                                        world.time.clock(), [this] { log.push_back("changed"); },
                                        [this] { log.push_back("beep"); }, [this] { log.push_back("close"); }});
    }

    // Reads every stored row and returns the one under id, or nullopt when the routine has no row.
    std::optional<RoutineEdits> stored(const std::string& id) {
        auto all = world.store.routineEdits();
        const auto found = all.find(id);
        return found == all.end() ? std::nullopt : std::optional(found->second);
    }

    using Log = std::vector<std::string>;

    Log log;
};

// A save takes the routine off the demoted list only when the student chose another mode in the
// How section and it does not ask; a mode that reached the edits any other way, or a change of
// something else, leaves the trust as it is. Then the time cues, the notification and the close.
TEST_F(EditorControllerTest, SavingPromotesOnlyAfterTheStudentChoseAModeThatDoesNotAsk) {
    using Mode = RoutineEdits::Mode;
    struct Case {
        const char* what;
        bool demoted;
        std::optional<Mode> written; // put into the edits by something other than the How section
        std::vector<Mode> chosen;    // clicked in the How section, in order
        bool promoted;
    };
    // Only the last click in How counts. Off then Ask does not promote, and a mode written
    // straight into the edits never promotes. A routine that is not demoted still logs promote
    // when Off was chosen.
    const Case cases[] = {
        {"demoted, only muted", true, std::nullopt, {}, false},
        {"demoted, its edits already automatic", true, Mode::automatic, {}, false},
        {"demoted, Ask me first clicked while shown", true, std::nullopt, {Mode::ask}, false},
        {"demoted, Set up by itself", true, std::nullopt, {Mode::automatic}, true},
        {"demoted, Off", true, std::nullopt, {Mode::off}, true},
        {"demoted, Off then Ask me first", true, std::nullopt, {Mode::off, Mode::ask}, false},
        {"not demoted, a mode written by the describe card", false, Mode::off, {}, false},
        {"not demoted, Ask me first", false, std::nullopt, {Mode::ask}, false},
        {"not demoted, Off", false, std::nullopt, {Mode::off}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // Each case sets demotedRoutines, which holds routine keys such as event:physics. An empty
        // array clears it.
        world.settings.set("demotedRoutines",
                           c.demoted ? SettingsArray{std::string("event:physics")} : SettingsArray{});
        const auto draft = learned(physics());
        EditorController editor = controller(*draft);
        // Every case mutes the routine, so each save has a change to store. Each case also writes
        // its mode the way a source other than How would.
        draft->change([&](RoutineEdits& edits) {
            edits.mute = true;
            edits.mode = c.written;
        });
        // The clicks go through editor.how(), which is what promotion looks at.
        for (const Mode mode : c.chosen) {
            editor.how().choose(mode);
        }
        editor.save();
        // Promote comes before schedule, followed by the changed notice and then the close.
        const Log expected = c.promoted ? Log{"promote", "schedule", "changed", "close"}
                                        : Log{"schedule", "changed", "close"};
        EXPECT_EQ(log, expected);
        // Promoting takes the key off demotedRoutines. Otherwise the list keeps what the case set.
        EXPECT_EQ(world.settings.get("demotedRoutines"),
                  SettingsValue(c.demoted && !c.promoted ? SettingsArray{std::string("event:physics")} : SettingsArray{}));
        ASSERT_TRUE(stored("event:physics"));
        // The stored row equals the draft's edits as they stand after the save.
        EXPECT_EQ(*stored("event:physics"), draft->edits());
    }
}

// What the How section shows is the trust the routine has now: demoted by an undo, it asks first
// until the student chooses otherwise.
TEST_F(EditorControllerTest, TheHowChoiceShowsADemotedRoutineAsAskingFirst) {
    using Mode = RoutineEdits::Mode;
    struct Case {
        const char* what;
        bool demoted;
        std::optional<Mode> stored;
        Mode shown;
        bool showsDemoted;
    };
    // A demoted routine with no stored mode, or with automatic, shows ask along with the demoted
    // note. One stored as off or ask shows that mode without the note.
    const Case cases[] = {
        {"learned, not demoted", false, std::nullopt, Mode::automatic, false},
        {"learned, demoted", true, std::nullopt, Mode::ask, true},
        {"set up by itself, demoted", true, Mode::automatic, Mode::ask, true},
        {"off, demoted", true, Mode::off, Mode::off, false},
        {"asks, demoted", true, Mode::ask, Mode::ask, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.settings.set("demotedRoutines",
                           c.demoted ? SettingsArray{std::string("event:physics")} : SettingsArray{});
        Routine routine = physics();
        routine.edits.mode = c.stored;
        const auto draft = learned(routine);
        EditorController editor = controller(*draft);
        EXPECT_EQ(editor.how().shown(), c.shown);
        EXPECT_EQ(editor.how().showsDemoted(), c.showsDemoted);
        // Opening the editor alone leaves nothing unsaved.
        EXPECT_FALSE(editor.hasUnsavedChanges());
        if (c.showsDemoted) {
            EXPECT_EQ(editor.how().detail(), "A cloud asks first: Set up, or Not now. You undid it last time, so it "
                                             "asks until you choose Set up by itself.");
            // Choosing automatic changes what How shows and counts as unsaved, yet
            // draft->edits().mode keeps its old value. So the choice is held apart from the edits
            // until a save.
            editor.how().choose(Mode::automatic);
            EXPECT_EQ(editor.how().shown(), Mode::automatic);
            EXPECT_EQ(draft->edits().mode, c.stored) << "the edits keep what they had";
            EXPECT_TRUE(editor.hasUnsavedChanges()) << "the choice itself is something to save";
        }
    }
}

// Closing asks only when something would be lost: the edits differ from those the window opened
// with (a change put back is none), and the words follow the kind of routine.
TEST_F(EditorControllerTest, ClosingAsksOnlyWhenSomethingWouldBeLost) {
    struct Case {
        const char* what;
        bool isNew;
        std::function<void(RoutineDraft&)> change;
        bool unsaved;
    };
    // Each case changes the draft through its own calls. Muting and then unmuting returns to the
    // opening edits.
    const Case cases[] = {
        {"a learned routine as it opened", false, [](RoutineDraft&) {}, false},
        {"a learned routine muted", false, [](RoutineDraft& d) { d.change([](RoutineEdits& e) { e.mute = true; }); },
         true},
        {"a learned routine muted and unmuted", false,
         [](RoutineDraft& d) {
             d.change([](RoutineEdits& e) { e.mute = true; });
             d.change([](RoutineEdits& e) { e.mute = false; });
         },
         false},
        {"a learned routine renamed", false, [](RoutineDraft& d) { d.setName("Lab"); }, true},
        {"a new routine untouched", true, [](RoutineDraft&) {}, false},
        {"a new routine given an app", true, [](RoutineDraft& d) { d.add(app("org.gnome.gedit")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto draft = c.isNew ? made() : learned(physics());
        EditorController editor = controller(*draft);
        c.change(*draft);
        EXPECT_EQ(editor.hasUnsavedChanges(), c.unsaved);
        // The question's words depend only on whether the routine is new, not on whether anything
        // changed.
        const EditorController::CloseQuestion question = editor.closeQuestion();
        EXPECT_EQ(question.title, c.isNew ? "Make this routine?" : "Save changes to this routine?");
        EXPECT_EQ(question.save, c.isNew ? "Make it" : "Save");
        EXPECT_EQ(question.discard, "Discard");
        EXPECT_EQ(question.cancel, "Cancel");
    }
    // closeQuestion only builds text, so across all cases nothing is logged.
    EXPECT_TRUE(log.empty()) << "asking stores nothing";
}

// The routine has a stored muted row. Unmuting puts it back as learned, so saving removes the row
// instead of storing edits, and still schedules, posts changed and closes.
TEST_F(EditorControllerTest, ALearnedRoutinePutBackAsLearnedLosesItsRow) {
    Routine routine = physics();
    routine.edits.mute = true;
    world.store.save(routine.edits, "event:physics", world.time.clock().now());
    const auto draft = learned(routine);
    draft->change([](RoutineEdits& edits) { edits.mute = false; });
    controller(*draft).save();
    EXPECT_FALSE(stored("event:physics"));
    EXPECT_EQ(log, (Log{"schedule", "changed", "close"}));
}

// A made routine with one time cue is stored without a name. Save gives both the row and the draft
// the name My routine, and the row keeps the draft's created time.
TEST_F(EditorControllerTest, AMadeRoutineIsNamedAndAlwaysWritten) {
    const auto draft = made();
    // The cue only gives the routine a moment, and its values are not checked.
    draft->add(Cue{Cue::Time{{2}, 540}});
    controller(*draft).save();
    const auto row = stored(draft->id());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "My routine");
    EXPECT_EQ(row->created, draft->edits().created);
    EXPECT_EQ(draft->name(), "My routine");
}

// Muting alone leaves a made routine with no app and no cue. Save refuses with a single beep and
// writes nothing.
TEST_F(EditorControllerTest, AMadeRoutineWithNothingToOpenAndNoMomentIsNotStored) {
    const auto draft = made();
    draft->change([](RoutineEdits& edits) { edits.mute = true; });
    controller(*draft).save();
    EXPECT_EQ(log, Log{"beep"});
    EXPECT_TRUE(world.store.routineEdits().empty());
    EXPECT_FALSE(draft->edits().name) << "nothing of the draft changes either";

    // One app makes the same draft storable.
    draft->add(app("org.gnome.gedit"));
    controller(*draft).save();
    EXPECT_TRUE(stored(draft->id()));
}

TEST_F(EditorControllerTest, AFailedSaveBeepsAndKeepsEverything) {
    // Dropping the routine_edits table makes the store's writes fail.
    test::RawDatabase(world.dir / "quev.sqlite").exec("DROP TABLE routine_edits");
    const auto draft = made();
    draft->add(app("org.gnome.gedit"));
    controller(*draft).save();
    EXPECT_EQ(log, Log{"beep"});
    EXPECT_EQ(draft->name(), "My routine") << "the name filled in stays for the student to see";
    EXPECT_EQ(draft->items().size(), 1U);
}

// Without a store, save beeps once. The first Delete click only arms the confirmation, so it logs
// nothing. The second click beeps, and confirmingDelete stays set.
TEST_F(EditorControllerTest, WithoutAStoreEveryWriteBeeps) {
    const auto draft = learned(physics());
    draft->change([](RoutineEdits& edits) { edits.mute = true; });
    EditorController editor = controller(*draft, false);
    editor.save();
    editor.deleteClicked();
    editor.deleteClicked();
    EXPECT_EQ(log, (Log{"beep", "beep"}));
    EXPECT_TRUE(editor.confirmingDelete());
}

TEST_F(EditorControllerTest, DeleteAsksForASecondClick) {
    Routine routine = physics();
    routine.edits.mute = true;
    const auto draft = learned(routine);
    EditorController editor = controller(*draft);
    EXPECT_TRUE(editor.canDelete());
    EXPECT_EQ(editor.deleteTitle(), "Delete");
    // The first click only changes the button's title. No row is written and nothing is logged.
    editor.deleteClicked();
    EXPECT_EQ(editor.deleteTitle(), "Click again to delete");
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(stored("event:physics"));

    // The second click writes a row marked deleted, then schedules, posts changed and closes.
    editor.deleteClicked();
    EXPECT_EQ(log, (Log{"schedule", "changed", "close"}));
    const auto row = stored("event:physics");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->deleted);
    EXPECT_TRUE(row->mute) << "the other edits are kept";
    EXPECT_FALSE(draft->edits().deleted) << "the draft itself is not changed";
}

// A learned routine keeps a row marked deleted. A made routine's row is removed entirely.
TEST_F(EditorControllerTest, DeletingAMadeRoutineRemovesItsRow) {
    Routine routine{ContextKey::made("A")};
    routine.edits.added = {app("org.gnome.gedit")};
    world.store.save(routine.edits, "made:A", world.time.clock().now());
    const auto draft = learned(routine);
    EditorController editor = controller(*draft);
    editor.deleteClicked();
    editor.deleteClicked();
    EXPECT_FALSE(stored("made:A"));
    EXPECT_EQ(log, (Log{"schedule", "changed", "close"}));
}

// With the table gone, the second click's write fails. Only one beep is logged, with no schedule,
// changed or close.
TEST_F(EditorControllerTest, AFailedDeleteBeepsAndStays) {
    test::RawDatabase(world.dir / "quev.sqlite").exec("DROP TABLE routine_edits");
    const auto draft = learned(physics());
    EditorController editor = controller(*draft);
    editor.deleteClicked();
    editor.deleteClicked();
    EXPECT_EQ(log, Log{"beep"});
}

// A draft that was never saved cannot be deleted. canDelete is false, and both clicks log nothing.
TEST_F(EditorControllerTest, ANewRoutineCannotBeDeleted) {
    const auto draft = made();
    EditorController editor = controller(*draft);
    EXPECT_FALSE(editor.canDelete());
    editor.deleteClicked();
    editor.deleteClicked();
    EXPECT_TRUE(log.empty());
}

// With no autopilot, tryIt logs nothing. Save still writes the row and logs changed and close,
// with no schedule entry, since schedule comes only from the autopilot's trace.
TEST_F(EditorControllerTest, WithoutAnAutopilotSavingStillStoresPostsAndCloses) {
    const auto draft = learned(physics());
    draft->change([](RoutineEdits& edits) { edits.mute = true; });
    EditorController editor = controller(*draft, true, false);
    editor.tryIt();
    editor.save();
    EXPECT_EQ(log, (Log{"changed", "close"}));
    EXPECT_TRUE(stored("event:physics"));
}

// Each tryIt has the autopilot run the draft under its current name. An unnamed made draft runs as
// "your new routine", and a rename takes effect without saving. settle lets the runs happen, and
// no row is written.
TEST_F(EditorControllerTest, TryingSetsUpUnderTheNameAndStoresNothing) {
    const auto unnamed = made();
    unnamed->add(app("org.gnome.gedit"));
    controller(*unnamed).tryIt();
    const auto physicsDraft = learned(physics());
    controller(*physicsDraft).tryIt();
    physicsDraft->setName("Lab");
    controller(*physicsDraft).tryIt();
    world.settle();
    EXPECT_EQ(log, (Log{"run your new routine", "run Physics", "run Lab"}));
    EXPECT_TRUE(world.store.routineEdits().empty());
}

TEST_F(EditorControllerTest, TheWordsFollowTheKindOfRoutine) {
    const auto learnedDraft = learned(physics());
    const auto newDraft = made();
    // A made routine opened through the learned-draft helper, so it is not new.
    Routine routine{ContextKey::made("A")};
    const auto madeDraft = learned(routine);
    struct Case {
        RoutineDraft* draft;
        std::string subtitle;
        std::string save;
        std::string title;
    };
    // The made routine's title comes from windowTitle itself. Only its subtitle and save label are
    // fixed here.
    const Case cases[] = {
        {learnedDraft.get(), "Ostrel learned this. Your changes stay, even as it keeps learning.", "Save", "Physics"},
        {newDraft.get(), "A routine you're making", "Make it", "New routine"},
        {madeDraft.get(), "A routine you made", "Save", EditorController::windowTitle(*madeDraft)},
    };
    for (const Case& c : cases) {
        EditorController editor = controller(*c.draft);
        EXPECT_EQ(editor.subtitle(), c.subtitle);
        EXPECT_EQ(editor.saveTitle(), c.save);
        EXPECT_EQ(EditorController::windowTitle(*c.draft), c.title);
    }
}

} // namespace
} // namespace ostrel
