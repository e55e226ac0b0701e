/*
 * Checks TimeReport, which turns timestamped signal observations over a span, plus calendar
 * events, into a few results: active time split by clock hour and by local day, app, site and
 * class totals ranked by time, and a count of setup runs with the time they saved. Each test
 * builds a table of cases with the helpers below, runs every case through a fresh report, and
 * streams the case name into failure messages. The cases pin down the report's rules: a gap
 * between observations counts only when it is active at its start and at most three hours long,
 * time goes to the front app and that app's last site, and hours follow the calendar's local
 * clock. Reports use a shared UTC calendar and no events unless a case supplies its own.
 */
#include "core/observations/TimeReport.hpp"

#include "core/browsing/TabPayload.hpp"
#include "core/learning/RunPayload.hpp"
#include "core/learning/UndoPayload.hpp"
#include "core/observations/AppPayload.hpp"
#include "core/observations/RunningAppsPayload.hpp"
#include "support/Milliseconds.hpp"
#include "support/Observed.hpp"
#include "support/Printers.hpp"

#include <cmath>
#include <limits>
#include <numeric>

#include <gtest/gtest.h>

namespace ostrel {

namespace {

using Usage = TimeReport::Usage;

using test::appActivated;
using test::day;
using test::hour;
using test::minute;
using test::tabOnSite;
using test::undone;
// All spans and observations below are offsets from this value, so under the default UTC calendar
// noon falls in clock hour 12 and monday + day is the next local midnight.
constexpr std::int64_t monday = 1'709'510'400'000; // 2024-03-04 00:00 UTC
constexpr std::int64_t noon = monday + 12 * hour;

// Built once on first use and shared by every report that is given no calendar of its own.
const Calendar& utc() {
    static const Calendar calendar("UTC", "en_US");
    return calendar;
}

// Converts a local wall-clock time in the given calendar to epoch milliseconds: the calendar's
// date value is scaled by 1000 and rounded, so it is read as seconds. The clock-change test passes
// day numbers past a month's end and checks the resulting lengths with ASSERT_EQ before relying on
// them.
std::int64_t localTime(const Calendar& calendar, int year, int month, int dayOfMonth, int hourOfDay = 0,
                       int minuteOfHour = 0) {
    return static_cast<std::int64_t>(
        std::llround(calendar.date(year, month, dayOfMonth, hourOfDay, minuteOfHour) * 1000));
}

// The payload defaults to an empty JSON object, which every case uses when the signal's content
// does not matter to it.
SignalObservation observedAt(std::int64_t ts, const Signal& signal, std::string payload = "{}") {
    return {ts, signal, std::move(payload)};
}

// Encodes the run record with json::encodeRecord; the only hand-written quevRun payload below is
// the case that must fail to decode.
SignalObservation ran(std::int64_t ts, RunPayload payload) {
    return {ts, Signal::quevRun, json::encodeRecord(payload)};
}

// The title also serves as the key, so events with the same title, like the two Physics blocks,
// add up under one class.
CalendarEvent calendarEvent(std::string title, std::int64_t start, std::int64_t end) {
    CalendarEvent result;
    result.key = title;
    result.title = std::move(title);
    result.start = start;
    result.end = end;
    return result;
}

// Wraps the constructor so that most cases give only observations and a span; events default to
// none and the calendar to UTC.
TimeReport report(const std::vector<SignalObservation>& observations, std::int64_t from, std::int64_t to,
                  const std::vector<CalendarEvent>& events = {}, const Calendar& calendar = utc()) {
    return TimeReport(observations, from, to, events, calendar);
}

// Accumulates from an int64 zero so the sum is not carried out in int.
std::int64_t sum(const std::vector<std::int64_t>& values) {
    return std::accumulate(values.begin(), values.end(), std::int64_t{0});
}

// With no observations nothing is active, yet days still holds one zero per local day the span
// touches and hours always has 24 entries. The end is exclusive: Monday midnight to Tuesday
// midnight is one day, and one millisecond more makes two. Noon plus seven days and six hours ends
// at 18:00 on the eighth day. An empty or inverted span still yields one day.
TEST(TimeReport, WithoutObservationsEverythingIsZeroWithOneEntryPerDay) {
    const struct {
        std::int64_t from, to;
        std::size_t days;
    } cases[] = {
        {noon, noon + hour, 1},
        {monday, monday + day, 1},            // the span's last millisecond is still Monday
        {monday, monday + day + 1, 2},        // one millisecond of Tuesday
        {noon, noon + 7 * day + 6 * hour, 8}, // a week from noon ends on the eighth day
        {noon, noon, 1},                      // empty span
        {noon, noon - 3 * day, 1},            // inverted span
    };
    for (const auto& c : cases) {
        const TimeReport result = report({}, c.from, c.to);
        // The span's bounds go into the message because these cases have no names.
        EXPECT_EQ(result.days, std::vector<std::int64_t>(c.days, 0)) << c.from << " " << c.to;
        EXPECT_EQ(result.hours, std::vector<std::int64_t>(24, 0));
        EXPECT_EQ(result.active, 0);
        EXPECT_TRUE(result.apps.empty() && result.sites.empty() && result.classes.empty());
        EXPECT_EQ(result.saved, 0);
        EXPECT_EQ(result.runs, 0);
    }
}

// Worked example for the idle case: noon to 12:05 counts 5 minutes, the idle stretch to 12:50
// counts nothing, and 12:50 to the end at 13:00 counts 10, for a total of 15. The limit is
// inclusive: a gap of exactly 3 hours counts, and one of 3 hours and 1 ms counts nothing. A gap
// that straddles the span's start is judged by its full length, then clipped to the span. A gap
// ending at quevStart counts nothing, while quevStart itself clears sleep, lock and idle.
TEST(TimeReport, GapsCountOnlyWhenShortAndActiveAtTheirStart) {
    const Signal other("wifi");
    const struct {
        const char* name;
        std::vector<SignalObservation> observations;
        std::int64_t to; // from is always noon
        std::int64_t active;
    } cases[] = {
        {"nothing before the first observation",
         {observedAt(noon + 10 * minute, other)},
         noon + 20 * minute,
         10 * minute},
        {"a gap from before the span counts from its start",
         {observedAt(noon - 2 * hour, other), observedAt(noon + 30 * minute, other)},
         noon + 30 * minute + 1,
         30 * minute + 1},
        {"a gap too long counts nothing, not even its part in the span",
         {observedAt(noon - 3 * hour, other), observedAt(noon + 30 * minute, other)},
         noon + 30 * minute + 1,
         1},
        {"three hours exactly",
         {observedAt(noon, other), observedAt(noon + 3 * hour, other)},
         noon + 3 * hour + 1,
         3 * hour + 1},
        {"a millisecond more",
         {observedAt(noon, other), observedAt(noon + 3 * hour + 1, other)},
         noon + 3 * hour + 2,
         1},
        {"the tail to the end of the span", {observedAt(noon, other)}, noon + 3 * hour, 3 * hour},
        {"a tail too long", {observedAt(noon, other)}, noon + 3 * hour + 1, 0},
        {"asleep until after the wake",
         {observedAt(noon, other), observedAt(noon + 10 * minute, Signal::sleep),
          observedAt(noon + 60 * minute, Signal::wake), observedAt(noon + 70 * minute, other)},
         noon + 80 * minute,
         30 * minute},
        {"locked",
         {observedAt(noon, Signal::lock), observedAt(noon + 10 * minute, Signal::unlock)},
         noon + 20 * minute,
         10 * minute},
        {"idle until active",
         {observedAt(noon, other), observedAt(noon + 5 * minute, Signal::userIdle),
          observedAt(noon + 50 * minute, Signal::userActive)},
         noon + 60 * minute,
         15 * minute},
        {"a gap that ends at the program's start",
         {observedAt(noon, other), observedAt(noon + 10 * minute, Signal::quevStart)},
         noon + 20 * minute,
         10 * minute},
        {"the program's start wakes, unlocks and ends idling",
         {observedAt(noon, Signal::sleep), observedAt(noon + 1, Signal::lock),
          observedAt(noon + 2, Signal::userIdle), observedAt(noon + 10 * minute, Signal::quevStart)},
         noon + 20 * minute,
         10 * minute},
        {"observations at or after the end are ignored",
         {observedAt(noon, other), observedAt(noon + 10 * minute, Signal::quevStart),
          observedAt(noon + 10 * minute + 1, Signal::sleep)},
         noon + 10 * minute,
         10 * minute},
        {"given out of order",
         {observedAt(noon + 10 * minute, Signal::sleep), observedAt(noon, other)},
         noon + 20 * minute,
         10 * minute},
        {"an inverted span", {observedAt(noon - hour, other)}, noon - 30 * minute, 0},
    };
    // Each case also checks that the hour and day splits add up to the same active total, so
    // splitting neither drops nor double-counts time.
    for (const auto& c : cases) {
        const TimeReport result = report(c.observations, noon, c.to);
        EXPECT_EQ(result.active, c.active) << c.name;
        EXPECT_EQ(sum(result.hours), c.active) << c.name;
        EXPECT_EQ(sum(result.days), c.active) << c.name;
    }
}

// Worked example for "each app keeps its last site": the browser is in front from 12:00 to 12:02
// and from 12:05 to 12:10, 7 minutes in all, and wiki.example returns with it, so the site gets 7
// as well. A tab seen with no front app is dropped, not remembered for the next app. A snapshot
// with no front, or with a front that does not decode, keeps the editor in front, while an
// undecodable activation clears it. The composed and decomposed spellings of é merge under the
// composed one.
TEST(TimeReport, TimeGoesToTheFrontAppAndItsLastSite) {
    const std::string browser = "org.example.browser";
    const std::string editor = "org.example.editor";
    const struct {
        const char* name;
        std::vector<SignalObservation> observations;
        std::vector<Usage> apps;
        std::vector<Usage> sites;
    } cases[] = {
        {"the browser's sites, then an excluded one",
         {appActivated(noon, browser), tabOnSite(noon + 1 * minute, "wiki.example"),
          tabOnSite(noon + 4 * minute, std::nullopt)},
         {{browser, 10 * minute}},
         {{"wiki.example", 3 * minute}}},
        {"each app keeps its last site",
         {appActivated(noon, browser), tabOnSite(noon, "wiki.example"),
          appActivated(noon + 2 * minute, editor), appActivated(noon + 5 * minute, browser)},
         {{browser, 7 * minute}, {editor, 3 * minute}},
         {{"wiki.example", 7 * minute}}},
        {"a tab with no front app changes nothing",
         {tabOnSite(noon, "wiki.example"), appActivated(noon + 4 * minute, browser)},
         {{browser, 6 * minute}},
         {}},
        {"an excluded app is no front app",
         {appActivated(noon, browser), tabOnSite(noon, "wiki.example"),
          appActivated(noon + 4 * minute, std::nullopt)},
         {{browser, 4 * minute}},
         {{"wiki.example", 4 * minute}}},
        {"a running-apps snapshot names the front app when it knows it",
         {observedAt(noon, Signal::appsRunning, R"({"apps":[],"front":"org.example.editor"})"),
          observedAt(noon + 3 * minute, Signal::appsRunning, R"({"apps":[]})"),
          observedAt(noon + 4 * minute, Signal::appsRunning, R"({"front":7})")},
         {{editor, 10 * minute}},
         {}},
        {"an activation that does not decode leaves no front app",
         {appActivated(noon, editor),
          observedAt(noon + 5 * minute, Signal::appActivate, R"({"bundleID":5})")},
         {{editor, 5 * minute}},
         {}},
        {"canonically equal identifiers are one app",
         {appActivated(noon, "caf\u00e9.app"), appActivated(noon + 4 * minute, "cafe\u0301.app")},
         {{"caf\u00e9.app", 10 * minute}},
         {}},
        {"equal times rank by key",
         {appActivated(noon, "b.app"), appActivated(noon + 2 * minute, "c.app"),
          appActivated(noon + 4 * minute, "a.app"), appActivated(noon + 6 * minute, "b.app"),
          appActivated(noon + 8 * minute, "a.app")},
         {{"a.app", 4 * minute}, {"b.app", 4 * minute}, {"c.app", 2 * minute}},
         {}},
    };
    for (const auto& c : cases) {
        // Every case spans ten minutes from noon with an observation at noon, so the whole span is
        // active whatever the front app does.
        const TimeReport result = report(c.observations, noon, noon + 10 * minute);
        EXPECT_EQ(result.active, 10 * minute) << c.name;
        EXPECT_EQ(result.apps, c.apps) << c.name;
        EXPECT_EQ(result.sites, c.sites) << c.name;
    }
}

// The report reads plain payloads in place and leaves every other to the full decoder; either way
// a payload must give what decoding it as its record gives.
TEST(TimeReport, PayloadsReadAsTheirRecordsDecode) {
    // The base app is in front from noon and the observation under test arrives at 12:05. A
    // payload read as a switch to a.app therefore splits the ten minutes 5 and 5. A failed
    // activation leaves base with only 5, while a failed snapshot or tab leaves base in front for
    // all 10.
    const std::string base = "org.example.base";
    const auto then = [&](const Signal& signal, std::string payload) {
        return std::vector<SignalObservation>{appActivated(noon, base),
                                              observedAt(noon + 5 * minute, signal, std::move(payload))};
    };
    struct Case {
        std::string name;
        std::vector<SignalObservation> observations;
        std::vector<Usage> apps;
        std::vector<Usage> sites;
    };
    // The expected result when the observation leaves the base app in front for the whole span.
    const std::vector<Usage> baseAlone{{base, 10 * minute}};
    const std::vector<Usage> baseThenA{{"a.app", 5 * minute}, {base, 5 * minute}}; // equal times rank by key
    const std::vector<Usage> baseThenNone{{base, 5 * minute}};
    // A wrong type in any read field, even a name or a flag, fails the whole payload, whereas
    // unknown keys with any values are skipped and a repeated key keeps its last value. The
    // non-ASCII case lists base first: é's UTF-8 lead byte is above every ASCII letter, which
    // matches ranking equal times by comparing keys byte by byte.
    const std::vector<Case> cases{
        {"a plain activation", then(Signal::appActivate, R"({"bundleID":"a.app","name":"A"})"), baseThenA, {}},
        {"an escaped identifier", then(Signal::appActivate, R"({"bundleID":"a\u002eapp"})"), baseThenA, {}},
        {"whitespace", then(Signal::appActivate, R"( { "bundleID" : "a.app" } )"), baseThenA, {}},
        {"a non-ASCII identifier", then(Signal::appActivate, "{\"bundleID\":\"\u00e9.app\"}"),
         {{base, 5 * minute}, {"\u00e9.app", 5 * minute}}, {}},
        {"an unread key holding numbers", then(Signal::appActivate, R"({"bundleID":"a.app","x":{"n":[1,2.5]}})"),
         baseThenA, {}},
        {"a repeated key: the last one counts",
         then(Signal::appActivate, R"({"bundleID":"b.app","bundleID":"a.app"})"), baseThenA, {}},
        {"a null identifier", then(Signal::appActivate, R"({"bundleID":null,"name":"A"})"), baseThenNone, {}},
        {"a number where a name belongs", then(Signal::appActivate, R"({"bundleID":"a.app","name":5})"),
         baseThenNone, {}},
        {"a number where a flag belongs", then(Signal::appActivate, R"({"bundleID":"a.app","hidden":1})"),
         baseThenNone, {}},
        {"a text where a flag belongs", then(Signal::appActivate, R"({"bundleID":"a.app","excluded":"no"})"),
         baseThenNone, {}},
        {"an array", then(Signal::appActivate, R"(["a.app"])"), baseThenNone, {}},
        {"cut short", then(Signal::appActivate, R"({"bundleID":"a.app")"), baseThenNone, {}},
        {"a control character in a text", then(Signal::appActivate, "{\"bundleID\":\"a\x01.app\"}"), baseThenNone,
         {}},
        {"a snapshot with its apps", then(Signal::appsRunning, R"({"apps":[{"hidden":true},{"name":"N"}],"front":"a.app"})"),
         baseThenA, {}},
        {"a snapshot with a malformed app", then(Signal::appsRunning, R"({"apps":[{"bundleID":7}],"front":"a.app"})"),
         baseAlone, {}},
        {"a snapshot whose apps are no array", then(Signal::appsRunning, R"({"apps":{},"front":"a.app"})"),
         baseAlone, {}},
        {"a snapshot with an app that is no object", then(Signal::appsRunning, R"({"apps":[[]],"front":"a.app"})"),
         baseAlone, {}},
        {"a tab with its address", then(Signal::browserTab, R"({"site":"s.example","url":"https://s.example/a"})"),
         baseAlone, {{"s.example", 5 * minute}}},
        {"a tab with an escaped slash", then(Signal::browserTab, R"({"site":"s.example\/x"})"), baseAlone,
         {{"s.example/x", 5 * minute}}},
        {"a tab with a malformed flag", then(Signal::browserTab, R"({"site":"s.example","excluded":"no"})"),
         baseAlone, {}},
    };
    for (const auto& c : cases) {
        const TimeReport result = report(c.observations, noon, noon + 10 * minute);
        EXPECT_EQ(result.apps, c.apps) << c.name;
        EXPECT_EQ(result.sites, c.sites) << c.name;
    }
}

// Active time runs from noon to 13:00 and from 14:00 to 15:00. Lab, from 12:20 to 15:00, overlaps
// 40 plus 60 minutes, so 100. The Physics blocks overlap 30 minutes at the start and 10 at the
// end, 40 together. Before ends at the span's start and Inverted ends before it begins, so classes
// with no overlap are left out.
TEST(TimeReport, ClassesGetTheirOverlapWithActiveTime) {
    // The first wake starts active time and the sleep ends it; the second wake's tail runs to the
    // span end, exactly one hour later.
    const std::vector<SignalObservation> observations{observedAt(noon, Signal::wake),
                                                      observedAt(noon + hour, Signal::sleep),
                                                      observedAt(noon + 2 * hour, Signal::wake)};
    const std::vector<CalendarEvent> events{
        calendarEvent("Physics", noon - hour, noon + 30 * minute),
        calendarEvent("Lab", noon + 20 * minute, noon + 3 * hour), // asleep from 13:00 to 14:00
        calendarEvent("Physics", noon + 2 * hour + 50 * minute, noon + 5 * hour),
        calendarEvent("Before", noon - 2 * hour, noon),
        calendarEvent("Inverted", noon + 40 * minute, noon + 10 * minute),
    };
    const TimeReport result = report(observations, noon, noon + 3 * hour, events);
    EXPECT_EQ(result.active, 2 * hour);
    EXPECT_EQ(result.classes, (std::vector<Usage>{{"Lab", 100 * minute}, {"Physics", 40 * minute}}));
}

// A single wake observation whose tail runs at most three hours to the span end makes active time
// exactly second minus first. Starting the span at Monday midnight puts Monday in the first day
// entry. Across midnight, 23:50 to 00:10 gives 10 minutes to hour 23 and to Monday, and 10 to hour
// 0 and to Tuesday.
TEST(TimeReport, ActiveTimeSplitsOverClockHoursAndDays) {
    const struct {
        const char* name;
        std::int64_t first, second; // the two observations; the span ends at second
        std::vector<std::pair<int, std::int64_t>> hours;
        std::vector<std::int64_t> days;
    } cases[] = {
        {"10:50 to 11:10",
         monday + 10 * hour + 50 * minute,
         monday + 11 * hour + 10 * minute,
         {{10, 10 * minute}, {11, 10 * minute}},
         {20 * minute}},
        {"across midnight",
         monday + 23 * hour + 50 * minute,
         monday + day + 10 * minute,
         {{23, 10 * minute}, {0, 10 * minute}},
         {10 * minute, 10 * minute}},
        {"three whole hours",
         monday + 9 * hour,
         monday + 12 * hour,
         {{9, hour}, {10, hour}, {11, hour}},
         {3 * hour}},
    };
    for (const auto& c : cases) {
        const TimeReport result = report({observedAt(c.first, Signal::wake)}, monday, c.second);
        // Expected hours are zero except for the listed clock hours.
        std::vector<std::int64_t> hours(24, 0);
        for (const auto& [index, ms] : c.hours) {
            hours[static_cast<std::size_t>(index)] = ms;
        }
        EXPECT_EQ(result.hours, hours) << c.name;
        EXPECT_EQ(result.days, c.days) << c.name;
    }
}

// A day of observations every 20 minutes in zones whose clocks change that day: the walk over the
// hours must end, credit nothing negative, and put each local hour's time where the clock shows it.
TEST(TimeReport, DaysWithClockChangesAddUp) {
    const struct {
        const char* zone;
        int year, month, dayOfMonth;
        std::int64_t length;                                // of the local day
        std::vector<std::pair<int, std::int64_t>> oddHours; // the others hold an hour each
    } cases[] = {
        {"Europe/Berlin", 2024, 3, 31, 23 * hour, {{2, 0}}},
        {"Europe/Berlin", 2024, 10, 27, 25 * hour, {{2, 2 * hour}}},
        {"America/New_York", 2024, 11, 3, 25 * hour, {{1, 2 * hour}}},
        {"Australia/Lord_Howe", 2024, 4, 7, 24 * hour + 30 * minute, {{1, 90 * minute}}},
        {"Australia/Lord_Howe", 2024, 10, 6, 23 * hour + 30 * minute, {{2, 30 * minute}}},
        {"Europe/Berlin", 2024, 5, 5, 24 * hour, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.month) + "/" +
                     std::to_string(c.dayOfMonth));
        // The report splits hours and days by this calendar's local clock.
        const Calendar calendar(c.zone, "en_US");
        // from and to bound the local day with the clock change; their difference is that day's
        // real length, for example 23 hours when the clock skips an hour.
        const std::int64_t from = localTime(calendar, c.year, c.month, c.dayOfMonth);
        const std::int64_t to = localTime(calendar, c.year, c.month, c.dayOfMonth + 1);
        ASSERT_EQ(to - from, c.length);
        // The days before and after are in the span too, and the observations begin before it.
        const std::int64_t spanFrom = localTime(calendar, c.year, c.month, c.dayOfMonth - 1);
        const std::int64_t spanTo = localTime(calendar, c.year, c.month, c.dayOfMonth + 2);
        ASSERT_EQ(spanTo - spanFrom, c.length + 2 * day);
        std::vector<SignalObservation> observations;
        // The first observation is 13 minutes before the span, so the opening gap straddles
        // spanFrom and gets clipped. Every gap is 20 minutes long and follows a wake, which makes
        // the whole span active.
        for (std::int64_t ts = spanFrom - 13 * minute; ts < spanTo; ts += 20 * minute) {
            observations.push_back(observedAt(ts, Signal::wake));
        }
        const TimeReport result = report(observations, spanFrom, spanTo, {}, calendar);
        EXPECT_EQ(result.active, c.length + 2 * day);
        ASSERT_EQ(result.days.size(), 3u);
        EXPECT_EQ(result.days[0], day);
        EXPECT_EQ(result.days[1], c.length);
        EXPECT_EQ(result.days[2], day);
        // Each ordinary local hour occurs once per day, three times in the span, for 3 hours. An
        // odd hour gets 2 hours from the neighbouring days plus its share of the changing day: a
        // skipped hour adds 0 for a total of 2, and a repeated one adds 2 for a total of 4.
        std::vector<std::int64_t> hours(24, 3 * hour);
        for (const auto& [index, ms] : c.oddHours) {
            hours[static_cast<std::size_t>(index)] = 2 * hour + ms;
        }
        EXPECT_EQ(result.hours, hours);
    }
}

// One gap over the change itself: the pieces after it begin in an hour the clock repeats or enters
// half-way, and still each ends after it begins.
TEST(TimeReport, AGapOverAClockChangeGoesToTheHoursTheClockShowed) {
    // A single wake observation with the span ending at most three hours later makes the whole
    // span one active gap, which must be cut at local hour boundaries while the clock jumps. In
    // the Lord_Howe skip case the piece after 02:00 starts at 02:30, so hour 2 gets only 30
    // minutes. In the repeat case 01:20 to 02:00 gives 40 minutes and the repeated 01:30 to 02:00
    // gives 30 more, so hour 1 gets 70.
    const struct {
        const char* zone;
        std::int64_t from; // the only observation; the span ends at from + length
        std::int64_t length;
        std::vector<std::pair<int, std::int64_t>> hours;
    } cases[] = {
        // 01:30 summer time to 03:30 winter time: hour 2 happens twice.
        {"Europe/Berlin", 1'729'985'400'000, 3 * hour, {{1, 30 * minute}, {2, 2 * hour}, {3, 30 * minute}}},
        // 01:20 to 02:10 with half an hour of 01:30 to 02:00 repeated.
        {"Australia/Lord_Howe", 1'712'413'200'000, 80 * minute, {{1, 70 * minute}, {2, 10 * minute}}},
        // 01:30 to 03:30 with 02:00 to 02:30 skipped.
        {"Australia/Lord_Howe",
         1'728'140'400'000,
         90 * minute,
         {{1, 30 * minute}, {2, 30 * minute}, {3, 30 * minute}}},
    };
    for (const auto& c : cases) {
        const Calendar calendar(c.zone, "en_US");
        const TimeReport result =
            report({observedAt(c.from, Signal::wake)}, c.from, c.from + c.length, {}, calendar);
        std::vector<std::int64_t> hours(24, 0);
        for (const auto& [index, ms] : c.hours) {
            hours[static_cast<std::size_t>(index)] = ms;
        }
        EXPECT_EQ(result.active, c.length) << c.zone;
        EXPECT_EQ(result.hours, hours) << c.zone;
        // The whole gap lies within one local day, so days has a single entry equal to the length.
        EXPECT_EQ(result.days, std::vector<std::int64_t>{c.length}) << c.zone;
    }
}

// A run counts, and adds what it saved, only if its quevRun observation lies in the span, decodes,
// and no undo naming the same run comes within the span. An undo at the run's own millisecond
// still cancels it. An undo after the span or one naming another run leaves it counted, and a
// quevTidy naming it is no undo. A run with no items counts but saves nothing.
TEST(TimeReport, SetupsRunInTheSpanAndNotUndoneCountWithWhatTheySaved) {
    RunPayload full{"R1", "made:x", {"app:a", "app:b", "page:https://x.example/"}, false};
    full.arranged = 1;
    full.hid = 2;
    full.muted = true;
    const RunPayload bare{"R2", "made:y", {}, true};
    RunPayload documents{"R3", "made:z", {"document:/tmp/a", "note:notes:Physics"}, true};
    documents.muted = false;
    // Negative hid and maximal arranged: the expected saved total stops at the int64 maximum
    // instead of wrapping, and the negative count takes nothing off.
    RunPayload absurd{"R4", "made:w", {"app:a"}, true};
    absurd.hid = -3;
    absurd.arranged = std::numeric_limits<std::int64_t>::max();

    const struct {
        const char* name;
        std::vector<SignalObservation> observations;
        std::int64_t saved;
        std::int64_t runs;
    } cases[] = {
        {"every part of a run", {ran(noon, full)}, 32'000, 1},
        {"undone in the span", {ran(noon, full), undone(noon + minute, "R1")}, 0, 0},
        {"undone after the span", {ran(noon, full), undone(noon + hour, "R1")}, 32'000, 1},
        {"an undo listed before its run",
         {undone(noon - 1, "R1"), ran(noon, full), undone(noon, "R1")},
         0,
         0},
        {"undoing another run", {ran(noon, full), undone(noon, "R2")}, 32'000, 1},
        {"tidying up is no undo",
         {ran(noon, full), observedAt(noon, Signal::quevTidy, R"({"run":"R1"})")},
         32'000,
         1},
        {"run before the span", {ran(noon - 1, full)}, 0, 0},
        {"a run without items still counts", {ran(noon, bare)}, 0, 1},
        {"documents and notes", {ran(noon, documents), ran(noon + 1, bare)}, 16'000, 2},
        {"a run that does not decode", {observedAt(noon, Signal::quevRun, R"({"run":"R9"})")}, 0, 0},
        {"absurd counts neither overflow nor subtract",
         {ran(noon, absurd)},
         std::numeric_limits<std::int64_t>::max(),
         1},
    };
    // Each case spans half an hour from noon.
    for (const auto& c : cases) {
        const TimeReport result = report(c.observations, noon, noon + 30 * minute);
        EXPECT_EQ(result.saved, c.saved) << c.name;
        EXPECT_EQ(result.runs, c.runs) << c.name;
    }
}

// Observations, spans and an event at the extremes of int64 make sums, differences and the walk
// over hours run where overflow is possible. At the bottom, the gaps from lowest to lowest + 5 and
// then to lowest + 10 give 10 ms. At the top, the 10 ms before the first observation count
// nothing, and two 5 ms gaps give 10.
TEST(TimeReport, StoredTimesAtTheEndsOfTheRangeNeitherOverflowNorLoop) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // An event covering the whole int64 range, so its overlap equals the active time.
    const std::vector<CalendarEvent> events{calendarEvent("Forever", lowest, highest)};
    const struct {
        std::vector<SignalObservation> observations;
        std::int64_t from, to, active;
    } cases[] = {
        {{observedAt(lowest, Signal::wake), observedAt(lowest + 5, Signal::wake)}, lowest, lowest + 10, 10},
        {{observedAt(highest - 10, Signal::wake), observedAt(highest - 5, Signal::wake)},
         highest - 20,
         highest,
         10},
    };
    for (const auto& c : cases) {
        const TimeReport result =
            report(c.observations, c.from, c.to, events, Calendar("Europe/Berlin", "en_US"));
        EXPECT_EQ(result.active, c.active) << c.from;
        EXPECT_EQ(sum(result.hours), c.active) << c.from;
        EXPECT_EQ(result.classes, (std::vector<Usage>{{"Forever", c.active}})) << c.from;
    }
}

// Pins the encoded JSON field names; the expected text lists the keys in alphabetical order.
TEST(TimeReport, EncodesWithTheFieldNames) {
    const TimeReport result = report({appActivated(noon, "a.app"), tabOnSite(noon, "x.example")}, noon,
                                     noon + minute, {calendarEvent("Lab", noon, noon + hour)});
    // One minute of activity from noon UTC lands in hour 12 as 60000 ms.
    std::string hours = "[0,0,0,0,0,0,0,0,0,0,0,0,60000,0,0,0,0,0,0,0,0,0,0,0]";
    // Durations are written as integer milliseconds, and each usage as an object with key and ms.
    EXPECT_EQ(json::encodeRecord(result),
              R"({"active":60000,"apps":[{"key":"a.app","ms":60000}],"classes":[{"key":"Lab","ms":60000}],)"
              R"("days":[60000],"hours":)" +
                  hours + R"(,"runs":0,"saved":0,"sites":[{"key":"x.example","ms":60000}]})");
}

} // namespace
} // namespace ostrel
