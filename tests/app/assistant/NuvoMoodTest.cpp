#include "app/assistant/NuvoMood.hpp"

#include "core/observations/EmptyPayload.hpp"
#include "core/observations/EventStartPayload.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/store/Store.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/Printers.hpp"
#include "support/TempDir.hpp"

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// A mood the observers were told, at seconds after the test's start.
struct Told {
    double at;
    PetState mood;

    friend bool operator==(const Told&, const Told&) = default;
};

void PrintTo(const Told& told, std::ostream* out) {
    *out << "{+" << told.at << " s, " << toString(told.mood) << "}";
}

// A real writer on its own queue, flushed into virtual time after every round, and a mood whose
// observers write down what they were told and when.
class NuvoMoodTest : public ::testing::Test {
protected:
    NuvoMoodTest() {
        time.addFlusher([this] { writer.flush(); });
    }

    std::unique_ptr<NuvoMood> makeMood() {
        auto mood = std::make_unique<NuvoMood>(NuvoMood::Services{runtime, &writer, nullptr});
        told = mood->observe([this](PetState mood) { moods.push_back({time.clock().now() - start, mood}); });
        return mood;
    }

    // At `seconds` after the start, the signal is recorded as a source would and handed on.
    template <class Payload = EmptyPayload>
    void observe(double seconds, const Signal& signal, const Payload& payload = {}) {
        time.advanceTo(start + seconds);
        writer.record(signal, payload, time.clock().now());
        // The write finishes on the writer's queue; what its watcher posts then runs here.
        writer.flush();
        time.settle();
    }

    void classStarts(double seconds, bool locked) {
        observe(seconds, Signal::eventStart, EventStartPayload{"maths", 1, 0, 0, locked});
    }

    test::TempDir dir;
    Store store{dir / "quev.sqlite"};
    VirtualTime time;
    VirtualRuntime runtime{time};
    const Date start = time.clock().now();
    std::vector<Told> moods;
    Subscription told;
    // Last, so it drains before the store and the time it flushes into go.
    ObservationWriter writer{store};
};

TEST_F(NuvoMoodTest, ObservationsThroughTheWriterChangeTheMoodAtTheAnnouncedInstants) {
    const auto mood = makeMood();
    observe(10, Signal::lock);
    observe(20, Signal::wake); // still locked: nothing changes
    observe(30, Signal::unlock);
    EXPECT_EQ(mood->state(), PetState::wake);
    observe(400, Signal::quevRun);
    time.advance(3600);

    const std::vector<Told> expected{
        {10, PetState::sleep},   {30, PetState::wake},          {32.5, PetState::learning}, {330, PetState::idle},
        {400, PetState::working}, {403, PetState::celebrating}, {405.5, PetState::idle},
    };
    EXPECT_EQ(moods, expected);
    EXPECT_EQ(mood->state(), PetState::idle);
    EXPECT_EQ(time.pending(), 0U) << "nothing lies ahead, so no timer is left armed";
}

TEST_F(NuvoMoodTest, ARunStoredAFractionOfAMillisecondAheadStillShowsItsWork) {
    const auto mood = makeMood();
    // Stored in whole milliseconds, rounded: the run's instant is 0.4 ms after the clock's.
    observe(400.0006, Signal::quevRun);
    time.advance(10);

    ASSERT_EQ(moods.size(), 3U);
    EXPECT_EQ(moods[0].mood, PetState::working);
    EXPECT_NEAR(moods[0].at, 400.001, 1e-4);
    EXPECT_EQ(moods[1].mood, PetState::celebrating);
    EXPECT_EQ(moods[2].mood, PetState::idle);
}

TEST_F(NuvoMoodTest, AClassSetUpLearnsThenNudgesEveryTwentyMinutesUntilItsEnd) {
    const auto mood = makeMood();
    classStarts(5, true); // the student was not there: no learning mood
    EXPECT_TRUE(moods.empty());

    classStarts(100, false);
    mood->classSetUp(start + 100, start + 100 + 3000);
    time.advance(4000);

    const std::vector<Told> expected{
        {100, PetState::learning},    {400, PetState::idle},         {1300, PetState::motivating},
        {1305, PetState::idle},       {2500, PetState::motivating},  {2505, PetState::idle},
    };
    EXPECT_EQ(moods, expected);
    EXPECT_EQ(time.pending(), 0U);
}

TEST_F(NuvoMoodTest, FlagsChangeTheMoodAtOnceAndObserversHearOnlyChanges) {
    const auto mood = makeMood();
    mood->setListening(true);
    mood->refresh(); // the same mood again: nobody is told
    mood->setAsking(true); // the open chat outranks the banner's question
    time.advance(1);
    mood->setDragging(true);
    mood->setDragging(false);
    mood->setListening(false);
    mood->setAsking(false);

    const std::vector<Told> expected{
        {0, PetState::listening}, {1, PetState::dragged}, {1, PetState::listening},
        {1, PetState::asking},    {1, PetState::idle},
    };
    EXPECT_EQ(moods, expected);
}

TEST_F(NuvoMoodTest, NothingReachesADestroyedMood) {
    auto mood = makeMood();
    observe(10, Signal::quevStart); // wake now, with a timer armed for its end
    ASSERT_EQ(moods, (std::vector<Told>{{10, PetState::wake}}));
    ASSERT_GT(time.pending(), 0U);

    // An observation is on its way to the main executor when the mood goes.
    time.advanceTo(start + 11);
    writer.record(Signal::quevRun, EmptyPayload{}, time.clock().now());
    writer.flush();
    mood.reset();
    time.advance(600);
    EXPECT_EQ(moods, (std::vector<Told>{{10, PetState::wake}}));

    // The writer keeps the dead mood's watcher; a new mood still hears every observation.
    const auto next = makeMood();
    observe(700, Signal::quevRun);
    EXPECT_EQ(moods, (std::vector<Told>{{10, PetState::wake}, {700, PetState::working}}));
}

} // namespace
} // namespace ostrel
