/*
 * Tests three autopilot decisions: whether a chosen routine runs, asks or does nothing at a
 * trigger, what plan a calendar series gets from its answers, and which recurring class to offer
 * saving first. Each case builds a routine from a key, items, support, trust and an optional edit
 * mode. It also gives a single answers record under the routine's id, so each case varies one
 * input against a fixed rest. The rows show a precedence: an off mode, then observe trust, then
 * meeting links, then explicit modes, then picks, demotion and answer streaks.
 */
#include "core/learning/Autopilot.hpp"

#include "support/Items.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Kind = Trigger::Kind;
using Mode = RoutineEdits::Mode;

using test::app;
using test::page;

// Support defaults to 5 and trust to suggest. The fourth field is 0.8 in every case.
Routine autopilotRoutine(ContextKey key, std::vector<Item> items, std::optional<Mode> mode = std::nullopt,
                         TrustLevel trust = TrustLevel::suggest, int support = 5) {
    Routine r{std::move(key), std::move(items), support, 0.8, trust};
    r.edits.mode = mode;
    return r;
}

// Only the record under id is set, so any other routine reads as zeros.
Answers answersOf(const std::string& id, Answers::Record record) {
    Answers result;
    result.records[id] = record;
    return result;
}

// Compares by case name, so a failure prints a readable word.
std::string caseOf(const Autopilot::Action& action) {
    return std::string(Autopilot::caseName(action));
}

TEST(AutopilotAction, RulesInOrder) {
    const ContextKey event = ContextKey::event("maths");
    const ContextKey title = ContextKey::title("quiz");
    const ContextKey slot = ContextKey::slot(2, 19, "unknown");
    const ContextKey made = ContextKey::made("A1");
    // The two item lists differ only in the page host. uni.zoom.us counts as a meeting and
    // uni.example does not, so the plain list isolates the other rules.
    const std::vector<Item> plain = {app("com.apple.Safari"), page("https://uni.example/maths")};
    const std::vector<Item> meeting = {app("com.apple.Safari"), page("https://uni.zoom.us/j/123")};

    // Each row fixes the Choice flag, the trigger kind, whether the routine's own id is demoted
    // and its answers record, then names the expected case.
    const struct {
        const char* name;
        Routine routine;
        bool picked;
        Kind at;
        bool demoted;
        Answers::Record record;
        const char* expected;
    } cases[] = {
        {"mode off even with a meeting",
         autopilotRoutine(event, meeting, Mode::off),
         true,
         Kind::wake,
         false,
         {},
         "nothing"},
        {"observed, unpicked, no mode",
         autopilotRoutine(slot, plain, {}, TrustLevel::observe),
         false,
         Kind::wake,
         false,
         {5, 0, 5},
         "nothing"},
        {"observed event with yeses",
         autopilotRoutine(event, plain, {}, TrustLevel::observe),
         false,
         Kind::wake,
         false,
         {3, 0, 3},
         "nothing"},
        {"observed but picked",
         autopilotRoutine(slot, plain, {}, TrustLevel::observe),
         true,
         Kind::eventStart,
         false,
         {},
         "run"},
        {"observed with a mode",
         autopilotRoutine(slot, plain, Mode::automatic, TrustLevel::observe),
         false,
         Kind::wake,
         false,
         {},
         "run"},
        {"automatic with a meeting",
         autopilotRoutine(slot, meeting, Mode::automatic),
         true,
         Kind::wake,
         false,
         {},
         "ask"},
        {"no mode with a meeting, confident",
         autopilotRoutine(event, meeting),
         false,
         Kind::wake,
         false,
         {3, 0, 3},
         "ask"},
        {"meeting on a www host in capitals",
         autopilotRoutine(slot, {page("HTTPS://WWW.Zoom.US/j/1")}, Mode::automatic),
         false,
         Kind::wake,
         false,
         {},
         "ask"},
        {"meeting host followed by another domain",
         autopilotRoutine(slot, {page("https://zoom.us.example.org/j/1")}, Mode::automatic),
         false,
         Kind::wake,
         false,
         {},
         "run"},
        {"meeting app id is no page",
         autopilotRoutine(slot, {app("zoom.us")}, Mode::automatic),
         false,
         Kind::wake,
         false,
         {},
         "run"},
        {"mode ask", autopilotRoutine(event, plain, Mode::ask), true, Kind::wake, false, {5, 0, 5}, "ask"},
        {"automatic at a wake",
         autopilotRoutine(event, plain, Mode::automatic),
         false,
         Kind::wake,
         false,
         {},
         "run"},
        {"automatic at a class start",
         autopilotRoutine(event, plain, Mode::automatic),
         false,
         Kind::eventStart,
         false,
         {},
         "ask"},
        {"automatic, picked, class start",
         autopilotRoutine(event, plain, Mode::automatic),
         true,
         Kind::eventStart,
         false,
         {},
         "run"},
        {"automatic, demoted, picked",
         autopilotRoutine(event, plain, Mode::automatic),
         true,
         Kind::wake,
         true,
         {},
         "ask"},
        {"automatic ignores noes",
         autopilotRoutine(event, plain, Mode::automatic),
         false,
         Kind::unlock,
         false,
         {0, 9, 9},
         "run"},
        {"picked, no mode, class start",
         autopilotRoutine(event, plain),
         true,
         Kind::eventStart,
         false,
         {},
         "run"},
        {"picked, no mode, demoted", autopilotRoutine(event, plain), true, Kind::login, true, {}, "ask"},
        {"slot at a wake", autopilotRoutine(slot, plain), false, Kind::wake, false, {}, "run"},
        {"slot at a class start", autopilotRoutine(slot, plain), false, Kind::eventStart, false, {}, "ask"},
        {"slot demoted", autopilotRoutine(slot, plain), false, Kind::login, true, {}, "ask"},
        {"made at an unlock",
         autopilotRoutine(made, plain, {}, TrustLevel::suggest, 0),
         false,
         Kind::unlock,
         false,
         {},
         "run"},
        {"made, demoted",
         autopilotRoutine(made, plain, {}, TrustLevel::suggest, 0),
         false,
         Kind::unlock,
         true,
         {},
         "ask"},
        {"event, no answers", autopilotRoutine(event, plain), false, Kind::wake, false, {}, "ask"},
        {"event, two yeses", autopilotRoutine(event, plain), false, Kind::wake, false, {2, 0, 2}, "ask"},
        {"event, three yeses",
         autopilotRoutine(event, plain),
         false,
         Kind::eventStart,
         false,
         {3, 0, 3},
         "run"},
        {"event, three yeses, demoted",
         autopilotRoutine(event, plain),
         false,
         Kind::wake,
         true,
         {3, 0, 3},
         "run"},
        {"event, three noes", autopilotRoutine(event, plain), false, Kind::wake, false, {0, 3, 3}, "nothing"},
        {"event, two noes", autopilotRoutine(event, plain), false, Kind::wake, false, {0, 2, 2}, "ask"},
        {"title of support 1, three noes",
         autopilotRoutine(title, plain, {}, TrustLevel::suggest, 1),
         false,
         Kind::wake,
         false,
         {0, 3, 3},
         "nothing"},
        {"title of support 1, five yeses",
         autopilotRoutine(title, plain, {}, TrustLevel::suggest, 1),
         false,
         Kind::wake,
         false,
         {5, 0, 5},
         "ask"},
        {"title of support 2, three yeses",
         autopilotRoutine(title, plain, {}, TrustLevel::suggest, 2),
         false,
         Kind::wake,
         false,
         {3, 0, 3},
         "run"},
        {"automate trust is read like suggest",
         autopilotRoutine(event, plain, {}, TrustLevel::automate),
         false,
         Kind::wake,
         false,
         {},
         "ask"},
    };
    // Traced from the rows: an event routine with no mode asks until its yes streak reaches three
    // and then runs, even when demoted, while three noes silence it. A title key of support 1
    // still asks after five yeses, but one of support 2 runs after three. An unpicked slot or made
    // routine runs at a wake or unlock, but asks at a class start or once demoted.
    for (const auto& c : cases) {
        // Rows that are not demoted still pass a set that holds another slot id, so the rule has
        // to test whether this routine's id is in the set, not whether the set is empty.
        const Autopilot::Demoted demoted =
            c.demoted ? Autopilot::Demoted{c.routine.key.id()} : Autopilot::Demoted{"slot:1:0:unknown"};
        // Meeting detection reads only page items. The host match ignores case and a leading www,
        // a host that merely starts with a meeting domain does not count, and an app id never
        // counts.
        const Autopilot::Action result = Autopilot::action(Choice{c.routine, c.picked}, c.at, demoted,
                                                           answersOf(c.routine.key.id(), c.record));
        EXPECT_EQ(caseOf(result), c.expected) << c.name;
        // When the action carries a routine, it must equal the routine of the choice.
        if (result.routine() != nullptr) {
            EXPECT_EQ(*result.routine(), c.routine) << c.name;
        }
    }
}

// action also takes an optional choice or a Decision. No choice and Decision::nothing both give
// nothing. A run or suggest decision is read as an unpicked choice, so the routine's own rules
// decide.
TEST(AutopilotAction, NoChoiceAndTheDecisionForm) {
    EXPECT_EQ(Autopilot::action(std::nullopt, Kind::wake, {}, {}), Autopilot::Action::nothing());

    const Routine event = autopilotRoutine(ContextKey::event("maths"), {app("org.example.Notes")});
    // A run decision is not a picked choice: a calendar routine without answers asks.
    EXPECT_EQ(Autopilot::action(Decision::run(event), Kind::wake, {}, {}), Autopilot::Action::ask(event));
    EXPECT_EQ(
        Autopilot::action(Decision::suggest(event), Kind::wake, {}, answersOf(event.key.id(), {3, 0, 3})),
        Autopilot::Action::run(event));
    EXPECT_EQ(Autopilot::action(Decision::nothing(), Kind::wake, {}, {}), Autopilot::Action::nothing());

    // An unpicked slot asks at a class start, and with observe trust it does nothing, even under a
    // run decision.
    const Routine slot = autopilotRoutine(ContextKey::slot(3, 20, "unknown"), {app("org.example.Notes")});
    EXPECT_EQ(Autopilot::action(Decision::run(slot), Kind::eventStart, {}, {}), Autopilot::Action::ask(slot));
    const Routine observed = autopilotRoutine(slot.key, slot.items, std::nullopt, TrustLevel::observe);
    EXPECT_EQ(Autopilot::action(Decision::run(observed), Kind::wake, {}, {}), Autopilot::Action::nothing());
}

TEST(AutopilotAction, DemotedIdsCompareAsUnicodeText) {
    // "é" composed in the routine's key, decomposed in the stored set.
    const Routine r = autopilotRoutine(ContextKey::slot(2, 19, "caf\u00e9"), {app("org.example.Notes")});
    // A slot at a wake would run, so the ask shows that the decomposed id in the demoted set
    // matched the composed key.
    EXPECT_EQ(Autopilot::action(Choice{r, false}, Kind::wake, {"slot:2:19:cafe\u0301"}, {}),
              Autopilot::Action::ask(r));
}

// A recurring series without meeting links reports its yes count until three yeses make it
// automatic. A meeting link makes it always ask, unless three noes stop the asking first. A
// one-off event ignores its answers.
TEST(AutopilotPlan, EventPlans) {
    CalendarEvent recurring;
    recurring.key = "maths";
    recurring.recurring = true;
    CalendarEvent withMeeting = recurring;
    // Only the second link is a meeting host, and one among others is enough.
    withMeeting.links = {"https://uni.example/syllabus", "https://meet.google.com/abc-defg-hij"};
    CalendarEvent oneOff = withMeeting;
    oneOff.recurring = false;

    const struct {
        const char* name;
        CalendarEvent event;
        Answers::Record record;
        Autopilot::EventPlan expected;
    } cases[] = {
        {"one-off, whatever the answers", oneOff, {0, 5, 5}, Autopilot::EventPlan::oneOff()},
        {"one-off, confident", oneOff, {5, 0, 5}, Autopilot::EventPlan::oneOff()},
        {"noes 3 beat a meeting link", withMeeting, {0, 3, 3}, Autopilot::EventPlan::stoppedAsking()},
        {"noes 2 and a meeting link", withMeeting, {0, 2, 2}, Autopilot::EventPlan::alwaysAsks()},
        {"meeting link, confident", withMeeting, {4, 0, 4}, Autopilot::EventPlan::alwaysAsks()},
        {"no answers", recurring, {}, Autopilot::EventPlan::asking(0)},
        {"two yeses", recurring, {2, 0, 2}, Autopilot::EventPlan::asking(2)},
        {"three yeses", recurring, {3, 0, 3}, Autopilot::EventPlan::automatic()},
        {"four yeses", recurring, {4, 0, 4}, Autopilot::EventPlan::automatic()},
    };
    for (const auto& c : cases) {
        // Each plan reads the record stored under event: plus the event key.
        EXPECT_EQ(Autopilot::plan(c.event, answersOf("event:maths", c.record)), c.expected) << c.name;
    }
    // Another series' answers are not this one's.
    EXPECT_EQ(Autopilot::plan(recurring, answersOf("event:physics", {5, 0, 5})),
              Autopilot::EventPlan::asking(0));
    // The asking plan carries its count, so different counts differ.
    EXPECT_NE(Autopilot::EventPlan::asking(1), Autopilot::EventPlan::asking(2));
}

// The cases show the offer is the first recurring event, in list order, whose record is missing or
// has zero asks. A one-off event is never offered.
TEST(AutopilotSaveOffer, FirstRecurringClassNeverAskedAbout) {
    const auto event = [](const std::string& key, bool recurring) {
        CalendarEvent e;
        e.key = key;
        e.recurring = recurring;
        return e;
    };
    Context context;
    context.events = {event("party", false), event("maths", true), event("physics", true)};

    EXPECT_EQ(Autopilot::saveOffer(context, {}), ContextKey::event("maths"));
    // One ask marks maths as asked, so the offer moves on to physics.
    EXPECT_EQ(Autopilot::saveOffer(context, answersOf("event:maths", {0, 0, 1})),
              ContextKey::event("physics"));
    // An undo alone makes a record that was never asked about.
    EXPECT_EQ(Autopilot::saveOffer(context, answersOf("event:maths", {0, 0, 0})), ContextKey::event("maths"));

    Answers both = answersOf("event:maths", {1, 0, 1});
    both.records["event:physics"] = {0, 1, 1};
    // Both recurring classes have been asked about, so nothing is left to offer.
    EXPECT_EQ(Autopilot::saveOffer(context, both), std::nullopt);

    // With no recurring event, or no events at all, there is no offer.
    context.events = {event("party", false), event("fair", false)};
    EXPECT_EQ(Autopilot::saveOffer(context, {}), std::nullopt);
    EXPECT_EQ(Autopilot::saveOffer(Context{}, {}), std::nullopt);
}

} // namespace
} // namespace ostrel
