/*
 * Tests TriggerDetector::triggers, which turns timestamped signal observations into wake, unlock,
 * login and eventStart triggers and returns only those at or after from and before to. Each case
 * is run by expectTriggers twice, once as given and once sorted by descending timestamp. Arrivals
 * (wake, unlock, login) merge into the last kept arrival when they come less than a minute after
 * it, whatever their kind. A start counts as a login only if the recorded login lies within three
 * minutes before it. An event start counts only if the user is present, it is observed at most
 * five minutes late and no kept arrival covers it. Observations before from still anchor merging
 * and covering.
 */
#include "core/episodes/TriggerDetector.hpp"

#include "core/observations/EmptyPayload.hpp"
#include "core/observations/EventStartPayload.hpp"
#include "core/observations/OstrelStartPayload.hpp"
#include "support/Milliseconds.hpp"
#include "support/Printers.hpp"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Kind = Trigger::Kind;
using Observations = std::vector<SignalObservation>;
using Triggers = std::vector<Trigger>;

using test::int64Max;
using test::int64Min;
using test::minute;

SignalObservation wakeAt(std::int64_t ts) {
    return {ts, Signal::wake, "{}"};
}
SignalObservation unlock(std::int64_t ts) {
    return {ts, Signal::unlock, "{}"};
}
// The login time goes into the start payload; std::nullopt writes a payload with no known login.
SignalObservation start(std::int64_t ts, std::optional<std::int64_t> login) {
    return {ts, Signal::quevStart, json::encodeRecord(OstrelStartPayload(100, "1.0", login))};
}
// The defaults describe a user who is present, with no idle time and the screen unlocked.
SignalObservation eventStart(std::int64_t ts, std::int64_t start, std::int64_t idle = 0, bool locked = false,
                             std::string key = "maths") {
    return {ts, Signal::eventStart,
            json::encodeRecord(EventStartPayload{std::move(key), 1, start, idle, locked})};
}

// from and to default to the whole int64 range, so the filter is off unless a case sets them.
// Because to is exclusive, a timestamp of exactly int64Max could never be returned.
struct Case {
    const char* name;
    Observations observations;
    Triggers expected;
    std::int64_t from = int64Min;
    std::int64_t to = int64Max;
};

void expectTriggers(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(TriggerDetector::triggers(c.observations, c.from, c.to), c.expected) << c.name;
        // The order the observations come in does not matter beyond equal timestamps.
        Observations reversed = c.observations;
        // A stable sort with a greater-than comparison reverses the timestamps but keeps
        // observations with equal timestamps in their given order.
        std::stable_sort(reversed.begin(), reversed.end(),
                         [](const SignalObservation& a, const SignalObservation& b) { return a.ts > b.ts; });
        EXPECT_EQ(TriggerDetector::triggers(reversed, c.from, c.to), c.expected) << c.name << " (reversed)";
    }
}

// The window is measured from the last kept arrival, not from the last one seen. In the "dropped
// unlock" case the unlock at 50,000 merges into the wake at 0, and the unlock at 70,000 is 70 s
// after that wake, so it is kept. The int64 case uses int64Max - 1 because to is exclusive.
TEST(TriggerDetector, ArrivalsMergeWithinAMinuteOfTheLastKeptOne) {
    expectTriggers({
        {"nothing", {}, {}},
        {"other signals only",
         {{0, Signal::lock, "{}"}, {5, Signal::appLaunch, "{}"}, {9, Signal::sleep, "{}"}},
         {}},
        {"unlock 59,999 ms after a wake", {wakeAt(0), unlock(59'999)}, {{0, Kind::wake}}},
        {"unlock a minute after a wake",
         {wakeAt(0), unlock(minute)},
         {{0, Kind::wake}, {minute, Kind::unlock}}},
        {"a dropped unlock does not restart the window",
         {wakeAt(0), unlock(50'000), unlock(70'000)},
         {{0, Kind::wake}, {70'000, Kind::unlock}}},
        {"merging ignores kinds", {unlock(0), start(30'000, 0), wakeAt(40'000)}, {{0, Kind::unlock}}},
        {"arrivals far apart",
         {wakeAt(0), wakeAt(10 * minute), unlock(20 * minute)},
         {{0, Kind::wake}, {10 * minute, Kind::wake}, {20 * minute, Kind::unlock}}},
        {"timestamps at both ends of int64",
         {wakeAt(int64Min), unlock(int64Max - 1)},
         {{int64Min, Kind::wake}, {int64Max - 1, Kind::unlock}}},
    });
}

// The login must satisfy ts - 180,000 <= login <= ts. Payloads that fail to decode are ignored.
// The far-past and far-future logins check that the difference is not allowed to wrap around into
// the window.
TEST(TriggerDetector, AStartIsALoginOnlyWithinThreeMinutesAfterTheLogin) {
    const std::int64_t ts = 10'000'000;
    expectTriggers({
        {"login three minutes before", {start(ts, ts - 180'000)}, {{ts, Kind::login}}},
        {"login at the start", {start(ts, ts)}, {{ts, Kind::login}}},
        {"login a millisecond too early", {start(ts, ts - 180'001)}, {}},
        {"login after the start", {start(ts, ts + 1)}, {}},
        {"login unknown", {start(ts, std::nullopt)}, {}},
        {"payload not JSON", {{ts, Signal::quevStart, "{uptime"}}, {}},
        {"payload without a version", {{ts, Signal::quevStart, R"({"uptime":1,"login":10000000})"}}, {}},
        {"login at the far past", {start(ts, int64Min)}, {}},
        {"login at the far future", {start(-ts, int64Max)}, {}},
        {"a wake merges with a login", {start(ts, ts - 1000), wakeAt(ts + 59'999)}, {{ts, Kind::login}}},
    });
}

// An idle value of 300 is accepted and 301 is refused. A locked screen, an observation more than
// 300,000 ms after the scheduled start, or a payload missing a field drops the start. Observing a
// start early is fine. Event starts merge with one another within a minute, but a refused one
// anchors nothing.
TEST(TriggerDetector, EventStartsCountOnlyWhileTheUserIsThereAndOnTime) {
    const std::int64_t s = 100 * minute; // the event's scheduled start
    expectTriggers({
        {"idle exactly the limit", {eventStart(s, s, 300)}, {{s, Kind::eventStart}}},
        {"idle past the limit", {eventStart(s, s, 301)}, {}},
        {"screen locked", {eventStart(s, s, 0, true)}, {}},
        {"observed exactly five minutes late",
         {eventStart(s + 300'000, s)},
         {{s + 300'000, Kind::eventStart}}},
        {"observed too late", {eventStart(s + 300'001, s)}, {}},
        {"observed before the start", {eventStart(s - 5 * minute, s)}, {{s - 5 * minute, Kind::eventStart}}},
        {"payload missing a key",
         {{s, Signal::eventStart, R"({"event":"e","start":1,"idle":0,"locked":false})"}},
         {}},
        {"start at the far past", {eventStart(s, int64Min)}, {}},
        {"two events half a minute apart",
         {eventStart(s, s, 0, false, "maths"), eventStart(s + 30'000, s + 30'000, 0, false, "art")},
         {{s, Kind::eventStart}}},
        {"a skipped event start does not hold back the next",
         {eventStart(s, s, 900), eventStart(s + 30'000, s + 30'000)},
         {{s + 30'000, Kind::eventStart}}},
        {"two events a minute apart",
         {eventStart(s, s), eventStart(s + minute, s + minute)},
         {{s, Kind::eventStart}, {s + minute, Kind::eventStart}}},
    });
}

// An arrival covers an event when it lies between 900,000 ms before the scheduled start and the
// moment the start is observed, both ends included. In the "merged-away" case the wake at 0 is
// 930,000 ms before the start, so it does not cover the event, and the unlock that would have
// covered it was merged away. When nothing covers the event, event starts do not merge with
// arrivals.
TEST(TriggerDetector, AnArrivalShortlyBeforeAnEventCoversIt) {
    const std::int64_t s = 100 * minute;
    expectTriggers({
        {"arrival fifteen minutes before",
         {wakeAt(s - 900'000), eventStart(s, s)},
         {{s - 900'000, Kind::wake}}},
        {"arrival a millisecond earlier",
         {wakeAt(s - 900'001), eventStart(s, s)},
         {{s - 900'001, Kind::wake}, {s, Kind::eventStart}}},
        {"arrival after the start, at the observation",
         {eventStart(s + 10'000, s), unlock(s + 10'000)},
         {{s + 10'000, Kind::unlock}}},
        {"arrival a millisecond after the observation",
         {eventStart(s, s), unlock(s + 1)},
         {{s, Kind::eventStart}, {s + 1, Kind::unlock}}},
        {"a merged-away arrival covers nothing",
         {wakeAt(0), unlock(30'000), eventStart(31'000, 30'000 + 900'000)},
         {{0, Kind::wake}, {31'000, Kind::eventStart}}},
        {"same moment, event far ahead: both, the arrival first",
         {eventStart(s, s + 900'001), wakeAt(s)},
         {{s, Kind::wake}, {s, Kind::eventStart}}},
        {"event start a minute after an uncovering arrival is not merged with it",
         {wakeAt(s), eventStart(s + 30'000, s + 30 * minute)},
         {{s, Kind::wake}, {s + 30'000, Kind::eventStart}}},
        {"far-future start is not covered",
         {wakeAt(-5), eventStart(0, int64Max)},
         {{-5, Kind::wake}, {0, Kind::eventStart}}},
    });
}

// Triggers before from are not returned, yet they still absorb or cover later observations inside
// the range. When from equals to, the range is empty.
TEST(TriggerDetector, OnlyTriggersInTheRangeAreGivenButEarlierOnesStillMergeAndCover) {
    const std::int64_t from = 1'000'000;
    const std::int64_t to = 2'000'000;
    expectTriggers({
        {"wake at from", {wakeAt(from)}, {{from, Kind::wake}}, from, to},
        {"wake at to", {wakeAt(to)}, {}, from, to},
        {"wake just before to", {wakeAt(to - 1)}, {{to - 1, Kind::wake}}, from, to},
        {"unlock merged into a wake before from",
         {wakeAt(from - 30'000), unlock(from + 10'000)},
         {},
         from,
         to},
        {"event covered by an arrival before from",
         {wakeAt(from - 60'000), eventStart(from + 5000, from + 5000)},
         {},
         from,
         to},
        {"event merged into one before from",
         {eventStart(from - 20'000, from - 20'000), eventStart(from + 20'000, from)},
         {},
         from,
         to},
        {"empty range", {wakeAt(from)}, {}, from, from},
    });
}

} // namespace
} // namespace ostrel
