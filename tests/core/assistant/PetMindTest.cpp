#include "core/assistant/PetMind.hpp"

#include "core/observations/EmptyPayload.hpp"
#include "core/observations/EventStartPayload.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/store/Store.hpp"
#include "support/Printers.hpp"
#include "support/TempDir.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {

namespace {

// Whole seconds, so every instant below is exact in milliseconds as well.
constexpr Date T = 1'700'000'000;

using Input = std::function<void(PetMind&)>;

// The mood at an instant and the change announced after it.
struct Look {
    Date at;
    PetState state;
    std::optional<Date> next;
};

// One input, then what the mind says at a few instants.
struct Beat {
    Input input;
    std::vector<Look> looks;
};

struct Case {
    const char* name;
    std::vector<Beat> beats;
};

std::string eventStart(bool locked) {
    return json::encodeRecord(EventStartPayload{"maths", 3, 1'700'000'000'000, 0, locked});
}

Input seen(const Signal& signal, Date at, std::string payload = "{}") {
    return [=](PetMind& mind) { mind.notice({std::llround(at * 1000), signal, payload}); };
}

Input answer(Date at) {
    return [=](PetMind& mind) { mind.answered(at); };
}

Input lesson(Date at, Date until) {
    return [=](PetMind& mind) { mind.classSetUp(at, until); };
}

Input set(bool PetMind::*flag, bool on = true) {
    return [=](PetMind& mind) { mind.*flag = on; };
}

const Input nothing = [](PetMind&) {};

constexpr std::int64_t first = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t last = std::numeric_limits<std::int64_t>::max();

void play(const std::vector<Case>& cases) {
    for (const Case& one : cases) {
        PetMind mind;
        for (std::size_t beat = 0; beat < one.beats.size(); ++beat) {
            one.beats[beat].input(mind);
            for (const Look& look : one.beats[beat].looks) {
                const auto where = [&] {
                    return std::string(one.name) + ", after input " + std::to_string(beat + 1) + ", at T + " +
                           std::to_string(look.at - T);
                };
                EXPECT_EQ(mind.state(look.at), look.state) << where();
                const std::optional<Date> next = mind.nextChange(look.at);
                EXPECT_EQ(next, look.next)
                    << where() << ", announced " << (next ? "T + " + std::to_string(*next - T) : "nothing");
            }
        }
    }
}

TEST(PetMind, ArrivalsSleepAndClassStarts) {
    play({
        // Nothing has happened: no window is open at any instant, however early, and nothing is
        // announced (an instant that never was is no distant past that durations are added to).
        {"fresh",
         {{nothing,
           {{T, PetState::idle, std::nullopt},
            {0, PetState::idle, std::nullopt},
            {-62'135'596'800, PetState::idle, std::nullopt}}}}},
        {"wake while locked",
         {{seen(Signal::lock, T), {{T, PetState::sleep, std::nullopt}}},
          {seen(Signal::wake, T + 10), {{T + 10, PetState::sleep, std::nullopt}}},
          {seen(Signal::unlock, T + 20),
           {{T + 20, PetState::wake, T + 22.5},
            {T + 22.5, PetState::learning, T + 320},
            {T + 320, PetState::idle, std::nullopt}}}}},
        {"wake without a lock is an arrival",
         {{seen(Signal::sleep, T), {{T, PetState::sleep, std::nullopt}}},
          {seen(Signal::wake, T + 8), {{T + 8, PetState::wake, T + 10.5}}}}},
        // The second arrival is the same visit and shows no wake mood, but stretches learning; one
        // a full minute after the first is a new visit.
        {"arrivals 30 s apart",
         {{seen(Signal::quevStart, T),
           {{T, PetState::wake, T + 2.5}, {T + 2.5, PetState::learning, T + 300}}},
          {seen(Signal::unlock, T + 30),
           {{T + 30, PetState::learning, T + 330},
            {T + 300, PetState::learning, T + 330},
            {T + 330, PetState::idle, std::nullopt}}},
          {seen(Signal::wake, T + 60),
           {{T + 60, PetState::wake, T + 62.5}, {T + 62.5, PetState::learning, T + 360}}}}},
        {"idle and back",
         {{seen(Signal::quevStart, T), {}},
          {seen(Signal::userIdle, T + 100), {{T + 100, PetState::sleep, T + 300}}},
          {seen(Signal::userActive, T + 200), {{T + 200, PetState::learning, T + 300}}}}},
        {"a class starts with the user there",
         {{seen(Signal::eventStart, T, eventStart(false)),
           {{T, PetState::learning, T + 300}, {T + 300, PetState::idle, std::nullopt}}}}},
        {"a class starts while locked",
         {{seen(Signal::eventStart, T, eventStart(true)), {{T, PetState::idle, std::nullopt}}}}},
        {"a class start that does not read",
         {{seen(Signal::eventStart, T, "{\"event\": \"maths\"}"), {{T, PetState::idle, std::nullopt}}},
          {seen(Signal::eventStart, T, "not json"), {{T, PetState::idle, std::nullopt}}}}},
        // An observation that reaches the mind late never shortens the learning mood.
        {"a late class start",
         {{seen(Signal::unlock, T + 100), {}},
          {seen(Signal::eventStart, T + 50, eventStart(false)), {{T + 110, PetState::learning, T + 400}}}}},
    });
}

TEST(PetMind, SetupsRepliesAndFlagsInRank) {
    play({
        {"run, then working, celebrating and the next change",
         {{seen(Signal::quevRun, T),
           {{T - 1, PetState::idle, T + 3},
            {T, PetState::working, T + 3},
            {T + 2.999, PetState::working, T + 3},
            {T + 3, PetState::celebrating, T + 5.5},
            {T + 5.499, PetState::celebrating, T + 5.5},
            {T + 5.5, PetState::idle, std::nullopt}}}}},
        {"oops over working",
         {{seen(Signal::quevRun, T), {}},
          {seen(Signal::quevUndo, T + 1),
           {{T + 1, PetState::oops, T + 3},
            {T + 3, PetState::oops, T + 3.5},
            {T + 3.5, PetState::celebrating, T + 5.5},
            {T + 5.5, PetState::idle, std::nullopt}}}}},
        {"a tidy-up",
         {{seen(Signal::quevTidy, T),
           {{T, PetState::organizing, T + 3.5}, {T + 3.5, PetState::idle, std::nullopt}}}}},
        {"thinking, then the reply",
         {{set(&PetMind::thinking), {{T, PetState::thinking, std::nullopt}}},
          {answer(T + 10), {{T + 10, PetState::talking, T + 14}, {T + 14, PetState::idle, std::nullopt}}},
          {set(&PetMind::thinking), {{T + 11, PetState::thinking, T + 14}}}}},
        // A question outranks the wake, sleep and learning moods, not a setup or the open chat.
        {"asking",
         {{seen(Signal::quevStart, T), {}},
          {set(&PetMind::asking), {{T, PetState::asking, T + 2.5}, {T + 10, PetState::asking, T + 300}}},
          {seen(Signal::lock, T + 20), {{T + 20, PetState::asking, T + 300}}},
          {seen(Signal::quevRun, T + 30), {{T + 30, PetState::working, T + 33}}},
          {set(&PetMind::listening), {{T + 40, PetState::listening, T + 300}}},
          {set(&PetMind::asking, false), {{T + 40, PetState::listening, T + 300}}},
          {set(&PetMind::listening, false), {{T + 40, PetState::sleep, T + 300}}}}},
        {"a hand-off, then a drag",
         {{seen(Signal::quevUndo, T), {}},
          {set(&PetMind::handingOff), {{T, PetState::working, T + 2.5}}},
          {set(&PetMind::dragging), {{T, PetState::dragged, T + 2.5}}}}},
        // The mend: the ends of the stored millisecond range are instants like any other.
        {"the first and the last millisecond",
         {{[](PetMind& mind) {
               mind.notice({first, Signal::quevRun, "{}"});
           },
           {{first / 1000.0, PetState::working, first / 1000.0 + 3}}},
          {[](PetMind& mind) {
               mind.notice({last, Signal::quevUndo, "{}"});
           },
           {{last / 1000.0, PetState::oops, last / 1000.0 + 2.5}}}}},
    });
}

TEST(PetMind, LessonNudgesEvery1200Seconds) {
    play({
        {"a lesson of an hour",
         {{lesson(T, T + 3600),
           {{T, PetState::idle, T + 5},
            {T + 10, PetState::idle, T + 1200},
            {T + 1199, PetState::idle, T + 1200},
            {T + 1200, PetState::motivating, T + 1205},
            {T + 1204.999, PetState::motivating, T + 1205},
            {T + 1205, PetState::idle, T + 2400},
            {T + 2400, PetState::motivating, T + 2405},
            {T + 3599, PetState::idle, T + 3600},
            {T + 3600, PetState::idle, std::nullopt}}},
          // An end not after the start keeps the lesson there is.
          {lesson(T + 100, T + 100), {{T + 1200, PetState::motivating, T + 1205}}},
          {lesson(T + 100, T + 50), {{T + 1200, PetState::motivating, T + 1205}}},
          // A higher mood hides the nudge, which comes back when it is over.
          {seen(Signal::quevRun, T + 1199), {{T + 1200, PetState::working, T + 1202}}},
          {lesson(T + 600, T + 5000),
           {{T + 1210, PetState::idle, T + 1800}, {T + 1800, PetState::motivating, T + 1805}}}}},
        {"a lesson set up ahead of its start",
         {{lesson(T + 100, T + 2000),
           {{T, PetState::idle, T + 105},
            {T + 105, PetState::idle, T + 1300},
            {T + 1300, PetState::motivating, T + 1305}}}}},
    });
}

// The window shows state(t) and sets its one timer for nextChange(t). Followed that way it sees every
// change at the instant announced, and no mood outlasts its window, also where adding seconds to an
// instant rounds: just before 2^31 s (19 January 2038) seconds since 1970 lose a bit of precision,
// and a slot worked out by dividing the time into the lesson lands in the wrong slot there.
TEST(PetMind, FollowingNextChangeSeesEveryChangeOnTime) {
    const auto walk = [](const PetMind& mind, Date from) {
        std::vector<std::string> seen;
        for (std::optional<Date> t = from; t && seen.size() < 20; t = mind.nextChange(*t)) {
            seen.push_back(std::to_string(std::llround((*t - from) * 1000)) + " " +
                           std::string(toString(mind.state(*t))));
        }
        return seen;
    };
    for (const std::int64_t start : {1'700'000'000'000LL, 1'700'000'000'123LL, 1'234'567'890'001LL,
                                     2'147'483'257'436LL, 2'147'481'304'754LL, 2'147'483'647'999LL}) {
        const Date at = static_cast<Date>(start) / 1000;
        PetMind taught;
        taught.classSetUp(at, at + 3000);
        EXPECT_EQ(walk(taught, at),
                  (std::vector<std::string>{"0 idle", "5000 idle", "1200000 motivating", "1205000 idle",
                                            "2400000 motivating", "2405000 idle", "3000000 idle"}))
            << "a lesson from " << start;

        PetMind undone;
        undone.notice({start, Signal::quevRun, "{}"});
        undone.notice({start + 1000, Signal::quevUndo, "{}"});
        EXPECT_EQ(walk(undone, static_cast<Date>(start + 1000) / 1000),
                  (std::vector<std::string>{"0 oops", "2000 oops", "2500 celebrating", "4500 idle"}))
            << "a run from " << start;
    }
}

TEST(PetMind, OtherSignalsChangeNothing) {
    for (const Signal& signal :
         {Signal::appLaunch, Signal::windowFocus, Signal::quevAnswer, Signal::browserTab,
          Signal("screen.unlock "), Signal("Quev.run"), Signal("")}) {
        PetMind mind;
        mind.notice({1'700'000'000'000, signal, "{}"});
        EXPECT_EQ(mind, PetMind()) << '"' << signal.rawValue << '"';
    }
}

// The mind takes the observations the writer hands its watchers as they come: stamped in
// milliseconds, the class start's payload encoded by the writer.
TEST(PetMind, ReadsWhatTheObservationWriterHandsItsWatchers) {
    test::TempDir folder;
    Store store(folder / "quev.sqlite");
    std::mutex lock;
    std::vector<SignalObservation> handed;
    {
        ObservationWriter writer(store);
        writer.watch([&](const SignalObservation& observation) {
            const std::lock_guard guard(lock);
            handed.push_back(observation);
        });
        writer.record(Signal::eventStart, EventStartPayload{"maths", 1, 1'700'000'000'000, 0, false}, T);
        writer.record(Signal::lock, EmptyPayload{}, T + 50);
        writer.record(Signal::eventStart, EventStartPayload{"physics", 1, 1'700'000'400'000, 600, true},
                      T + 400);
        writer.record(Signal::unlock, EmptyPayload{}, T + 1000.25);
        writer.flush();
    }
    ASSERT_EQ(handed.size(), 4u);

    PetMind mind;
    mind.notice(handed[0]);
    EXPECT_EQ(mind.state(T + 10), PetState::learning);
    EXPECT_EQ(mind.nextChange(T + 10), T + 300);
    mind.notice(handed[1]);
    mind.notice(handed[2]);
    EXPECT_EQ(mind.state(T + 400), PetState::sleep);
    EXPECT_EQ(mind.nextChange(T + 400), std::nullopt) << "the locked class start taught nothing";
    mind.notice(handed[3]);
    EXPECT_EQ(mind.state(T + 1000.25), PetState::wake);
    EXPECT_EQ(mind.nextChange(T + 1000.25), T + 1002.75);
}

} // namespace
} // namespace ostrel
