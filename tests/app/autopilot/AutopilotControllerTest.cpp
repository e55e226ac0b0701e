// The autopilot in virtual time on the simulated machine, over a store holding weekly maths
// classes: which triggers are planned, what is run, asked and offered, what the answers record,
// and how class ends, tidy-up and undo follow a run.

#include "app/autopilot/AutopilotController.hpp"

#include "support/ClassHistory.hpp"
#include "support/CueObservations.hpp"
#include "support/Items.hpp"
#include "support/ObserverWorld.hpp"
#include "support/RawDatabase.hpp"
#include "support/RecordingSurface.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using test::app;
using test::ClassHistory;
using test::document;
using test::page;
using Answer = AnswerPayload::Answer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The one app already running on the simulated machine, in front, and the default handler for
// http, https and file, so a routine that only lists it has nothing to launch.
const std::string browser = "org.example.Browser"; // running
const std::string viewer = "org.example.Viewer";   // opens .pdf, installed
// One of the two documents the machine holds; its .pdf extension maps to the viewer through
// documentHandlers.
const std::string slides = "/home/student/slides.pdf";

// Builds the simulated machine: the test's own app, the browser running in front at pid 2001, and
// the viewer installed but not running. Tests that open a document through the viewer must let its
// launch delay pass.
MachineState machineState() {
    MachineState state = MachineState::withOwnApp();
    MachineState::App running;
    running.pid = 2001;
    running.bundleID = browser;
    running.name = "Browser";
    state.apps.push_back(running);
    state.frontPid = 2001;
    state.nextPid = 3000;
    MachineState::InstalledApp installed;
    installed.appID = viewer;
    // Half a second of virtual time before the viewer is up, which is why the default-app test
    // advances one more second after settling.
    installed.launchDelay = 0.5;
    state.installed = {installed};
    state.defaultHandlers = {{"http", browser}, {"https", browser}, {"file", browser}};
    // The pdf entry is the default that a document falls back to when the app its history names is
    // not installed.
    state.documentHandlers = {{"pdf", viewer}};
    // Both pdf paths exist, so a run can open the slides and the notes that one test adds to the
    // last class.
    state.documents = {slides, "/home/student/notes.pdf"};
    return state;
}

// Wires a real controller to the simulated world. Every traced effect lands in `effects` for
// `traced`, and every banner drawn lands in `log` through the recording surface.
class AutopilotControllerTest : public ::testing::Test {
protected:
    AutopilotControllerTest() {
        // The writer is started before the controller exists, so observations written later reach
        // it.
        world.startWriterOnly();
        // The brace list follows the field order of AutopilotController::Services; the locale
        // matches the calendar's.
        controller = std::make_unique<AutopilotController>(services());
        // Installed before any consider call, so no effect of a test escapes `effects`.
        controller->setTrace([this](const json::Value& effect) { effects.push_back(effect); });
    }

    AutopilotController::Services services() {
        return {world.store, world.writer(), world.runtime, world.settings, world.platform, banner,
                ledger,      shortcuts,      world.random,  calendar,       "en_US"};
    }

    // Virtual time in seconds, the unit the settings dates and timeouts use.
    Date now() const { return world.time.clock().now(); }
    // Converts the clock's seconds into the integer milliseconds that triggers and observations
    // carry.
    static std::int64_t milliseconds(Date date) { return *truncatedMilliseconds(date); }
    // Sets the wall clock from milliseconds, e.g. 90'000 ms becomes 90 seconds.
    void at(std::int64_t ms) { world.time.setWall(static_cast<Date>(ms) / 1000); }

    // The maths classes of three weeks with the browser and the slides, and the fourth one held.
    void learned() { history.threeClassesOfSlides(app(browser), document(slides)); }
    // Records `count` yes answers for the maths routine, one 10 s into each of classes 0 to
    // count-1. Three of them make the routine automatic, which AutomaticMathsTest relies on.
    void yeses(int count) {
        for (int n = 0; n < count; ++n) {
            history.answered(ClassHistory::classStart(n) + 10'000, "event:maths", Answer::yes);
        }
    }

    // The fourth class starts; the trigger is handed over `late` ms after it and planned.
    void classStarts(std::int64_t late = 1'000) {
        // The clock is set before consider because the trigger's age is measured against it.
        at(ClassHistory::classStart(3) + late);
        controller->consider({ClassHistory::classTrigger(3)});
        // Lets queued work finish, so the effects, banner and stored rows can be checked right
        // after.
        world.settle();
    }

    // The effects of one name, in order.
    std::vector<json::Value> traced(const std::string& effect) const {
        // Keeps the original order, so index 0 is the first effect of that name.
        std::vector<json::Value> found;
        for (const json::Value& one : effects) {
            if (one["effect"] == effect) {
                found.push_back(one);
            }
        }
        return found;
    }

    // The answer payloads in the order written, each row cut after its first space: "quev.answer
    // {…}" gives "{…}". A row without a space stays whole, since npos + 1 wraps to 0.
    std::vector<std::string> answers() {
        std::vector<std::string> lines;
        for (const std::string& row : world.rows({Signal::quevAnswer})) {
            lines.push_back(row.substr(row.find(' ') + 1));
        }
        return lines;
    }

    // Members are built in declaration order and destroyed in reverse. The controller is declared
    // last, so it goes first, before the banner, ledger and shortcuts it was given.
    test::ObserverWorld world{machineState()};
    // Writes the class episodes and answers straight into the world's store.
    ClassHistory history{world.store};
    std::vector<std::string> log;
    // Each call on the surface is logged; an empty log shows the banner was not touched.
    test::RecordingSurface surface{log};
    Banner banner{surface, world.runtime.main()};
    RunLedger ledger;
    Shortcuts shortcuts{world.machine.commands()};
    // Day boundaries for the once-a-day save offer are Berlin local days.
    const Calendar calendar{"Europe/Berlin", "en_US"};
    std::vector<json::Value> effects;
    // Held by pointer because it can only be built in the constructor body, after the writer
    // starts.
    std::unique_ptr<AutopilotController> controller;
};

// MARK: - Triggers

TEST_F(AutopilotControllerTest, OnlyTriggersYoungerThanNinetySecondsArePlanned) {
    // Table of trigger ages around the 90 s limit. The limit is exclusive: 89'999 ms is planned
    // and 90'000 ms is dropped as "stale".
    learned();
    struct Case {
        std::int64_t age;
        // The expected drop reason, or nothing when the trigger must be planned.
        std::optional<std::string> dropped;
    };
    // One from the future passes the age test; the store holds no episode of it yet.
    for (const Case& c : {Case{89'999, std::nullopt}, Case{90'000, "stale"}, Case{-5'000, "notPlanned"}}) {
        SCOPED_TRACE(c.age);
        // Effects are cleared per case so the counts below see only this case.
        effects.clear();
        // Puts the clock `age` ms after the class start; a negative age puts it before the
        // trigger.
        classStarts(c.age);
        EXPECT_EQ(traced("planned").size(), c.dropped ? 0u : 1u);
        if (c.dropped) {
            ASSERT_EQ(traced("dropped").size(), 1u);
            EXPECT_EQ(traced("dropped")[0]["reason"], *c.dropped);
        }
        // Clears any ask this case put up, so the next case is not dropped as alreadyAsking.
        banner.dismiss();
    }
}

// A wake and an unlock 20 s and 10 s before the class start, all fresh: only the newest, the class
// start, is planned and both others are dropped.
TEST_F(AutopilotControllerTest, OfThreeFreshTriggersOnlyTheLastIsPlanned) {
    learned();
    const Trigger last = ClassHistory::classTrigger(3);
    // The earlier triggers are stored as well as handed over, like the class trigger the history
    // already wrote.
    world.store.insert(std::vector{Trigger{last.ts - 20'000, Trigger::Kind::wake},
                                   Trigger{last.ts - 10'000, Trigger::Kind::unlock}});
    at(last.ts + 1'000);
    controller->consider(
        {Trigger{last.ts - 20'000, Trigger::Kind::wake}, Trigger{last.ts - 10'000, Trigger::Kind::unlock}, last});
    world.settle();

    const auto planned = traced("planned");
    ASSERT_EQ(planned.size(), 1u);
    // The planned trigger is identified by its timestamp and its kind name.
    EXPECT_EQ(planned[0]["ts"], last.ts);
    EXPECT_EQ(planned[0]["trigger"], "event_start");
    EXPECT_EQ(traced("dropped").size(), 2u);
}

// Only a SettingsDate later than now pauses; a past date, a plain number or no value leave
// planning on.
TEST_F(AutopilotControllerTest, OnlyAStoredDateStillToComePauses) {
    learned();
    // The clock stays fixed across cases, so each case reconsiders the same fresh trigger.
    at(ClassHistory::classStart(3) + 1'000);
    struct Case {
        const char* what;
        std::optional<SettingsValue> stored;
        bool paused;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, false},
        {"a second ago", SettingsValue(SettingsDate{now() - 1}), false},
        {"a number, not a date", SettingsValue(now() + 3'600), false},
        {"in an hour", SettingsValue(SettingsDate{now() + 3'600}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        effects.clear();
        if (c.stored) {
            world.settings.set("pausedUntil", *c.stored);
        } else {
            world.settings.remove("pausedUntil");
        }
        // The pause is read from the settings on each call, so changing the setting alone changes
        // the answer.
        EXPECT_EQ(controller->pausedUntil().has_value(), c.paused);
        controller->consider({ClassHistory::classTrigger(3)});
        world.settle();
        // A paused controller plans nothing, and here nothing else is expected from it either.
        EXPECT_EQ(traced("planned").size(), c.paused ? 0u : 1u);
        // What is stored stays, stale or not.
        EXPECT_EQ(world.settings.get("pausedUntil"), c.stored);
        banner.dismiss();
    }
    // Clearing the pause removes the key rather than storing an empty value.
    controller->setPausedUntil(std::nullopt);
    EXPECT_EQ(world.settings.get("pausedUntil"), std::nullopt);
}

// MARK: - Asking

TEST_F(AutopilotControllerTest, AnAskCountsDownTheYesesLeft) {
    // One past yes, so the ask's note counts two more.
    learned();
    yeses(1);
    classStarts();
    // The ask is up right after settling; no answer or run exists yet.
    ASSERT_TRUE(surface.showing);
    EXPECT_EQ(surface.showing->title, "Set up for Maths?");
    EXPECT_EQ(surface.showing->detail, "Opens Browser and slides.pdf. 2 more yeses and it's automatic.");
    EXPECT_EQ(surface.showing->primary, "Set up");
    EXPECT_EQ(surface.showing->secondary, "Not now");
    // An event start does not bring what it opens to the front, and nothing ran yet.
    EXPECT_THAT(traced("run"), IsEmpty());
}

// A recitation held with no history of its own, asked about under its own title while using the
// lecture's learned routine.
TEST_F(AutopilotControllerTest, AnAskForARoutineWithoutItemsNamesNone) {
    // A class nothing was learned for borrows its sibling's routine, whose items the user took out
    // while keeping it to mute the sound.
    for (int n = 0; n < 3; ++n) {
        // Three lecture classes, each bringing up the browser and the slides, make the lecture's
        // routine.
        history.classHeld(n, "cs180-lecture", "CS 180 Lecture");
        history.broughtUp(n, {app(browser), document(slides)});
    }
    history.classHeld(3, "cs180-recitation", "CS 180 Recitation");
    RoutineEdits edits;
    edits.removed = {app(browser), document(slides)};
    edits.mute = true;
    // The edits are keyed by the recitation's routine: both learned items removed, mute kept.
    world.store.save(edits, "event:cs180-recitation", 0);
    classStarts();
    ASSERT_TRUE(surface.showing);
    EXPECT_EQ(surface.showing->title, "Set up for CS 180 Recitation?");
    // With no items the "Opens …" part is left out, and with no yeses the count starts at three.
    EXPECT_EQ(surface.showing->detail, "3 more yeses and it's automatic.");
}

// "Not now" records one no at once, and waiting past the timeout adds nothing for a question
// already answered. A second ask left alone records "expired".
TEST_F(AutopilotControllerTest, NotNowRecordsOneNoAndATimeOutOneExpired) {
    learned();
    classStarts();
    banner.press(Banner::Which::secondary);
    // One past the timeout, to show the pressed ask writes no second row.
    world.time.advance(AutopilotController::askTimeout + 1);
    EXPECT_THAT(answers(), ElementsAre(R"({"answer":"no","routine":"event:maths"})"));
    EXPECT_FALSE(surface.showing);

    effects.clear();
    // The wall clock is set back near the start, so the same class trigger is again under 90 s old
    // and asked about anew.
    at(ClassHistory::classStart(3) + 2'000);
    controller->consider({ClassHistory::classTrigger(3)});
    world.settle();
    ASSERT_TRUE(surface.showing);
    // Exactly the timeout is enough to take the ask down and record it as expired.
    world.time.advance(AutopilotController::askTimeout);
    EXPECT_FALSE(surface.showing);
    EXPECT_THAT(answers(), ElementsAre(R"({"answer":"no","routine":"event:maths"})",
                                       R"({"answer":"expired","routine":"event:maths"})"));
}

// A second plan for the same routine while its question is up is dropped, and the question is
// neither redrawn nor answered.
TEST_F(AutopilotControllerTest, TheSameQuestionIsNotAskedTwiceWhileItWaits) {
    learned();
    classStarts();
    ASSERT_TRUE(surface.showing);
    log.clear();
    // Five seconds later the trigger is still fresh, so only the pending question stops it.
    at(ClassHistory::classStart(3) + 5'000);
    controller->consider({ClassHistory::classTrigger(3)});
    world.settle();
    // Not replaced: the first question stays up and nothing is recorded for it yet.
    EXPECT_THAT(log, IsEmpty());
    EXPECT_THAT(answers(), IsEmpty());
    ASSERT_EQ(traced("dropped").size(), 1u);
    EXPECT_EQ(traced("dropped")[0]["reason"], "alreadyAsking");

    // Answering the first question still works after the dropped duplicate.
    banner.press(Banner::Which::primary);
    world.settle();
    EXPECT_THAT(answers(), ElementsAre(R"({"answer":"yes","routine":"event:maths"})"));
    ASSERT_TRUE(surface.showing);
    // The result banner's title drops the question mark, and its secondary button undoes the run.
    EXPECT_EQ(surface.showing->title, "Set up for Maths");
    EXPECT_EQ(surface.showing->secondary, "Undo");
}

// The yes row is written before the run row, so the stored history shows the answer leading to the
// run.
TEST_F(AutopilotControllerTest, SetUpRecordsTheYesBeforeTheRun) {
    learned();
    classStarts();
    banner.press(Banner::Which::primary);
    const std::vector<std::string> rows = world.rows({Signal::quevAnswer, Signal::quevRun});
    ASSERT_EQ(rows.size(), 2u);
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(rows[0].rfind("quev.answer", 0), 0u);
    EXPECT_EQ(rows[1].rfind("quev.run", 0), 0u);
    ASSERT_TRUE(controller->lastRun());
    EXPECT_EQ(controller->lastRun()->routine.key, ContextKey::event("maths"));
    const auto runs = traced("run");
    ASSERT_EQ(runs.size(), 1u);
    // A run from a pressed button is not automatic, unlike AutomaticMathsTest's runs.
    EXPECT_EQ(runs[0]["automatic"], false);
    EXPECT_EQ(runs[0]["bringToFront"], true); // the click is the user at the machine
}

// The note counts down from three: 0 yeses gives 3 more, 1 gives 2, 2 gives "once more", and 3 or
// more give none.
TEST(AutopilotControllerNote, CountsTheYesesStillNeeded) {
    Routine maths{ContextKey::event("maths")};
    maths.items = {app(browser)};
    struct Case {
        std::int64_t yeses;
        std::optional<std::string> note;
    };
    for (const Case& c : {Case{0, "3 more yeses and it's automatic."}, Case{1, "2 more yeses and it's automatic."},
                          Case{2, "Say yes once more and it's automatic."}, Case{3, std::nullopt},
                          Case{5, std::nullopt}}) {
        SCOPED_TRACE(c.yeses);
        Answers answers;
        // With zero yeses no record is written, so a missing record must read as zero.
        if (c.yeses > 0) {
            answers.records["event:maths"].yeses = c.yeses;
        }
        EXPECT_EQ(AutopilotController::note(maths, answers), c.note);
    }

    // None of these three gets a note: a routine that also holds a page, one whose mode is set to
    // ask, and a made routine.
    Routine meeting = maths;
    meeting.items.push_back(page("https://zoom.us/j/123"));
    EXPECT_EQ(AutopilotController::note(meeting, {}), std::nullopt);
    Routine moded = maths;
    moded.edits.mode = RoutineEdits::Mode::ask;
    EXPECT_EQ(AutopilotController::note(moded, {}), std::nullopt);
    Routine made{ContextKey::made("M1")};
    EXPECT_EQ(AutopilotController::note(made, {}), std::nullopt);
}

// MARK: - Running, class end, undo

class AutomaticMathsTest : public AutopilotControllerTest {
protected:
    AutomaticMathsTest() {
        learned();
        yeses(3);
    }

    // Runs at the class start, then again at an unlock `after` ms later: the runs of that unlock.
    std::size_t runsAgainAfter(std::int64_t after) {
        classStarts();
        EXPECT_EQ(traced("run").size(), 1u);
        effects.clear();
        // classStarts puts the first run 1'000 ms after the start, so this unlock is exactly
        // `after` ms later.
        const Trigger unlock{ClassHistory::classStart(3) + 1'000 + after, Trigger::Kind::unlock};
        world.store.insert(std::vector{unlock});
        at(unlock.ts);
        controller->consider({unlock});
        world.settle();
        EXPECT_EQ(traced("planned").size(), 1u);
        EXPECT_EQ(traced("planned").at(0)["action"], "run");
        if (!traced("run").empty()) {
            // Unlike the class start, an unlock brings what it opens to the front.
            EXPECT_EQ(traced("run")[0]["bringToFront"], true);
        }
        return traced("run").size();
    }

    // Runs at the class start, and the machine sleeps through the class end and wakes this late.
    void wakeAfterTheClassEnd(double late) {
        classStarts();
        ASSERT_TRUE(controller->tidyUpDeadline());
        // The deadline is the class end in seconds, which is also where the tidy-up timer waits.
        const Date classEnds = *controller->tidyUpDeadline();
        banner.dismiss();
        // Sleeping for the difference wakes the machine at classEnds + late, whatever time
        // classStarts left on the clock.
        world.time.sleep(classEnds + late - now());
        world.settle();
    }
};

// An automatic run shows a result banner with only Undo, and reports the class end once through
// the class-set-up callback.
TEST_F(AutomaticMathsTest, ARunShowsWhatItDidAndArmsTheClassEnd) {
    std::vector<Date> told;
    controller->setClassSetUp([&told](Date classEnds) { told.push_back(classEnds); });
    classStarts();
    const auto runs = traced("run");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["automatic"], true);
    EXPECT_EQ(runs[0]["bringToFront"], false); // a class starting is not the user arriving
    ASSERT_TRUE(surface.showing);
    EXPECT_EQ(surface.showing->title, "Set up for Maths");
    EXPECT_EQ(surface.showing->primary, std::nullopt);
    EXPECT_EQ(surface.showing->secondary, "Undo");
    // The class end in seconds: the fourth class's start plus the class length, both in ms,
    // divided by 1000.
    const Date classEnds = static_cast<Date>(ClassHistory::classStart(3) + ClassHistory::classLength) / 1000;
    EXPECT_THAT(told, ElementsAre(classEnds));
    EXPECT_EQ(controller->tidyUpDeadline(), classEnds);

    // The result banner hides itself after resultTimeout with no press.
    world.time.advance(AutopilotController::resultTimeout);
    EXPECT_FALSE(surface.showing);
}

TEST_F(AutomaticMathsTest, TheCoolDownHoldsBackASecondAutomaticRunForTenMinutes) {
    // 599 s after the first run, 1 s short of the ten minutes, the unlock runs nothing.
    EXPECT_EQ(runsAgainAfter(599'000), 0u);
}

TEST_F(AutomaticMathsTest, AfterTheCoolDownTheRoutineRunsAgain) {
    // At exactly 600 s the cool-down is over and the unlock runs again.
    EXPECT_EQ(runsAgainAfter(600'000), 1u);
}

TEST_F(AutomaticMathsTest, AClassEndIsActedOnUntilHalfAnHourLate) {
    // 1'799 s late is still inside the half-hour limit, so the tidy-up question is shown.
    wakeAfterTheClassEnd(1'799);
    ASSERT_TRUE(surface.showing);
    EXPECT_EQ(surface.showing->title, "Maths is over");
    EXPECT_EQ(surface.showing->detail, "Put away what Ostrel opened for it?");
    EXPECT_EQ(surface.showing->primary, "Tidy up");
    EXPECT_EQ(surface.showing->secondary, "Keep it");
    banner.press(Banner::Which::primary);
    // Tidying up clears the last run, so a later undo or class end finds nothing.
    EXPECT_EQ(traced("tidy").size(), 1u);
    EXPECT_FALSE(controller->lastRun());
}

TEST_F(AutomaticMathsTest, AClassEndHalfAnHourLateIsLeftAlone) {
    // At 1'800 s the limit is reached: no banner, no tidy, and the last run is kept.
    wakeAfterTheClassEnd(1'800);
    EXPECT_FALSE(surface.showing);
    EXPECT_THAT(traced("tidy"), IsEmpty());
    EXPECT_EQ(traced("dropped").back()["reason"], "late");
    EXPECT_TRUE(controller->lastRun());
}

TEST_F(AutomaticMathsTest, AnAutomaticTidyUpAsksNothing) {
    RoutineEdits edits;
    // With tidy-up set to automatic, the class end tidies up without a banner and clears the last
    // run.
    edits.tidyUp = RoutineEdits::Mode::automatic;
    world.store.save(edits, "event:maths", 0);
    wakeAfterTheClassEnd(60);
    EXPECT_FALSE(surface.showing);
    EXPECT_EQ(traced("tidy").size(), 1u);
    EXPECT_FALSE(controller->lastRun());
}

// With tidy-up off, the run still counts as the last run and the class end is still reported, but
// no deadline or timer is set.
TEST_F(AutomaticMathsTest, TidyUpOffArmsNoTimerButTellsTheClass) {
    RoutineEdits edits;
    edits.tidyUp = RoutineEdits::Mode::off;
    world.store.save(edits, "event:maths", 0);
    std::vector<Date> told;
    controller->setClassSetUp([&told](Date classEnds) { told.push_back(classEnds); });
    classStarts();
    EXPECT_TRUE(controller->lastRun());
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(controller->tidyUpDeadline(), std::nullopt);
    EXPECT_THAT(traced("timer"), IsEmpty());
}

// Undo twice, the second after a run started by hand. The routine is listed as demoted only once,
// and the class end then finds no last run.
TEST_F(AutomaticMathsTest, UndoDemotesOnceAndTheClassEndFindsNothing) {
    classStarts();
    const Routine maths = controller->lastRun().value().routine;
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        if (n > 0) {
            // A run asked for by hand has no class end of its own, so only the first run's timer
            // fires below.
            controller->setUpNow(maths, "Maths");
            world.settle();
        }
        ASSERT_TRUE(controller->lastRun());
        banner.press(Banner::Which::secondary); // "Undo"
        EXPECT_FALSE(controller->lastRun());
        EXPECT_FALSE(surface.showing);
        // The demoted list does not grow on a second undo of the same routine.
        EXPECT_EQ(world.settings.get("demotedRoutines"), SettingsValue(SettingsArray{"event:maths"}));
    }
    EXPECT_EQ(traced("undo").size(), 2u);
    effects.clear();
    // One second past the class end fires the tidy-up timer armed by the first run, which is
    // dropped as notLastRun.
    world.time.advanceTo(static_cast<Date>(ClassHistory::classStart(3) + ClassHistory::classLength) / 1000 + 1);
    EXPECT_THAT(traced("tidy"), IsEmpty());
    EXPECT_FALSE(surface.showing);
    ASSERT_EQ(traced("dropped").size(), 1u);
    EXPECT_EQ(traced("dropped")[0]["reason"], "notLastRun");

    // Promoting a routine that is not demoted leaves the list unchanged.
    controller->promote("event:nothing-demoted");
    EXPECT_EQ(world.settings.get("demotedRoutines"), SettingsValue(SettingsArray{"event:maths"}));
    controller->promote("event:maths");
    // Promoting the last demoted routine leaves an empty array rather than removing the key.
    EXPECT_EQ(world.settings.get("demotedRoutines"), SettingsValue(SettingsArray{}));
}

TEST_F(AutomaticMathsTest, UndoLeavesAPendingQuestionUp) {
    classStarts();
    ASSERT_TRUE(controller->lastRun());
    // A question from elsewhere replaces the result banner.
    banner.show({"Question?", "", Banner::Button{"Yes", {}}, Banner::Button{"No", {}}}, 120);
    // The undo still happens and is traced, but it does not take down a banner that is not its own
    // result.
    controller->undoLastRun();
    EXPECT_EQ(traced("undo").size(), 1u);
    ASSERT_TRUE(surface.showing);
    EXPECT_EQ(surface.showing->title, "Question?");
}

// A run with nothing visible to do shows no banner and does not replace the last run, yet its time
// still holds back the next automatic run.
TEST_F(AutomaticMathsTest, ASilentRunKeepsTheLastRunButCountsForTheCoolDown) {
    classStarts();
    ASSERT_TRUE(controller->lastRun());
    const std::string first = controller->lastRun()->id;
    banner.dismiss();

    // Only the browser, which is already running: nothing to open, hide, mute or place.
    Routine justTheBrowser{ContextKey::event("maths")};
    justTheBrowser.items = {app(browser)};
    justTheBrowser.edits.pickUp = false;
    // 500 s after the automatic run, so that run's cool-down is not over yet either.
    world.time.advance(500);
    controller->setUpNow(justTheBrowser, "Maths");
    world.settle();
    ASSERT_EQ(traced("run").size(), 2u);
    EXPECT_EQ(traced("run")[1]["visible"], false);
    EXPECT_FALSE(surface.showing);
    ASSERT_TRUE(controller->lastRun());
    // The last run stays the automatic one, so Undo and the class end still act on it.
    EXPECT_EQ(controller->lastRun()->id, first);

    // 700 s after the automatic run, but 200 s after the silent one.
    world.time.advance(200);
    const Trigger unlock{milliseconds(now()), Trigger::Kind::unlock};
    world.store.insert(std::vector{unlock});
    controller->consider({unlock});
    world.settle();
    // The unlock is planned as a run but dropped for the cool-down that counts from the silent
    // run.
    ASSERT_EQ(traced("planned").size(), 2u);
    EXPECT_EQ(traced("planned")[1]["action"], "run");
    EXPECT_EQ(traced("run").size(), 2u);
    EXPECT_EQ(traced("dropped").back()["reason"], "coolDown");
}

// A layout that cannot be applied because the machine does not trust the app counts as no run: no
// banner and no last run. Once trusted, the same routine runs normally.
TEST_F(AutopilotControllerTest, WindowPlacesThatCouldNotBeSetAreNoRun) {
    world.machine.setTrusted(false);
    Routine placed{ContextKey::made("M1")};
    placed.items = {app(browser)};
    placed.edits.pickUp = false;
    // The browser is placed on the left, the only thing this routine does.
    placed.edits.layout = {{browser, RoutineEdits::Placement::left()}};
    controller->setUpNow(placed, "Reading");
    world.settle();
    ASSERT_EQ(traced("run").size(), 1u);
    EXPECT_EQ(traced("run")[0]["placed"], false);
    EXPECT_FALSE(surface.showing);
    EXPECT_FALSE(controller->lastRun());

    world.machine.setTrusted(true);
    controller->setUpNow(placed, "Reading");
    world.settle();
    ASSERT_TRUE(surface.showing);
    EXPECT_EQ(surface.showing->title, "Set up for Reading");
    EXPECT_TRUE(controller->lastRun());
    EXPECT_EQ(controller->tidyUpDeadline(), std::nullopt); // asked for: no class end
}

// With pickUp left on, a run started by hand also opens what the last class left open, here the
// notes from the third class.
TEST_F(AutopilotControllerTest, SetUpNowPicksUpWhatWasLeftOpenLastTime) {
    learned();
    // An hour after the third class, which is the last time.
    at(ClassHistory::classStart(2) + 3'600'000);
    Routine maths{ContextKey::event("maths")};
    maths.items = {app(browser)};
    const std::string notes = "/home/student/notes.pdf";
    // The notes are added to the third class, the latest one before the clock.
    history.broughtUp(2, {document(notes)});
    controller->setUpNow(maths, "Maths");
    world.settle();
    ASSERT_TRUE(controller->lastRun());
    EXPECT_THAT(test::ids(controller->lastRun()->opened), ::testing::Contains(document(notes).id()));
}

// With the triggers table renamed away, the history cannot be read, and the run opens exactly the
// routine's own items.
TEST_F(AutopilotControllerTest, SetUpNowOpensTheRoutinesOwnItemsWhenTheHistoryCannotBeRead) {
    learned();
    history.broughtUp(2, {document("/home/student/notes.pdf")});
    at(ClassHistory::classStart(2) + 3'600'000);
    // Renames the table underneath the store so every read of the history fails.
    test::RawDatabase(world.store.url()).exec("ALTER TABLE triggers RENAME TO gone");
    Routine maths{ContextKey::event("maths")};
    maths.items = {document(slides)};
    controller->setUpNow(maths, "Maths");
    world.settle();
    ASSERT_TRUE(controller->lastRun());
    EXPECT_EQ(controller->lastRun()->opened, maths.items);
}

// The history shows the slides in the student's own reader, not in the desktop's default viewer:
// the run opens them there, read from the store before it starts.
TEST_F(AutopilotControllerTest, SetUpOpensEachDocumentInTheAppTheHistoryShowsItIn) {
    learned(); // the slides were shown in com.example.Reader
    MachineState::InstalledApp reader;
    reader.appID = "com.example.Reader";
    // Installing the reader makes the app the history names available, so it is used instead of
    // the pdf default.
    world.machine.installApp(reader);
    at(ClassHistory::classStart(2) + 3'600'000);
    Routine maths{ContextKey::event("maths")};
    maths.items = {document(slides)};
    // pickUp off, so exactly one URL is opened and it can be checked alone.
    maths.edits.pickUp = false;
    controller->setUpNow(maths, "Maths");
    world.settle();

    // Each open is recorded with the app it went to.
    const std::vector<MachineState::OpenedURL> opened = world.machine.state().openedURLs;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].url, slides);
    EXPECT_EQ(opened[0].appID, "com.example.Reader");
    ASSERT_TRUE(surface.showing);
    EXPECT_EQ(surface.showing->detail, "Opened slides.pdf");
}

// The app named in the history is not installed, so the slides open in the viewer and the run
// lists them under byDefault, which the result detail explains.
TEST_F(AutopilotControllerTest, ADocumentWhoseAppIsGoneOpensInTheDefaultAndTheResultSaysSo) {
    learned(); // com.example.Reader is not installed here
    at(ClassHistory::classStart(2) + 3'600'000);
    Routine maths{ContextKey::event("maths")};
    maths.items = {document(slides)};
    maths.edits.pickUp = false;
    controller->setUpNow(maths, "Maths");
    world.settle();
    world.time.advance(1); // the viewer takes half a second to start

    const std::vector<MachineState::OpenedURL> opened = world.machine.state().openedURLs;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].appID, viewer);
    ASSERT_TRUE(controller->lastRun());
    // byDefault holds each item that fell back to the default app.
    EXPECT_EQ(controller->lastRun()->byDefault, std::vector<Item>{document(slides)});
    ASSERT_TRUE(surface.showing);
    EXPECT_EQ(surface.showing->detail, "Opened slides.pdf and used the default app for slides.pdf since its own app is gone");
}

// MARK: - Save offers

class SaveOfferTest : public AutopilotControllerTest {
protected:
    // A class nothing was learned for, in which the user opened the slides.
    SaveOfferTest() {
        // Only the fourth class is held, with no earlier history, so there is nothing to run and
        // the controller plans a save offer instead.
        history.classHeld(3);
        history.broughtUp(3, {app(browser), document(slides)});
    }

    // Asserts that exactly one timer was set and that it is for a save offer.
    void offerPlanned(std::int64_t late = 1'000) {
        classStarts(late);
        ASSERT_EQ(traced("timer").size(), 1u);
        EXPECT_EQ(traced("timer")[0]["kind"], "saveOffer");
    }
};

TEST_F(SaveOfferTest, IsShownOnceADayAfterTheWait) {
    offerPlanned();
    // One second short of the delay nothing shows; at exactly the delay the offer appears.
    world.time.advance(AutopilotController::saveOfferDelay - 1);
    EXPECT_FALSE(surface.showing);
    world.time.advance(1);
    ASSERT_TRUE(surface.showing);
    EXPECT_EQ(surface.showing->title, "Is this your Maths setup?");
    EXPECT_EQ(surface.showing->detail, "You opened Browser and slides.pdf. Save it for next time?");
    EXPECT_EQ(surface.showing->primary, "Save");
    EXPECT_EQ(surface.showing->secondary, "Not now");
    // Showing the offer records when it was shown, which limits offers to one a day.
    EXPECT_EQ(world.settings.date("lastSaveOffer"), now());
    banner.press(Banner::Which::primary);
    // Saving records a yes for the class's routine, as pressing Set up does.
    EXPECT_THAT(answers(), ElementsAre(R"({"answer":"yes","routine":"event:maths"})"));
}

TEST_F(AutopilotControllerTest, ASaveOfferForAClassWithoutATitleNamesThisClass) {
    // A class held with an empty title is named "this class" in the offer.
    history.classHeld(3, "maths", "");
    history.broughtUp(3, {app(browser)});
    classStarts();
    world.time.advance(AutopilotController::saveOfferDelay);
    ASSERT_TRUE(surface.showing);
    EXPECT_EQ(surface.showing->title, "Is this your this class setup?");
    EXPECT_EQ(surface.showing->detail, "You opened Browser. Save it for next time?");
}

// Two offers planned 10 s apart: the first to fire is shown and records the day, so the second is
// dropped as offeredToday.
TEST_F(SaveOfferTest, TwoPlannedTogetherShowOnlyOne) {
    offerPlanned();
    world.time.advance(10);
    controller->consider({ClassHistory::classTrigger(3)});
    world.settle();
    // The delay after the 10 s step covers the second timer as well.
    world.time.advance(AutopilotController::saveOfferDelay);
    EXPECT_EQ(traced("banner").size(), 1u);
    EXPECT_EQ(traced("dropped").back()["reason"], "offeredToday");
}

TEST_F(SaveOfferTest, WaitsThroughSleepAndIsLeftOutWhilePaused) {
    offerPlanned();
    controller->setPausedUntil(now() + 3'600);
    // Time asleep counts toward the delay, so the timer fires on waking and then finds the pause.
    world.time.sleep(AutopilotController::saveOfferDelay); // counted asleep too
    world.settle();
    EXPECT_FALSE(surface.showing);
    EXPECT_EQ(traced("dropped").back()["reason"], "paused");
    // A dropped offer does not use up the day's offer.
    EXPECT_EQ(world.settings.get("lastSaveOffer"), std::nullopt); // the day's offer is not used
}

TEST_F(SaveOfferTest, NotPlannedTheSameDayButAfterMidnight) {
    // An offer an hour before the class start is the same local day, so no timer is set.
    world.settings.set("lastSaveOffer", SettingsDate{static_cast<Date>(ClassHistory::classStart(3)) / 1000 - 3'600});
    classStarts();
    EXPECT_THAT(traced("timer"), IsEmpty());
    EXPECT_EQ(traced("dropped").back()["reason"], "offeredToday");

    // The day before in Berlin: 23:59 local.
    effects.clear();
    // One minute before local midnight the previous day, so the new class day allows an offer.
    world.settings.set("lastSaveOffer",
                       SettingsDate{calendar.startOfDay(static_cast<Date>(ClassHistory::classStart(3)) / 1000) - 60});
    // Two seconds in, the trigger is still fresh for the second plan.
    at(ClassHistory::classStart(3) + 2'000);
    controller->consider({ClassHistory::classTrigger(3)});
    world.settle();
    EXPECT_EQ(traced("timer").size(), 1u);
}

TEST_F(SaveOfferTest, AClassAskedAboutDuringTheWaitIsNotOffered) {
    offerPlanned();
    // An answer of any kind written during the wait, even expired, leaves nothing to save.
    history.answered(milliseconds(now()) + 1'000, "event:maths", Answer::expired);
    world.time.advance(AutopilotController::saveOfferDelay);
    EXPECT_FALSE(surface.showing);
    EXPECT_EQ(traced("dropped").back()["reason"], "nothingToSave");
}

// MARK: - Cues

// A routine the user made to start when the café's network is joined, asking first.
void cafeRoutine(Store& store, std::optional<RoutineEdits::Mode> mode) {
    RoutineEdits made;
    made.name = "Café study";
    made.added = {app(browser), document(slides)};
    made.cues = {Cue{Cue::WiFi{"cafe", "Café"}}};
    made.mode = mode;
    made.created = 1;
    store.save(made, "made:cafe", 0);
}

TEST_F(AutopilotControllerTest, JoiningTheCuesNetworkAsksWithoutCountingYeses) {
    // The learned maths routine, which a class start asks about with "3 more yeses ...", also
    // starts when the café's network is joined; undone once, it is asked about there too.
    learned();
    // The learned maths routine gets the café cue, and is listed as demoted.
    RoutineEdits edits;
    edits.cues = {Cue{Cue::WiFi{"cafe", "Café"}}};
    world.store.save(edits, "event:maths", 0);
    world.settings.set("demotedRoutines", SettingsArray{"event:maths"});
    // Two days after the fourth class, so no class trigger is anywhere near.
    at(ClassHistory::classStart(3) + 2 * ClassHistory::day);
    // The first network seen only fills the watch; joining the café is the cue.
    for (const char* network : {"home", "cafe"}) {
        // Each observation is stamped with the current time and written through the writer, as
        // real observations are.
        SignalObservation seen = test::wifi(network);
        seen.ts = milliseconds(now());
        world.writer().write(seen);
        world.settle();
    }
    ASSERT_TRUE(surface.showing);
    EXPECT_EQ(surface.showing->title, "Set up for Maths?");
    // A cue's verdict counts no yeses: no "more yeses" note.
    EXPECT_EQ(surface.showing->detail, "Opens Browser and slides.pdf.");
    ASSERT_EQ(traced("cue").size(), 1u);
    // The cue is traced with the verdict it led to.
    EXPECT_EQ(traced("cue").front()["action"], "ask");
}

TEST_F(AutopilotControllerTest, AnAutomaticCueRoutineRunsAndAPauseDropsItsCue) {
    cafeRoutine(world.store, RoutineEdits::Mode::automatic);
    // The pause is set before the networks are seen, so the café cue is dropped.
    controller->setPausedUntil(now() + 3'600);
    const std::int64_t ms = milliseconds(now());
    for (const char* network : {"home", "cafe"}) {
        SignalObservation seen = test::wifi(network);
        seen.ts = ms;
        world.writer().write(seen);
        world.settle();
    }
    EXPECT_TRUE(traced("run").empty());
    EXPECT_EQ(traced("dropped").back()["reason"], "paused");

    controller->setPausedUntil(std::nullopt);
    // Home is seen again first, so joining the café is a fresh change rather than the network
    // already seen.
    for (const char* network : {"home", "cafe"}) {
        SignalObservation seen = test::wifi(network);
        seen.ts = milliseconds(now());
        world.writer().write(seen);
        world.settle();
    }
    ASSERT_EQ(traced("run").size(), 1u);
    EXPECT_EQ(traced("run").front()["routine"], "made:cafe");
    // The automatic mode saved in the routine's edits makes the cue run without asking.
    EXPECT_EQ(traced("run").front()["automatic"], true);
}

} // namespace
} // namespace ostrel
