/*
 * Tests PlanningPass, which reads class history, answers and user edits from a Store and returns a
 * plan: the chosen routine (learned, made, or guessed from a sibling class), an ask/run/nothing
 * action, a name, when the class ends, and an offer to save the class when nothing is chosen. The
 * fixture builds a store in a temporary directory and writes history through ClassHistory before
 * each pass is called. PlanningPass::run plans at a stored class trigger, and PlanningPass::forCue
 * plans for a cue event. Both take the calendar, a demoted set of routine ids and an optional
 * SmartNames function. classEnd is checked on its own against a hand-built Context.
 */
#include "core/routines/PlanningPass.hpp"

#include "core/learning/AnswerPayload.hpp"
#include "core/learning/RoutineName.hpp"
#include "core/store/SQLiteError.hpp"
#include "core/store/Store.hpp"
#include "support/ClassHistory.hpp"
#include "support/Items.hpp"
#include "support/Milliseconds.hpp"
#include "support/Printers.hpp"
#include "support/RawDatabase.hpp"
#include "support/TempDir.hpp"

#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Kind = Trigger::Kind;

using test::minute;
// The planned classEnds equals the class trigger's time plus this length, the end of the event
// held at that trigger.
constexpr std::int64_t classLength = test::ClassHistory::classLength;
using test::day;

using test::app;
using test::document;
using test::page;

// Members are built in declaration order, so the directory exists before the store opens its file
// inside it, and the history writes into that store.
class PlanningPassTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // ACueNobodyAwaitsReadsNothingButTheEdits opens this same path with RawDatabase to drop a
    // table underneath the store.
    Store store{dir / "Quev" / "quev.sqlite"};
    // Every pass takes this calendar, and forCue's expected name is built with it through
    // RoutineName::name.
    const Calendar calendar{"Europe/Berlin", "en_US"};
    test::ClassHistory history{store};

    static std::int64_t classStart(int n) { return test::ClassHistory::classStart(n); }
    static Trigger classTrigger(int n) { return test::ClassHistory::classTrigger(n); }
    // The default key gives the learned routine ContextKey::event("maths"), whose id "event:maths"
    // is what answers, edits and SmartNames are keyed by.
    void classHeld(int n, const std::string& key = "maths", const std::string& title = "Maths") {
        history.classHeld(n, key, title);
    }
    void broughtUp(int n, const std::vector<Item>& items) { history.broughtUp(n, items); }
    // The routine is given by id string, so answers for "event:maths" count toward the learned
    // class routine.
    void answered(std::int64_t at, const std::string& routine, AnswerPayload::Answer answer) {
        history.answered(at, routine, answer);
    }
    // Three classes in which the user brought up the browser and the slides.
    void threeClassesOfSlides() { history.threeClassesOfSlides(app("com.apple.Safari"), document("/maths/slides.pdf")); }
};

TEST_F(PlanningPassTest, TheLearnedClassRoutineAsksUntilThreeYeses) {
    threeClassesOfSlides();
    const Trigger now = classTrigger(3);

    // The routine learned from the three classes has support 3 but no yeses yet, so the pass asks
    // rather than runs, and picked stays false because no cue chose it.
    const auto first = PlanningPass::run(store, now, now.ts, calendar, {});
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->choice);
    const Routine& routine = first->choice->routine;
    EXPECT_EQ(routine.key, ContextKey::event("maths"));
    EXPECT_FALSE(first->choice->picked);
    EXPECT_EQ(routine.support, 3);
    EXPECT_EQ(routine.items, (std::vector<Item>{app("com.apple.Safari"), document("/maths/slides.pdf")}));
    EXPECT_EQ(first->action, Autopilot::Action::ask(routine));
    EXPECT_EQ(first->classEnds, now.ts + classLength);
    EXPECT_EQ(first->saveOffer, std::nullopt);
    ASSERT_EQ(first->context.events.size(), 1u);
    EXPECT_EQ(first->context.events[0].key, "maths");

    // Three yeses before the pass count; one stamped after the moment it runs at does not.
    for (int n = 0; n < 2; ++n) {
        // These yeses fall inside classes 0 and 1, well before the trigger, so every later pass
        // counts them.
        answered(classStart(n) + 10'000, "event:maths", AnswerPayload::Answer::yes);
    }
    // A run at now+29999 leaves this answer out (2 yeses, still "ask"), while a run at exactly
    // now+30000 counts it (3 yeses, "run"), so an answer stamped at the run's own moment counts.
    answered(now.ts + 30'000, "event:maths", AnswerPayload::Answer::yes);
    const auto early = PlanningPass::run(store, now, now.ts + 29'999, calendar, {});
    ASSERT_TRUE(early);
    EXPECT_EQ(early->answers["event:maths"].yeses, 2);
    EXPECT_EQ(caseName(early->action), "ask");
    const auto late = PlanningPass::run(store, now, now.ts + 30'000, calendar, {"event:maths"});
    ASSERT_TRUE(late);
    EXPECT_EQ(late->answers["event:maths"].yeses, 3);
    // A class routine is not held back by the demoted set: an undo already reset its streak.
    EXPECT_EQ(late->action, Autopilot::Action::run(late->choice->routine));

    // Three noes stamped at now+40000 to now+40002 come after the yeses, and a run at now+60000
    // that counts them plans nothing.
    for (int n = 0; n < 3; ++n) {
        answered(now.ts + 40'000 + n, "event:maths", AnswerPayload::Answer::no);
    }
    EXPECT_EQ(PlanningPass::run(store, now, now.ts + 60'000, calendar, {})->action,
              Autopilot::Action::nothing());
}

TEST_F(PlanningPassTest, ARoutineCuedByTheClassCarriesWhatWasOpenLastTime) {
    threeClassesOfSlides();
    broughtUp(
        2, {page("https://uni.example/maths/week3"), document("/maths/sheet3.pdf"), app("org.example.Chat")});
    // A made routine M1 cued by the maths event is saved; edits left at their defaults keep pickUp
    // on.
    RoutineEdits made;
    made.added = {app("com.apple.Safari"), page("https://uni.example/maths")};
    made.cues = {Cue{Cue::Event{"maths"}}};
    made.created = 1;
    // Saving under "made:M1" gives ContextKey::made("M1"), which the assertions compare against.
    store.save(made, "made:M1", 0);

    const Trigger now = classTrigger(3);
    const auto result = PlanningPass::run(store, now, now.ts, calendar, {});
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->choice);
    // Picked by its cue, it beats the learned class routine.
    EXPECT_EQ(result->choice->routine.key, ContextKey::made("M1"));
    EXPECT_TRUE(result->choice->picked);
    // Against what was added, the maths page gives way to the week-3 page opened in class 2, the
    // slides and sheet from that class join, and the chat app from that class is not carried.
    const std::vector<Item> withLastTime = {app("com.apple.Safari"), page("https://uni.example/maths/week3"),
                                            document("/maths/slides.pdf"), document("/maths/sheet3.pdf")};
    EXPECT_EQ(result->choice->routine.items, withLastTime);
    // A routine picked by its cue runs straight away, unlike the learned routine that has to earn
    // three yeses.
    EXPECT_EQ(result->action, Autopilot::Action::run(result->choice->routine));
    EXPECT_EQ(result->classEnds, now.ts + classLength);
    // Once "made:M1" is demoted, the same picked routine is only asked.
    EXPECT_EQ(caseName(PlanningPass::run(store, now, now.ts, calendar, {"made:M1"})->action), "ask");

    // With pickUp off, nothing from last time is added and the items are exactly what the user
    // added.
    made.pickUp = false;
    store.save(made, "made:M1", 0);
    EXPECT_EQ(PlanningPass::run(store, now, now.ts, calendar, {})->choice->routine.items, made.added);
}

TEST_F(PlanningPassTest, NothingChosenOffersToSaveTheClass) {
    // A single held class has nothing to learn from, so the pass has no routine and no class end
    // to report.
    classHeld(0);
    const Trigger now = classTrigger(0);
    const auto result = PlanningPass::run(store, now, now.ts, calendar, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->choice, std::nullopt);
    EXPECT_EQ(result->action, Autopilot::Action::nothing());
    EXPECT_EQ(result->classEnds, std::nullopt);
    EXPECT_EQ(result->saveOffer, ContextKey::event("maths"));

    // An expired answer for the class, a minute before the trigger, withdraws the save offer.
    answered(now.ts - minute, "event:maths", AnswerPayload::Answer::expired);
    EXPECT_EQ(PlanningPass::run(store, now, now.ts, calendar, {})->saveOffer, std::nullopt);
}

TEST_F(PlanningPassTest, AClassNothingWasLearnedForBorrowsFromItsSiblings) {
    // Only the lecture builds history; the recitation, held once at class 3, has nothing learned
    // for it.
    for (int n = 0; n < 3; ++n) {
        classHeld(n, "cs180-lecture", "CS 180 Lecture");
        broughtUp(n, {app("com.apple.Safari"), document("/cs180/slides.pdf")});
    }
    classHeld(3, "cs180-recitation", "CS 180 Recitation");
    const Trigger now = classTrigger(3);
    const ContextKey recitation = ContextKey::event("cs180-recitation");

    const auto guessed = PlanningPass::run(store, now, now.ts, calendar, {});
    ASSERT_TRUE(guessed);
    ASSERT_TRUE(guessed->choice);
    // guessed marks a routine borrowed from a sibling class: it is keyed by the recitation,
    // carries the lecture's items, and is asked, never run.
    EXPECT_TRUE(guessed->guessed);
    EXPECT_FALSE(guessed->choice->picked);
    EXPECT_EQ(guessed->choice->routine.key, recitation);
    EXPECT_EQ(guessed->choice->routine.items,
              (std::vector<Item>{app("com.apple.Safari"), document("/cs180/slides.pdf")}));
    // The name comes from the recitation's calendar title.
    EXPECT_EQ(guessed->name, "CS 180 Recitation");
    EXPECT_EQ(guessed->action, Autopilot::Action::ask(guessed->choice->routine));
    EXPECT_EQ(guessed->classEnds, now.ts + classLength);
    EXPECT_EQ(guessed->saveOffer, std::nullopt);

    // The guess takes the stored edits of its key; the class's title still names it.
    RoutineEdits off;
    // Mode off still lets the guess be chosen with these edits attached, but the action becomes
    // nothing.
    off.mode = RoutineEdits::Mode::off;
    off.name = "Recitation";
    store.save(off, recitation.id(), 0);
    const auto switchedOff = PlanningPass::run(store, now, now.ts, calendar, {});
    ASSERT_TRUE(switchedOff && switchedOff->choice);
    EXPECT_EQ(switchedOff->choice->routine.edits, off);
    // The edits' own name "Recitation" does not replace the class title on a guess.
    EXPECT_EQ(switchedOff->name, "CS 180 Recitation");
    EXPECT_EQ(switchedOff->action, Autopilot::Action::nothing());

    // A routine the user deleted is not guessed back: the class is offered for saving instead.
    RoutineEdits deleted;
    // Saving deleted edits for the key overwrites the mode-off edits saved above.
    deleted.deleted = true;
    store.save(deleted, recitation.id(), 0);
    const auto dropped = PlanningPass::run(store, now, now.ts, calendar, {});
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->choice, std::nullopt);
    EXPECT_FALSE(dropped->guessed);
    // With no choice, the name is empty and the save offer returns to the recitation's key.
    EXPECT_EQ(dropped->name, "");
    EXPECT_EQ(dropped->saveOffer, recitation);
}

TEST_F(PlanningPassTest, AGuessLeavesOutWhatTheUserTookOutOfItsRoutine) {
    for (int n = 0; n < 3; ++n) {
        classHeld(n, "cs180-lecture", "CS 180 Lecture");
        broughtUp(n, {app("com.apple.Safari"), document("/cs180/slides.pdf")});
    }
    classHeld(3, "cs180-recitation", "CS 180 Recitation");
    const Trigger now = classTrigger(3);
    const ContextKey recitation = ContextKey::event("cs180-recitation");

    // Each case saves its edits under the recitation's key, replacing the previous case's edits
    // before the pass runs.
    struct Case {
        const char* what;
        std::vector<Item> removed;
        bool learnedWhen;
        bool mute;
        // The remaining fields are the removed items, the learned-moment switch and the mute flag
        // written into the edits.
        std::optional<std::vector<Item>> guessed; // nothing: no guess, the class is offered for saving
    };
    // Taking out every item drops the guess unless mute is on, in which case an empty guess is
    // still made; turning the learned moment off drops the guess outright.
    const std::vector<Case> cases = {
        {"one item taken out", {document("/cs180/slides.pdf")}, true, false,
         std::vector<Item>{app("com.apple.Safari")}},
        {"every item taken out", {app("com.apple.Safari"), document("/cs180/slides.pdf")}, true, false,
         std::nullopt},
        {"every item taken out, still mutes", {app("com.apple.Safari"), document("/cs180/slides.pdf")}, true,
         true, std::vector<Item>{}},
        {"learned moment off", {}, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoutineEdits edits;
        edits.removed = c.removed;
        edits.learnedWhen = c.learnedWhen;
        edits.mute = c.mute;
        store.save(edits, recitation.id(), 0);
        const auto result = PlanningPass::run(store, now, now.ts, calendar, {});
        ASSERT_TRUE(result);
        if (c.guessed) {
            ASSERT_TRUE(result->choice);
            EXPECT_TRUE(result->guessed);
            EXPECT_EQ(result->choice->routine.items, *c.guessed);
            EXPECT_EQ(result->choice->routine.edits, edits);
            EXPECT_EQ(result->saveOffer, std::nullopt);
        } else {
            EXPECT_EQ(result->choice, std::nullopt);
            EXPECT_FALSE(result->guessed);
            EXPECT_EQ(result->action, Autopilot::Action::nothing());
            EXPECT_EQ(result->saveOffer, recitation);
        }
    }
}

TEST_F(PlanningPassTest, TheNameIsTheUsersThenTheModelsThenTheSystems) {
    threeClassesOfSlides();
    const Trigger now = classTrigger(3);
    // The model names only "event:maths"; for any other id it returns nullopt and gives no name.
    const PlanningPass::SmartNames smart = [](const std::string& id) -> std::optional<std::string> {
        return id == "event:maths" ? std::optional<std::string>("Linear maths") : std::nullopt;
    };
    // Without a smart name or a user name, the class title "Maths" names the routine.
    EXPECT_EQ(PlanningPass::run(store, now, now.ts, calendar, {})->name, "Maths");
    EXPECT_EQ(PlanningPass::run(store, now, now.ts, calendar, {}, smart)->name, "Linear maths");
    RoutineEdits named;
    named.name = "Maths with Ada";
    store.save(named, "event:maths", 0);
    // A name in the saved edits wins over the model's name.
    EXPECT_EQ(PlanningPass::run(store, now, now.ts, calendar, {}, smart)->name, "Maths with Ada");
}

TEST_F(PlanningPassTest, NoResultWithoutTheTriggersEpisode) {
    threeClassesOfSlides();
    const Trigger stored = classTrigger(3);
    // Each case fails to find the stored episode, so the pass returns nullopt rather than a plan.
    const struct {
        const char* name;
        Trigger trigger;
        std::int64_t now;
    } cases[] = {
        {"never stored", {stored.ts + minute, Kind::eventStart}, stored.ts + minute},
        {"another kind at that moment", {stored.ts, Kind::wake}, stored.ts},
        {"run before the trigger", stored, stored.ts - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlanningPass::run(store, c.trigger, c.now, calendar, {}), std::nullopt) << c.name;
    }
    // Any moment at or after the trigger finds it, up to the largest int64.
    EXPECT_TRUE(PlanningPass::run(store, stored, std::numeric_limits<std::int64_t>::max(), calendar, {}));
}

// A routine the user made that the café's network starts.
RoutineEdits cafeRoutine() {
    RoutineEdits made;
    made.added = {app("com.apple.Safari"), page("https://uni.example/maths")};
    // The WiFi cue carries the network "cafe" and the label "Café"; it matches only a WiFi cue
    // event for "cafe".
    made.cues = {Cue{Cue::WiFi{"cafe", "Café"}}};
    made.created = 1;
    return made;
}

TEST_F(PlanningPassTest, ACueStartsTheRoutineThatAwaitsIt) {
    const std::int64_t at = classStart(0);
    const struct {
        const char* name;
        // Each case starts from a fresh cafeRoutine, applies its edit, and saves over "made:M1"
        // before calling forCue.
        std::function<void(RoutineEdits&)> edit;
        CueEvent event;
        Autopilot::Demoted demoted;
        // The demoted set holds routine ids; "made:M1" demotes this routine from run to ask.
        std::optional<std::string_view> action; // nothing: the pass gives no result
    } cases[] = {
        {"no mode: picked, so it runs", [](RoutineEdits&) {}, CueEvent::wifi("cafe"), {}, "run"},
        {"another network", [](RoutineEdits&) {}, CueEvent::wifi("library"), {}, std::nullopt},
        {"another kind of cue", [](RoutineEdits&) {}, CueEvent::display("cafe"), {}, std::nullopt},
        {"mode ask",
         [](RoutineEdits& e) { e.mode = RoutineEdits::Mode::ask; },
         CueEvent::wifi("cafe"),
         {},
         "ask"},
        {"mode off",
         [](RoutineEdits& e) { e.mode = RoutineEdits::Mode::off; },
         CueEvent::wifi("cafe"),
         {},
         std::nullopt},
        {"deleted", [](RoutineEdits& e) { e.deleted = true; }, CueEvent::wifi("cafe"), {}, std::nullopt},
        {"demoted asks", [](RoutineEdits&) {}, CueEvent::wifi("cafe"), {"made:M1"}, "ask"},
        // Awaited, but already set up: the planner chooses nothing.
        {"already open",
         [](RoutineEdits& e) { e.added = {app("org.example.Open")}; },
         CueEvent::wifi("cafe"),
         {},
         "nothing"},
    };
    for (const auto& c : cases) {
        RoutineEdits made = cafeRoutine();
        // The fourth argument to forCue lists items already open, here the app that the "already
        // open" case makes the routine's only item.
        c.edit(made);
        store.save(made, "made:M1", 0);
        const auto result =
            PlanningPass::forCue(store, c.event, at, {app("org.example.Open")}, calendar, c.demoted);
        // A routine that is switched off, deleted or not cued gives no result at all, while one
        // whose items are all already open gives a result whose action is nothing.
        ASSERT_EQ(result.has_value(), c.action.has_value()) << c.name;
        if (result) {
            EXPECT_EQ(caseName(result->action), *c.action) << c.name;
            if (const Routine* routine = result->action.routine()) {
                EXPECT_EQ(routine->key, ContextKey::made("M1")) << c.name;
                // A routine with no user or model name is named by RoutineName from its key alone.
                EXPECT_EQ(result->name, RoutineName::name(routine->key, {}, calendar)) << c.name;
            } else {
                // A nothing action has no routine, so there is nothing to name.
                EXPECT_EQ(result->name, "") << c.name;
            }
        }
    }
}

TEST_F(PlanningPassTest, ACueNamesItsRoutineTheUsersWayThenTheModels) {
    RoutineEdits made = cafeRoutine();
    store.save(made, "made:M1", 0);
    const PlanningPass::SmartNames smart = [](const std::string& id) -> std::optional<std::string> {
        return id == "made:M1" ? std::optional<std::string>("Café maths") : std::nullopt;
    };
    // With no name in the edits, the model's name for "made:M1" is used.
    EXPECT_EQ(PlanningPass::forCue(store, CueEvent::wifi("cafe"), 0, {}, calendar, {}, smart)->name,
              "Café maths");
    made.name = "Reading at the café";
    store.save(made, "made:M1", 0);
    // Once the edits carry a name, it replaces the model's.
    EXPECT_EQ(PlanningPass::forCue(store, CueEvent::wifi("cafe"), 0, {}, calendar, {}, smart)->name,
              "Reading at the café");
}

TEST_F(PlanningPassTest, ACueCarriesWhatWasOpenLastTime) {
    for (int n = 0; n < 3; ++n) {
        classHeld(n);
        broughtUp(n, {app("com.apple.Safari"), document("/maths/slides.pdf")});
    }
    broughtUp(
        2, {page("https://uni.example/maths/week3"), document("/maths/sheet3.pdf"), app("org.example.Chat")});
    RoutineEdits made = cafeRoutine();
    // The extra maths event cue lets the routine draw on the maths classes, though the café
    // network is what fires it.
    made.cues.push_back(Cue{Cue::Event{"maths"}});
    store.save(made, "made:M1", 0);

    // The cue fires a day after class 2, outside any class, and still carries what class 2 had
    // open.
    const std::int64_t at = classStart(2) + day;
    const auto result = PlanningPass::forCue(store, CueEvent::wifi("cafe"), at, {}, calendar, {});
    ASSERT_TRUE(result && result->action.routine());
    const std::vector<Item> withLastTime = {app("com.apple.Safari"), page("https://uni.example/maths/week3"),
                                            document("/maths/slides.pdf"), document("/maths/sheet3.pdf")};
    EXPECT_EQ(result->action.routine()->items, withLastTime);

    // Turning pickUp off leaves only the added items, as for a class trigger.
    made.pickUp = false;
    store.save(made, "made:M1", 0);
    EXPECT_EQ(
        PlanningPass::forCue(store, CueEvent::wifi("cafe"), at, {}, calendar, {})->action.routine()->items,
        made.added);
}

// The episodes cannot be read here, so only a pass that stops at the edits gets through.
TEST_F(PlanningPassTest, ACueNobodyAwaitsReadsNothingButTheEdits) {
    store.save(cafeRoutine(), "made:M1", 0);
    // Any pass that reads the class episodes now fails with SQLiteError, while one that only reads
    // the saved edits does not.
    test::RawDatabase(dir / "Quev" / "quev.sqlite").exec("DROP TABLE triggers");

    // Neither the library network nor the Safari app is awaited by any routine, so forCue returns
    // nullopt without touching the episodes.
    EXPECT_EQ(PlanningPass::forCue(store, CueEvent::wifi("library"), 0, {}, calendar, {}), std::nullopt);
    EXPECT_EQ(PlanningPass::forCue(store, CueEvent::app("com.apple.Safari"), 0, {}, calendar, {}),
              std::nullopt);
    // The café network is awaited, so the pass goes on to the episodes and the dropped table
    // surfaces as SQLiteError.
    EXPECT_THROW(PlanningPass::forCue(store, CueEvent::wifi("cafe"), 0, {}, calendar, {}), SQLiteError);
}

TEST(PlanningPassClassEnd, TheClassTheRoutineServes) {
    // The classes overlap: maths runs from 0 to 100 and physics from 50 to 200, both in the
    // context.
    const CalendarEvent maths{"maths", 0, true, "Maths", 0, 100, std::nullopt, "School", {}};
    const CalendarEvent physics{"physics", 50, true, "Physics", 50, 200, std::nullopt, "School", {}};
    Context context;
    context.events = {maths, physics};

    // A routine learned for physics: support 3 and the suggest trust level, with default edits.
    Routine ofPhysics{ContextKey::event("physics"), {}, 3, 0.8, TrustLevel::suggest};
    Routine notLearned = ofPhysics;
    notLearned.edits.learnedWhen = false;
    Routine cued = notLearned;
    // Both classes are cued after a time cue, physics first, yet maths is found because the
    // context lists maths first.
    cued.edits.cues = {Cue{Cue::Time{{2}, 600}}, Cue{Cue::Event{"physics"}}, Cue{Cue::Event{"maths"}}};
    Routine slot{ContextKey::slot(2, 19, "unknown"), {}, 3, 0.8, TrustLevel::suggest};

    // The learned routine's own class is physics, whose end is 200.
    EXPECT_EQ(PlanningPass::classEnd(ofPhysics, context), 200);
    // With the learned moment off and no cues, no class is served.
    EXPECT_EQ(PlanningPass::classEnd(notLearned, context), std::nullopt);
    // The context's order decides between several classes the routine serves.
    EXPECT_EQ(PlanningPass::classEnd(cued, context), 100);
    // A slot key names no class, so no end is found.
    EXPECT_EQ(PlanningPass::classEnd(slot, context), std::nullopt);
    EXPECT_EQ(PlanningPass::classEnd(ofPhysics, Context{}), std::nullopt);
}

} // namespace
} // namespace ostrel
