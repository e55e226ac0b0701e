// Coming events as the menu shows them: which are read, when they start in words against the
// moment asked (not the machine's clock), what the autopilot will do, and the day of observing.

#include "app/shell/UpcomingEvent.hpp"

#include "app/home/ObserverPeriod.hpp"
#include "core/learning/AnswerPayload.hpp"
#include "core/learning/Answers.hpp"
#include "core/learning/ContextKey.hpp"
#include "core/learning/RunPayload.hpp"
#include "core/learning/UndoPayload.hpp"
#include "core/routines/Cue.hpp"
#include "core/routines/PlanningPass.hpp"
#include "core/store/Store.hpp"
#include "platform/Settings.hpp"
#include "semester/SemesterGenerator.hpp"
#include "support/Milliseconds.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::hour;
using test::minute;

// The fixture fixes "now" in milliseconds and gives each test a fresh store in a temporary folder.
// store() syncs calendar events into it.
class UpcomingEventTest : public ::testing::Test {
protected:
    // Wednesday 2026-12-09, 10:00 in Berlin.
    const Calendar calendar{"Europe/Berlin", "en_US"};
    // calendar.date gives seconds, scaled here to milliseconds. Store::save below is handed now /
    // 1000.0, seconds again.
    const std::int64_t now = static_cast<std::int64_t>(calendar.date(2026, 12, 9, 10, 0) * 1000);

    void store(const std::vector<CalendarEvent>& events) {
        // Syncs over a window from two days before now to four days after it, stamped at now.
        db.syncCalendar(events, now - 48 * hour, now + 96 * hour, now);
    }
    // The occurrence is the start and the title is the key. recurring defaults to true, so events
    // are part of a series unless a test says otherwise.
    static CalendarEvent event(const std::string& key, std::int64_t start, std::int64_t end, bool recurring = true) {
        CalendarEvent e;
        e.key = key;
        e.occurrence = start;
        e.recurring = recurring;
        e.title = key;
        e.start = start;
        e.end = end;
        e.calendar = "uni";
        return e;
    }
    // Flattens rows into "key when" strings, so one comparison checks both which events came back,
    // in order, and their wording.
    std::vector<std::string> whens(const std::vector<UpcomingEvent>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.event.key + " " + row.when);
        return out;
    }

    test::TempDir dir;
    // Declared after dir, so the folder exists before the store opens in it and outlives the
    // store, since members are destroyed in reverse order.
    Store db{dir.path() / "quev.sqlite"};
};

TEST_F(UpcomingEventTest, WhichEventsAreReadAndHowTheirStartIsWorded) {
    // The narrow no-break space the expected en_US times put before AM and PM.
    const std::string nnbsp = "\u202F";
    store({
        event("begun", now - 30 * minute, now + 30 * minute),
        event("ended", now - hour, now),
        event("starting", now, now + hour),
        event("later", now + 4 * hour, now + 5 * hour),           // 14:00 today
        event("tomorrow", now + 22 * hour, now + 23 * hour),      // Thursday 8:00
        event("edge", now + 36 * hour - minute, now + 37 * hour),  // Thursday 21:59
        event("beyond", now + 36 * hour, now + 37 * hour),
    });
    // "ended" ends exactly at now and is left out, so an event must end after the moment asked.
    // Events already begun read "Now". "edge", one minute before now + 36 hours, is listed.
    // "beyond", starting exactly at now + 36 hours, is not.
    const auto rows = UpcomingEvent::load(db, now, 10, calendar);
    EXPECT_EQ(whens(rows), (std::vector<std::string>{"begun Now", "starting Now", "later Today 2:00" + nnbsp + "PM",
                                                      "tomorrow Tomorrow 8:00" + nnbsp + "AM",
                                                      "edge Tomorrow 9:59" + nnbsp + "PM"}));
    // The count caps the rows, earliest first; a count of zero gives none.
    EXPECT_EQ(whens(UpcomingEvent::load(db, now, 1, calendar)), std::vector<std::string>{"begun Now"});
    EXPECT_TRUE(UpcomingEvent::load(db, now, 0, calendar).empty());
}

// A routine's time cue is next up from before its minute to that minute's end: three minutes ahead
// the menu named nothing for today, since only calendar events were read.
TEST_F(UpcomingEventTest, ARoutinesTimeCueIsNextUpUntilItsMinuteEnds) {
    const std::string nnbsp = "\u202F";
    // Each routine gets one time cue on weekday 4, Wednesdays per the comment, at minuteOfDay. The
    // mode stays unset unless given.
    const auto routine = [](std::optional<std::string> name, std::int64_t minuteOfDay,
                            std::optional<RoutineEdits::Mode> mode = std::nullopt) {
        RoutineEdits edits;
        edits.name = std::move(name);
        edits.cues = {Cue{Cue::Time{{4}, minuteOfDay}}}; // Wednesdays
        edits.mode = mode;
        return edits;
    };
    // 10:03 is minute 603 of the day; the cue's routine is saved with 10 * 60 + 3.
    const std::int64_t cue = now + 3 * minute; // 10:03
    // The deleted routine at 10:01 and the switched-off one at 10:02 come before Essay hour. The
    // expected rows never show them, so both kinds are skipped.
    RoutineEdits gone = routine("Deleted", 10 * 60 + 1);
    gone.deleted = true;
    db.save(gone, ContextKey::made("gone").id(), now / 1000.0);
    db.save(routine("Switched off", 10 * 60 + 2, RoutineEdits::Mode::off), ContextKey::made("off").id(), now / 1000.0);
    db.save(routine("Essay hour", 10 * 60 + 3), ContextKey::made("essay").id(), now / 1000.0);
    db.save(routine("Gym", 12 * 60, RoutineEdits::Mode::ask), ContextKey::made("gym").id(), now / 1000.0);
    // Named by the language model, and not named at all: the system's name for its key.
    db.save(routine(std::nullopt, 13 * 60), ContextKey::made("smart").id(), now / 1000.0);
    db.save(routine(std::nullopt, 14 * 60), ContextKey::slot(4, 28, "unknown").id(), now / 1000.0);
    // Only the "smart" key gets a name from this lookup. The slot routine gets nullopt and is
    // shown under the system's name for its key.
    const PlanningPass::SmartNames names = [](const std::string& id) -> std::optional<std::string> {
        if (id == ContextKey::made("smart").id()) return "Lab prep";
        return std::nullopt;
    };

    struct Case {
        const char* name;
        std::int64_t at;
        std::string row; // title, when, plan; empty: nothing next up
    };
    // At cue - 1 ms the row still reads "Today 10:03". From cue to cue + minute - 1 it reads
    // "Now". At cue + minute the 10:03 cue is over, and the next routine, Gym at 12:00, asks
    // first. At 15:00 no cue in the table is left.
    const std::vector<Case> cases = {
        {"three minutes before", cue - 3 * minute, "Essay hour|Today 10:03" + nnbsp + "AM|Sets up by itself"},
        {"a moment before", cue - 1, "Essay hour|Today 10:03" + nnbsp + "AM|Sets up by itself"},
        {"at its minute", cue, "Essay hour|Now|Sets up by itself"},
        {"the last moment of its minute", cue + minute - 1, "Essay hour|Now|Sets up by itself"},
        {"its minute over: the next one, which asks", cue + minute, "Gym|Today 12:00" + nnbsp + "PM|Asks first"},
        {"named by the model", now + 2 * hour + 30 * minute, "Lab prep|Today 1:00" + nnbsp + "PM|Sets up by itself"},
        {"the system's name", now + 3 * hour + 30 * minute,
         "Wednesdays around 2:00" + nnbsp + "PM|Today 2:00" + nnbsp + "PM|Sets up by itself"},
        {"none left this week within the horizon", now + 5 * hour, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The calendar is passed as readable, but no events are stored yet, so only routines
        // compete.
        const std::optional<UpcomingEvent> next = UpcomingEvent::next(db, c.at, calendar, true, names);
        const std::string row = next ? next->event.title + "|" + next->when + "|" + next->plan : "";
        EXPECT_EQ(row, c.row);
        if (next) {
            EXPECT_TRUE(next->routine.has_value());
            // A time cue is shown as an event lasting exactly one minute.
            EXPECT_EQ(next->event.end - next->event.start, minute);
        }
    }

    // Against the calendar's events: whichever starts first, the event on a tie; events only from
    // a readable calendar.
    const struct {
        const char* name;
        std::vector<CalendarEvent> events;
        bool readable;
        std::string first;
    } against[] = {
        {"a later class", {event("Physics", now + 30 * minute, now + 90 * minute)}, true, "Essay hour"},
        {"a class before it", {event("Physics", now + 2 * minute, now + 90 * minute)}, true, "Physics"},
        {"a class under way", {event("Physics", now - 30 * minute, now + 60 * minute)}, true, "Physics"},
        {"a class at the same minute", {event("Physics", cue, now + 90 * minute)}, true, "Physics"},
        {"a class before it, the calendar unreadable", {event("Physics", now + 2 * minute, now + 90 * minute)},
         false, "Essay hour"},
    };
    for (const auto& one : against) {
        SCOPED_TRACE(one.name);
        // Each case syncs its own events into the same store before asking at 10:00, three minutes
        // before the cue.
        store(one.events);
        const std::optional<UpcomingEvent> next = UpcomingEvent::next(db, now, calendar, one.readable, names);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->event.title, one.first);
        // The row carries a routine only when the routine wins; a calendar event wins on a tie
        // (cue == start).
        EXPECT_EQ(next->routine.has_value(), one.first == "Essay hour");
    }
}

// From 23:30 on Wednesday, one hour later is 00:30 on Thursday, already "Tomorrow". Twenty-five
// hours later is 00:30 on Friday, worded as the weekday. The day is taken from the dates, not from
// hours apart.
TEST_F(UpcomingEventTest, TheDayIsJudgedAgainstTheMomentAsked) {
    // Late in the evening, an event after midnight is tomorrow's; two days on, a weekday.
    const std::int64_t late = static_cast<std::int64_t>(calendar.date(2026, 12, 9, 23, 30) * 1000);
    const CalendarEvent afterMidnight = event("a", late + hour, late + 2 * hour);
    EXPECT_EQ(UpcomingEvent::make(afterMidnight, Autopilot::EventPlan::oneOff(), late, calendar).when,
              "Tomorrow 12:30\u202FAM");
    const CalendarEvent friday = event("f", late + 25 * hour, late + 26 * hour);
    EXPECT_EQ(UpcomingEvent::make(friday, Autopilot::EventPlan::oneOff(), late, calendar).when, "Fri 12:30\u202FAM");
}

// The expected texts show asking counts yeses out of 3.
TEST_F(UpcomingEventTest, PlansInWordsAndIdentities) {
    struct Case {
        Autopilot::EventPlan plan;
        std::string text;
    };
    const Case cases[] = {
        {Autopilot::EventPlan::asking(1), "Asks first \u00B7 1 of 3 yeses"},
        {Autopilot::EventPlan::oneOff(), "Asks if Ostrel can help"},
        {Autopilot::EventPlan::automatic(), "Sets up by itself"},
        {Autopilot::EventPlan::alwaysAsks(), "Always asks: it's a video call"},
        {Autopilot::EventPlan::stoppedAsking(), "Stopped asking"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpcomingEvent::planText(c.plan), c.text);
    }
    // Two occurrences of one series a week apart. The second starts far past now + 36 hours, the
    // horizon seen in the first test, so one row comes back.
    store({event("maths", now + hour, now + 2 * hour), event("maths", now + hour + 7 * 24 * hour, now + 2 * hour)});
    const auto rows = UpcomingEvent::load(db, now, 5, calendar);
    ASSERT_EQ(rows.size(), 1U);
    // With no answers recorded, an event of a series asks first with 0 yeses.
    EXPECT_EQ(rows[0].plan, "Asks first \u00B7 0 of 3 yeses") << "no answers yet";
    UpcomingEvent next = rows[0];
    next.event.occurrence += 7 * 24 * hour;
    // The id is built from the key and the occurrence, so two occurrences of one series differ, as
    // the next line spells out.
    EXPECT_NE(rows[0].id(), next.id());
    EXPECT_EQ(rows[0].id(), "maths|" + std::to_string(now + hour));
}

// Against a start at 23:50, 00:05 the next day, fifteen minutes on, is already day 2. A week later
// is day 8. Days follow calendar dates, not 24-hour spans.
TEST_F(UpcomingEventTest, TheDayOfObservingCountsCalendarDays) {
    Settings settings(Settings::inMemory);
    const Date launch = calendar.date(2026, 12, 9, 23, 50);
    EXPECT_EQ(ObserverPeriod::day(settings, launch, calendar), 1);
    EXPECT_EQ(ObserverPeriod::day(settings, calendar.date(2026, 12, 10, 0, 5), calendar), 2);
    EXPECT_EQ(ObserverPeriod::day(settings, calendar.date(2026, 12, 16, 12, 0), calendar), 8);
}

// The menu's next event counts the autopilot's answers, runs and undos through their own index.
// On generated semesters at each noise level, in two zones across the autumn clock change, with
// such records spread through the observations (some at equal times, an undo right behind its
// run), the answers and the coming events read at many moments are exactly those worked out from
// the filtered read of every observation, as the menu read them before.
TEST(UpcomingEventOnSemesters, TheIndexedReadGivesTheSameAnswersAndPlansAsTheFullRead) {
    using semester::Noise;
    const std::set<Signal> records{Signal::quevAnswer, Signal::quevRun, Signal::quevUndo};
    // Gathers every plan string the rows show, to prove at the end that the records changed what
    // was shown.
    std::set<std::string> plansSeen;
    int semesters = 0;
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        for (const Noise noise : {Noise::low, Noise::medium, Noise::high}) {
            SCOPED_TRACE(std::string(zone) + " " + std::string(semester::toString(noise)));
            test::TempDir dir;
            Store store(dir.path() / "quev.sqlite");
            semester::SemesterOptions options;
            options.days = 21; // from 12 October, across the clock change of either zone
            options.perDay = 600;
            options.zone = zone;
            options.noise = noise;
            options.seed = static_cast<std::uint64_t>(++semesters);
            semester::SemesterGenerator generator(options);
            const semester::SemesterSummary summary = semester::writeSemester(generator, store);
            const Calendar calendar(zone, "en_US");

            // Distinct keys of recurring events; records are only made for routines of these
            // series, via ContextKey::event.
            std::vector<std::string> series;
            for (const CalendarEvent& event : store.calendarEvents(summary.from, summary.to)) {
                if (event.recurring && std::find(series.begin(), series.end(), event.key) == series.end()) {
                    series.push_back(event.key);
                }
            }
            ASSERT_FALSE(series.empty());

            // The autopilot's records at random moments: answers, runs, and some runs undone.
            std::mt19937_64 random(options.seed);
            std::vector<std::int64_t> moments;
            std::vector<SignalObservation> written;
            // 120 records at random times. Half are answers, with yes twice as likely as no or
            // expired. A quarter are runs with a random flag. A quarter are runs followed by their
            // undo at the same moment, linked by the run id.
            for (int i = 0; i < 120; ++i) {
                const std::int64_t ts = std::uniform_int_distribution<std::int64_t>(summary.from, summary.to)(random);
                const std::string routine = ContextKey::event(series[random() % series.size()]).id();
                // Observations take seconds, while ts is in milliseconds.
                const Date at = static_cast<Date>(ts) / 1000;
                switch (random() % 4) {
                case 0:
                case 1: {
                    const auto answer = std::array{AnswerPayload::Answer::yes, AnswerPayload::Answer::yes,
                                                   AnswerPayload::Answer::no,
                                                   AnswerPayload::Answer::expired}[random() % 4];
                    written.emplace_back(Signal::quevAnswer, AnswerPayload{routine, answer}, at);
                    break;
                }
                case 2:
                    written.emplace_back(Signal::quevRun,
                                         RunPayload{"run-" + std::to_string(i), routine, {}, random() % 2 == 0}, at);
                    break;
                default:
                    written.emplace_back(Signal::quevRun, RunPayload{"run-" + std::to_string(i), routine, {}, false},
                                         at);
                    written.emplace_back(Signal::quevUndo, UndoPayload{"run-" + std::to_string(i)}, at);
                    break;
                }
                moments.push_back(ts);
            }
            // Sorted by time before writing, so the appends go in time order.
            std::sort(written.begin(), written.end(),
                      [](const SignalObservation& a, const SignalObservation& b) { return a.ts < b.ts; });
            // Written in batches of 40, so the records reach the store through several append
            // calls.
            for (std::size_t start = 0; start < written.size(); start += 40) {
                const std::size_t end = std::min(written.size(), start + 40);
                store.append(std::span(written).subspan(start, end - start));
            }
            // Moments between the records, on them, and past the last one.
            for (int i = 0; i < 20; ++i) {
                moments.push_back(std::uniform_int_distribution<std::int64_t>(summary.from, summary.to)(random));
            }
            // One moment a full horizon past the semester's end.
            moments.push_back(summary.to + UpcomingEvent::horizon);

            for (const std::int64_t now : moments) {
                // The reference: answers built from the full filtered read of every observation up
                // to now.
                const Answers scanned(store.observations(0, now + 1, records));
                EXPECT_EQ(PlanningPass::answers(store, now), scanned) << now;
                std::vector<UpcomingEvent> expected;
                // The expected rows: every event in the horizon that ends after now, planned from
                // the reference answers.
                for (const CalendarEvent& event : store.calendarEvents(now, now + UpcomingEvent::horizon)) {
                    if (event.end > now) {
                        expected.push_back(UpcomingEvent::make(event, Autopilot::plan(event, scanned), now, calendar));
                    }
                }
                // Asking for one row more than expected lets a surplus row from load show up as a
                // mismatch.
                const std::vector<UpcomingEvent> rows = UpcomingEvent::load(store, now, expected.size() + 1, calendar);
                EXPECT_EQ(rows, expected) << now;
                for (const UpcomingEvent& row : rows) {
                    plansSeen.insert(row.plan);
                }
            }
        }
    }
    // The records made a difference to what the rows say, so the comparison saw them counted.
    EXPECT_GE(plansSeen.size(), 4U) << ::testing::PrintToString(plansSeen);
}

} // namespace
} // namespace ostrel
