/*
 * Checks how Planner picks one routine for a trigger and turns that pick into a decision, with
 * times read on Berlin's wall clock. Builders make wake and class-start triggers, recurring class
 * events, key-found routines and cue-only routines. The choose wrapper passes no episodes and the
 * Berlin calendar, so each case states only trigger, routines, context and open items. Cases pin
 * down when a routine is left out (switched off, nothing to do, mostly open), the time-cue window,
 * which cues each trigger kind honours, ranking among matches, the trust rules of decide, and the
 * cue-event form of choose.
 */
#include "core/learning/Planner.hpp"

#include "support/Berlin.hpp"
#include "support/Items.hpp"
#include "support/Milliseconds.hpp"
#include "support/Printers.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::berlin;
using test::hour;
using test::minute;

// Local wall-clock time in Berlin, in ms.
std::int64_t local(int year, int month, int day, int h, int m, int s = 0) {
    // The factor 1000 turns the seconds from berlin().date into milliseconds; the cast drops any
    // fraction before the cases compare exact boundaries such as 09:00 plus 1 ms.
    return static_cast<std::int64_t>(berlin().date(year, month, day, h, m, s) * 1000);
}

// Monday 2024-03-04 (weekday 2).
const std::int64_t monday0800 = local(2024, 3, 4, 8, 0);

using test::app;

Trigger wake(std::int64_t ts) {
    return {ts, Trigger::Kind::wake};
}
// An eventStart trigger: event cues still match at it, time, network and display cues do not, and
// an automate routine is only suggested there.
Trigger classStart(std::int64_t ts) {
    return {ts, Trigger::Kind::eventStart};
}

// Recurring, titled Class, calendar School; only the key varies, and that key is what event cues
// and event context keys compare with.
CalendarEvent recurring(std::string key) {
    return {std::move(key), 0, true, "Class", 0, 0, std::nullopt, "School", {}};
}

// Support is fixed at 4 and confidence defaults to 0.7, so ranking cases pass confidence
// explicitly where it matters.
Routine routine(ContextKey key, std::vector<Item> items, double confidence = 0.7,
                TrustLevel trust = TrustLevel::suggest) {
    return {std::move(key), std::move(items), 4, confidence, trust};
}

// The made key cued matches no candidate key of the moments used here, so such a routine is
// reached only through its cues; the default app keeps it from being a routine with nothing to do.
Routine cued(std::vector<Cue> cues, std::vector<Item> items = {app("cued.app")}, double confidence = 0.7) {
    Routine result = routine(ContextKey::made("cued"), std::move(items), confidence);
    result.edits.cues = std::move(cues);
    return result;
}

// Weekday 1 is Sunday and 2 Monday; minuteOfDay counts from that weekday's local midnight and may
// run past 1440 into the next day.
Cue timeCue(std::vector<std::int64_t> weekdays, std::int64_t minuteOfDay) {
    return {Cue::Time{std::move(weekdays), minuteOfDay}};
}

// The slot key of a moment without location or network.
ContextKey slotOf(std::int64_t ts) {
    // Without location, network or displays, the candidate list ends with the weekday-and-time
    // slot key, which a learned slot routine must carry to be found at ts.
    return ContextKey::candidates({}, ts, {}, berlin()).back();
}

std::optional<Choice> choose(const Trigger& at, const std::vector<Routine>& routines,
                             const Context& context = {}, const std::vector<Item>& open = {}) {
    return Planner::choose(at, context, open, routines, std::vector<Episode>{}, berlin());
}

// In these cases the second field of Choice is true when a cue of the routine matched and false
// when only its learned key did.
TEST(Planner, NothingToChooseFrom) {
    EXPECT_EQ(choose(wake(monday0800), {}), std::nullopt);
    Routine off = routine(slotOf(monday0800), {app("a")});
    off.edits.mode = RoutineEdits::Mode::off;
    off.edits.cues = {timeCue({2}, 8 * 60)};
    // Mode off hides the routine even though both its cue and its slot key match Monday 08:00.
    EXPECT_EQ(choose(wake(monday0800), {off}), std::nullopt);
    off.edits.mode = RoutineEdits::Mode::ask;
    EXPECT_EQ(choose(wake(monday0800), {off}), (Choice{off, true}));
}

TEST(Planner, ARoutineMostlyOpenIsAlreadySetUp) {
    // Each of five items is a fifth: 3 open (0.6) is still chosen, 4 open (0.8) counts as set up;
    // open items outside the routine, like x, neither help nor hurt.
    const Routine five = routine(slotOf(monday0800), {app("a"), app("b"), app("c"), app("d"), app("e")});
    const struct {
        std::vector<Item> open;
        bool chosen;
    } cases[] = {
        {{}, true},
        {{app("a"), app("b"), app("c")}, true},                      // 0.6
        {{app("a"), app("b"), app("c"), app("d")}, false},           // 0.8
        {{app("e"), app("b"), app("x"), app("c"), app("d")}, false}, // 0.8, other things open too
        {{app("a"), app("b"), app("c"), app("d"), app("e")}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose(wake(monday0800), {five}, {}, c.open).has_value(), c.chosen) << c.open.size();
    }
    // Four of five is skipped even when a cue of its own matches.
    Routine cuedFive = five;
    // The cue matches this trigger, yet the 0.8 share of open items still rules the routine out.
    cuedFive.edits.cues = {timeCue({2}, 8 * 60)};
    EXPECT_EQ(choose(wake(monday0800), {cuedFive}, {}, {app("a"), app("b"), app("c"), app("d")}),
              std::nullopt);
}

// A routine with no items is chosen when it sets a shortcut, mutes, puts apps away or lays out
// windows; with none of these it is dropped, whether found by cue or by key.
TEST(Planner, ARoutineWithoutItemsStaysOnlyWhenItDoesSomethingElse) {
    const Cue cue = timeCue({2}, 8 * 60);
    Routine shortcut = cued({cue}, {});
    shortcut.edits.shortcut = "Focus";
    Routine mute = cued({cue}, {});
    mute.edits.mute = true;
    Routine putAway = cued({cue}, {});
    putAway.edits.putAway = {"com.example.chat"};
    Routine layout = cued({cue}, {});
    layout.edits.layout = {{"com.example.editor", RoutineEdits::Placement::left()}};
    for (const Routine& r : {shortcut, mute, putAway, layout}) {
        // Nothing to open means nothing can already be open either.
        EXPECT_EQ(choose(wake(monday0800), {r}, {}, {app("anything")}), (Choice{r, true}));
    }
    const Routine empty = cued({cue}, {});
    EXPECT_EQ(choose(wake(monday0800), {empty}), std::nullopt);
    // Found through its key as well.
    Routine keyed = routine(slotOf(monday0800), {});
    EXPECT_EQ(choose(wake(monday0800), {keyed}), std::nullopt);
    // Muting gives the key-found routine something to do, so it is chosen with flag false.
    keyed.edits.mute = true;
    EXPECT_EQ(choose(wake(monday0800), {keyed}), (Choice{keyed, false}));
}

// A time cue matches from 15 minutes before to 60 minutes after its minute, both ends inclusive,
// on a listed weekday. Worked: cue 480 is 08:00, so Monday 07:45:00.000 through 09:00:00.000 match
// and 1 ms beyond either end fails. The minute counts only from the trigger's own local midnight:
// a Monday 23:30 cue misses Tuesday 00:10, while a Tuesday cue of 1445 (Wednesday 00:05) catches
// Tuesday 23:55, 10 minutes early. Extreme timestamps and minutes give no match.
TEST(Planner, TimeCueWindow) {
    const struct {
        const char* name;
        Trigger at;
        std::vector<std::int64_t> weekdays;
        std::int64_t minuteOfDay;
        bool matches;
    } cases[] = {
        {"at the minute", wake(monday0800), {2}, 480, true},
        {"15 minutes early", wake(monday0800 - 15 * minute), {2}, 480, true},
        {"60 minutes late", wake(monday0800 + hour), {2}, 480, true},
        {"a millisecond earlier", wake(monday0800 - 15 * minute - 1), {2}, 480, false},
        {"a millisecond later", wake(monday0800 + hour + 1), {2}, 480, false},
        {"unlock and login too", {monday0800, Trigger::Kind::unlock}, {4, 2}, 480, true},
        {"login", {monday0800 + 30 * minute, Trigger::Kind::login}, {2}, 480, true},
        {"never at a class start", classStart(monday0800), {2}, 480, false},
        {"another weekday", wake(monday0800), {3, 4, 5, 6, 7, 1}, 480, false},
        {"no weekdays", wake(monday0800), {}, 480, false},
        {"late evening cue, just after midnight",
         wake(local(2024, 3, 5, 0, 10)),
         {2, 3},
         23 * 60 + 30,
         false},
        {"the same minute the day before", wake(local(2024, 3, 4, 23, 40)), {2}, 23 * 60 + 30, true},
        {"minutes past the day roll over", wake(local(2024, 3, 5, 23, 55)), {3}, 24 * 60 + 5, true},
        {"a rolled-over minute is not read on the day before",
         wake(local(2024, 3, 5, 0, 5)),
         {2},
         24 * 60 + 5,
         false},
        {"the end of time",
         wake(std::numeric_limits<std::int64_t>::max()),
         {1, 2, 3, 4, 5, 6, 7},
         480,
         false},
        {"the start of time",
         wake(std::numeric_limits<std::int64_t>::min()),
         {1, 2, 3, 4, 5, 6, 7},
         480,
         false},
        {"absurd minute", wake(monday0800), {2}, std::numeric_limits<std::int64_t>::max(), false},
        {"absurd negative minute", wake(monday0800), {2}, std::numeric_limits<std::int64_t>::min(), false},
    };
    for (const auto& c : cases) {
        const Routine r = cued({timeCue(c.weekdays, c.minuteOfDay)});
        EXPECT_EQ(choose(c.at, {r}).has_value(), c.matches) << c.name;
    }
}

// Both dates are Sundays, hence weekday 1 below. Cue 150 gets the window 03:15 to 04:30 on the
// spring day, 15 minutes before and 60 after 03:30.
TEST(Planner, TimeCueFollowsTheWallClockOnClockChangeDays) {
    // Berlin: on Sunday 2024-03-31 the clocks go from 02:00 to 03:00, on Sunday 2024-10-27 from 03:00
    // back to 02:00. The cue means the local time on the clock, whatever the length of the night.
    const struct {
        const char* name;
        std::int64_t at;
        std::int64_t minuteOfDay;
        bool matches;
    } cases[] = {
        {"spring, at 08:00", local(2024, 3, 31, 8, 0), 480, true},
        {"spring, 07:45", local(2024, 3, 31, 7, 45), 480, true},
        {"spring, 07:44", local(2024, 3, 31, 7, 44), 480, false},
        {"spring, 09:00", local(2024, 3, 31, 9, 0), 480, true},
        {"spring, just after 09:00", local(2024, 3, 31, 9, 0) + 1, 480, false},
        {"autumn, 07:45", local(2024, 10, 27, 7, 45), 480, true},
        {"autumn, 09:00", local(2024, 10, 27, 9, 0), 480, true},
        {"autumn, just after 09:00", local(2024, 10, 27, 9, 0) + 1, 480, false},
        {"autumn, 07:44", local(2024, 10, 27, 7, 44), 480, false},
        // 02:30 does not exist on the spring day; it is read as 03:30.
        {"skipped time, 03:15", local(2024, 3, 31, 3, 15), 150, true},
        {"skipped time, just before 03:15", local(2024, 3, 31, 3, 15) - 1, 150, false},
        {"skipped time, 04:30", local(2024, 3, 31, 4, 30), 150, true},
        {"skipped time, just after 04:30", local(2024, 3, 31, 4, 30) + 1, 150, false},
    };
    // Midnight to 08:00 spans 7 hours on the spring day and 9 on the autumn day; a cue counted in
    // elapsed milliseconds from midnight would fail the rows above.
    ASSERT_EQ(local(2024, 3, 31, 8, 0) - local(2024, 3, 31, 0, 0), 7 * hour);
    ASSERT_EQ(local(2024, 10, 27, 8, 0) - local(2024, 10, 27, 0, 0), 9 * hour);
    for (const auto& c : cases) {
        const Routine r = cued({timeCue({1}, c.minuteOfDay)});
        EXPECT_EQ(choose(wake(c.at), {r}).has_value(), c.matches) << c.name;
    }
}

// Event cues compare their key with the context's events and match at both wake and class start;
// WiFi and display cues match the context's network or one of its displays, but not at a class
// start. Audio-device and app cues match no row, even when the audio id equals a listed display
// id.
TEST(Planner, OtherCues) {
    Context context;
    context.events = {recurring("maths")};
    // The context holds only this identifier, so a cue's label such as Campus plays no part in the
    // rows below.
    context.network = "0123456789abcdef";
    context.displays = {"display-1", "display-2"};
    Context bare;
    const struct {
        const char* name;
        Cue cue;
        const Context* context;
        Trigger at;
        bool matches;
    } cases[] = {
        {"class cue at a class start", {Cue::Event{"maths"}}, &context, classStart(monday0800), true},
        {"class cue at a wake", {Cue::Event{"maths"}}, &context, wake(monday0800), true},
        {"class cue, other class", {Cue::Event{"physics"}}, &context, wake(monday0800), false},
        {"class cue, no class", {Cue::Event{"maths"}}, &bare, wake(monday0800), false},
        {"network", {Cue::WiFi{"0123456789abcdef", "Campus"}}, &context, wake(monday0800), true},
        {"network at a class start",
         {Cue::WiFi{"0123456789abcdef", "Campus"}},
         &context,
         classStart(monday0800),
         false},
        {"other network", {Cue::WiFi{"fedcba9876543210", "Home"}}, &context, wake(monday0800), false},
        {"no network", {Cue::WiFi{"0123456789abcdef", "Campus"}}, &bare, wake(monday0800), false},
        {"display", {Cue::Display{"display-2", "Studio"}}, &context, wake(monday0800), true},
        {"display at a class start",
         {Cue::Display{"display-2", "Studio"}},
         &context,
         classStart(monday0800),
         false},
        {"other display", {Cue::Display{"display-3", "Studio"}}, &context, wake(monday0800), false},
        {"audio device", {Cue::AudioDevice{"display-1", "Headphones"}}, &context, wake(monday0800), false},
        {"app", {Cue::App{"com.example"}}, &context, wake(monday0800), false},
    };
    for (const auto& c : cases) {
        const Routine r = cued({c.cue});
        EXPECT_EQ(choose(c.at, {r}, *c.context), c.matches ? std::optional(Choice{r, true}) : std::nullopt)
            << c.name;
    }
    // The first cue that matches is enough.
    const Routine several = cued({Cue{Cue::App{"x"}}, Cue{Cue::WiFi{"nope", ""}}, Cue{Cue::Event{"maths"}}});
    EXPECT_EQ(choose(wake(monday0800), {several}, context), (Choice{several, true}));
}

// At a wake, a routine keyed by an event present in the context, or by the moment's slot key, is
// chosen with flag false; the physics key matches nothing and is passed over even when listed
// first.
TEST(Planner, LearnedKeysChooseUnlessTheUserTurnedThatOff) {
    Context context;
    context.events = {recurring("maths"), recurring("lab")};
    Routine lab = routine(ContextKey::event("lab"), {app("a")});
    Routine slot = routine(slotOf(monday0800), {app("b")});
    Routine elsewhere = routine(ContextKey::event("physics"), {app("c")});
    EXPECT_EQ(choose(wake(monday0800), {elsewhere, lab}, context), (Choice{lab, false}));
    EXPECT_EQ(choose(wake(monday0800), {elsewhere, slot}, context), (Choice{slot, false}));
    EXPECT_EQ(choose(wake(monday0800), {elsewhere}, context), std::nullopt);

    // learnedWhen false stops the key from selecting the routine; a cue then brings it back,
    // flagged true.
    lab.edits.learnedWhen = false;
    EXPECT_EQ(choose(wake(monday0800), {lab}, context), std::nullopt);
    lab.edits.cues = {Cue{Cue::Event{"maths"}}};
    EXPECT_EQ(choose(wake(monday0800), {lab}, context), (Choice{lab, true}));
}

// Precedence: a cue-matched routine beats a key-matched one even at 0.2 against 0.9; among key
// matches higher confidence wins (0.75 slot over 0.7 class key); at equal confidence an event key
// beats the slot key; then the earlier routine in the list wins.
TEST(Planner, PickedBeatsConfidenceThenConfidenceThenClassKeysThenOrder) {
    Context context;
    context.events = {recurring("maths")};
    const ContextKey slot = slotOf(monday0800);
    const Routine pickedLow = cued({Cue{Cue::Event{"maths"}}}, {app("p")}, 0.2);
    const Routine keyedHigh = routine(ContextKey::event("maths"), {app("k")}, 0.9);
    const Routine classKey = routine(ContextKey::event("maths"), {app("e")}, 0.7);
    // slotA and slotB differ only in their item, so between them list order alone decides.
    const Routine slotA = routine(slot, {app("s1")}, 0.7);
    const Routine slotB = routine(slot, {app("s2")}, 0.7);
    const Routine slotHigher = routine(slot, {app("s3")}, 0.75);
    const struct {
        const char* name;
        std::vector<Routine> routines;
        Choice chosen;
    } cases[] = {
        {"picked first", {pickedLow, keyedHigh}, {pickedLow, true}},
        {"picked last", {keyedHigh, pickedLow}, {pickedLow, true}},
        {"class key after a slot", {slotA, classKey}, {classKey, false}},
        {"class key before a slot", {classKey, slotA}, {classKey, false}},
        {"two slots: the first", {slotA, slotB}, {slotA, false}},
        {"two slots, other order", {slotB, slotA}, {slotB, false}},
        {"higher confidence beats a class key", {classKey, slotHigher}, {slotHigher, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose(wake(monday0800), c.routines, context), std::optional(c.chosen)) << c.name;
    }
}

// decide acts on the chosen routine's trust: automate runs at a wake but is only suggested at a
// class start, suggest suggests, observe gives nothing, and no routines give nothing.
TEST(Planner, DecideGoesByTrust) {
    const Routine base = routine(slotOf(monday0800), {app("a")});
    const auto with = [&base](TrustLevel trust) {
        Routine r = base;
        r.trust = trust;
        return r;
    };
    const Trigger atClass = classStart(monday0800);
    const struct {
        const char* name;
        TrustLevel trust;
        Trigger at;
        Decision decision;
    } cases[] = {
        {"automate at a wake", TrustLevel::automate, wake(monday0800),
         Decision::run(with(TrustLevel::automate))},
        {"automate at a class start", TrustLevel::automate, atClass,
         Decision::suggest(with(TrustLevel::automate))},
        {"suggest", TrustLevel::suggest, wake(monday0800), Decision::suggest(with(TrustLevel::suggest))},
        {"observe", TrustLevel::observe, wake(monday0800), Decision::nothing()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Planner::decide(c.at, {}, {}, {with(c.trust)}, {}, berlin()), c.decision) << c.name;
    }
    EXPECT_EQ(Planner::decide(wake(monday0800), {}, {}, {}, {}, berlin()), Decision::nothing());
    // Only the choice's trust counts: a picked observe routine still gives nothing.
    Routine pickedObserve = cued({timeCue({2}, 480)});
    pickedObserve.trust = TrustLevel::observe;
    EXPECT_EQ(Planner::decide(wake(monday0800), {}, {}, {pickedObserve}, {}, berlin()), Decision::nothing());
}

// This choose takes a cue event, routines, open items, a time and the zone, and returns the first
// routine in the given order whose cue answers the event, skipping switched-off ones, ones with
// nothing to do and ones four fifths open; the flag is true for each chosen row. A time event
// needs the cue's exact minute: cue 540 is 09:00, so 09:00:59.999 matches and 08:59:59.999 does
// not.
TEST(Planner, AHappeningStartsTheFirstWaitingRoutineNotYetSetUp) {
    const Cue notes{Cue::App{"com.apple.Notes"}};
    const std::vector<Item> five = {app("a"), app("b"), app("c"), app("d"), app("e")};
    const auto named = [&](const char* id, std::vector<Cue> cues, std::vector<Item> items) {
        Routine result = cued(std::move(cues), std::move(items));
        result.key = ContextKey::made(id);
        return result;
    };
    Routine shortcutOnly = named("shortcut", {notes}, {});
    shortcutOnly.edits.shortcut = "Focus";
    Routine switchedOff = named("off", {notes}, {app("x")});
    switchedOff.edits.mode = RoutineEdits::Mode::off;
    const Routine empty = named("empty", {notes}, {});
    const Routine first = named("first", {notes}, {app("x")});
    const Routine second = named("second", {notes}, {app("y")});
    const Routine mostlyOpen = named("five", {notes}, five);
    const Routine otherCue = named("other", {{Cue::Display{"D", "Display"}}}, {app("z")});
    const Routine mondayNine = named("time", {timeCue({2}, 540)}, {app("t")});

    // Against mostlyOpen these are 0.8 and 0.6 of its five items.
    const std::vector<Item> fourOpen = {app("a"), app("b"), app("c"), app("d")};
    const std::vector<Item> threeOpen = {app("a"), app("b"), app("c")};
    const CueEvent launch = CueEvent::app("com.apple.Notes");
    const struct {
        const char* name;
        CueEvent event;
        std::vector<Routine> routines;
        std::vector<Item> open;
        std::int64_t at;
        std::optional<Routine> chosen;
    } cases[] = {
        {"nothing waits", launch, {otherCue}, {}, 0, std::nullopt},
        {"the first in order wins", launch, {first, second}, {}, 0, first},
        {"in the given order", launch, {second, first}, {}, 0, second},
        {"switched off or empty are skipped", launch, {switchedOff, empty, second}, {}, 0, second},
        {"without items but with a Shortcut", launch, {shortcutOnly, first}, {}, 0, shortcutOnly},
        {"four of five open is set up", launch, {mostlyOpen, second}, fourOpen, 0, second},
        {"three of five open is not", launch, {mostlyOpen, second}, threeOpen, 0, mostlyOpen},
        {"another case", CueEvent::display("D"), {first, otherCue}, {}, 0, otherCue},
        {"time, exact minute",
         CueEvent::time(),
         {first, mondayNine},
         {},
         monday0800 + hour + 59999,
         mondayNine},
        {"time, no window", CueEvent::time(), {first, mondayNine}, {}, monday0800 + hour - 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto choice = Planner::choose(c.event, c.routines, c.open, c.at, berlin());
        if (!c.chosen) {
            EXPECT_EQ(choice, std::nullopt) << c.name;
            continue;
        }
        EXPECT_EQ(choice, (Choice{*c.chosen, true})) << c.name;
    }
}

} // namespace
} // namespace ostrel
