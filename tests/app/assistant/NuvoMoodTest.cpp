#include "app/assistant/NuvoMood.hpp"

#include "app/assistant/NuvoTalk.hpp"
#include "core/observations/EmptyPayload.hpp"
#include "core/observations/EventStartPayload.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/store/Store.hpp"
#include "platform/BrokenPipes.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/FakeCodex.hpp"
#include "support/ObserverWorld.hpp"
#include "support/Printers.hpp"
#include "support/SettleUntil.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"

#include <chrono>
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

// The engine's three hooks, from a real engine answering through the fake agent.
class NuvoMoodEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ignoreBrokenPipes(); }

    NuvoMoodEngineTest() {
        world.startWriterOnly();
        Codex::Setup setup;
        setup.environment = {{"HOME", home.path().string()}, {"TMPDIR", temporary.path().string()}, {"PATH", "/usr/bin:/bin"}};
        const double bound = test::testDeadlineSeconds(std::chrono::seconds(20));
        setup.limits = {bound, bound, bound, bound, bound, 0.5, 2};
        NuvoTalk::Services services{&world.store,   nullptr,  world.runtime, world.platform,
                                    world.settings, calendar, world.random};
        services.codex = setup;
        services.installedApps = [] { return std::vector<InstalledApps::App>{}; };
        talk = std::make_unique<NuvoTalk>(std::move(services));
        mood = std::make_unique<NuvoMood>(NuvoMood::Services{world.runtime, &world.writer(), talk.get()});
        told = mood->observe([this](PetState shown) { moods.push_back(shown); });
    }
    ~NuvoMoodEngineTest() override {
        mood.reset();
        talk.reset();
        world.settle();
    }

    bool settleUntil(const std::function<bool()>& condition) {
        return test::settleUntil(world.time, condition, std::chrono::seconds(30));
    }

    test::TempDir home;
    test::TempDir temporary;
    test::FakeCodex fake{home.path()};
    test::ObserverWorld world;
    const Calendar calendar{"UTC", "en_US"};
    std::unique_ptr<NuvoTalk> talk;
    std::unique_ptr<NuvoMood> mood;
    std::vector<PetState> moods;
    Subscription told;
};

TEST_F(NuvoMoodEngineTest, ThinkingWhileTheAgentWorksTalkingAfterAndWorkingThroughAHandOff) {
    talk->setEnabled(true);
    fake.loginStatus("Logged in using ChatGPT");
    talk->refreshCodex();
    ASSERT_TRUE(settleUntil([&] { return talk->codex() == Codex::Status::ready; }));
    mood->setListening(true);

    fake.play("held", R"({"reply": "Sure.", "actions": [], "handoff": null, "suggestions": []})");
    talk->send("plan my evening", std::nullopt);
    ASSERT_TRUE(settleUntil([&] { return fake.held(); }));
    EXPECT_EQ(mood->state(), PetState::thinking);
    fake.release();
    ASSERT_TRUE(settleUntil([&] { return !talk->thinking(); }));
    EXPECT_EQ(mood->state(), PetState::talking);
    world.time.advance(PetMind::talking);
    EXPECT_EQ(mood->state(), PetState::listening);

    // The agent is held while it works on the task; it then ends without saying what it did.
    fake.play("held");
    NuvoTalk::Line asked;
    asked.id = "line";
    asked.handoff = NuvoTalk::Line::Handoff{"tidy my desktop", "tidy up"};
    talk->startHandoff(asked);
    ASSERT_TRUE(settleUntil([&] { return fake.held(); }));
    EXPECT_TRUE(mood->mind().handingOff);
    fake.release();
    ASSERT_TRUE(settleUntil([&] { return !talk->running(); }));
    EXPECT_FALSE(mood->mind().handingOff);

    // A turn's end tells the engine's hooks one after the other (thinking or the hand-off over,
    // then answered): the observers hear the mood it ends in, never the open chat in between.
    EXPECT_EQ(moods, (std::vector<PetState>{PetState::listening, PetState::thinking, PetState::talking,
                                            PetState::listening, PetState::working, PetState::talking}));
}

} // namespace
} // namespace ostrel
