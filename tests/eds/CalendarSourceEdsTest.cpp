// The calendar source over the desktop's calendars: the timetable in Evolution Data Server is
// stored as the source converts it and each class start is recorded, in virtual time on a
// simulated machine whose event store is the real one on the private bus; and when the source
// registry comes only after the store was made, quits and comes back, the source reads the
// calendars as it comes, without being started again.

#include "EdsWorld.hpp"
#include "app/signals/CalendarSignal.hpp"
#include "core/observations/EventStartPayload.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/store/Store.hpp"
#include "platform/HttpClient.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/linux/eds/EdsEventStore.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/PrivateBus.hpp"
#include "support/TempDir.hpp"
#include "support/SettleUntil.hpp"
#include "support/TestDeadline.hpp"
#include "support/TimetableFixture.hpp"
#include "support/WaitUntil.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::utc;

std::int64_t ms(const std::string& when) { return test::utcMs(when); }

// The source registry stopped, when asked, for the life of a test, before anything is made.
class RegistryAway {
public:
    explicit RegistryAway(bool away) : world_(away ? test::EdsWorld::current() : nullptr) {
        if (world_ != nullptr) {
            world_->stopRegistry();
        }
    }
    ~RegistryAway() {
        if (world_ != nullptr && !running_) {
            world_->startRegistry(); // the next test finds it as the world made it
        }
    }
    void start() {
        world_->startRegistry();
        running_ = true;
    }
    void stop() {
        world_->stopRegistry();
        running_ = false;
    }

private:
    test::EdsWorld* world_;
    bool running_ = false;
};

// registryLate: the store is made while the source registry is away.
template <bool registryLate>
class CalendarSourceEdsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::EdsWorld::current() == nullptr) {
            GTEST_SKIP() << "Evolution Data Server is not installed";
        }
        ASSERT_TRUE(events.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs)));
        if (!registryLate) {
            ASSERT_TRUE(test::EdsWorld::current()->waitUntilOpen(events));
        }
        time.addFlusher([this] { writer.flush(); });
        settings.set(settingsKeys::calendarSource, "apple");
        GoogleCalendar::Configuration google;
        google.endpoints = GoogleEndpoints::local("http://127.0.0.1:9"); // a closed port: nothing leaves
        google.clientID = "client-1";
        signal = std::make_unique<CalendarSignal>(store, writer, runtime, platform, machine.keychain(), settings, http,
                                                  random, google, [this] { ++batches; });
    }

    void TearDown() override { signal.reset(); }

    void settle() {
        time.settle();
        writer.flush();
        time.settle();
    }

    // The stored occurrences of [from, to) as "key start occurrence".
    std::vector<std::string> stored(const std::string& from, const std::string& to) {
        std::vector<std::string> found;
        for (const CalendarEvent& event : store.calendarEvents(ms(from), ms(to))) {
            found.push_back(event.key + " " + std::to_string(event.start) + " " + std::to_string(event.occurrence));
        }
        return found;
    }

    std::vector<std::string> recordedStarts() {
        settle();
        std::vector<std::string> found;
        for (const SignalObservation& row : store.observations(std::numeric_limits<std::int64_t>::min(),
                                                               std::numeric_limits<std::int64_t>::max(),
                                                               std::set<Signal>{Signal::eventStart})) {
            const auto payload = EventStartPayload::fromJSON(json::parse(row.payload));
            found.push_back(payload.event + " " + std::to_string(payload.start) + " at " + std::to_string(row.ts));
        }
        return found;
    }

    static std::string entry(const std::string& key, const std::string& start, const std::string& occurrence) {
        return key + " " + std::to_string(ms(start)) + " " + std::to_string(ms(occurrence));
    }

    RegistryAway registry{registryLate && test::EdsWorld::current() != nullptr};
    test::TempDir dir;
    VirtualTime time{utc("2026-10-12T06:00:00Z")};
    VirtualRuntime runtime{time};
    SimulatedMachine machine{MachineState::withOwnApp(), &time};
    EdsEventStore events{test::timetableZone};
    Platform simulated{machine.platform()};
    Platform platform{simulated.workspace, simulated.session,  simulated.activity, simulated.accessibility,
                      simulated.logins,    simulated.wifi,     simulated.location, simulated.audio,
                      simulated.displays,  simulated.power,    simulated.scripting, events,
                      simulated.keychain,  simulated.appearance, simulated.screenCapture};
    Store store{dir / "quev.sqlite"};
    ObservationWriter writer{store};
    Settings settings{Settings::inMemory};
    HttpClient http;
    SecureRandom random{7};
    int batches = 0;
    std::unique_ptr<CalendarSignal> signal;
};

using CalendarSourceEdsTest = CalendarSourceEdsFixture<false>;
using CalendarSourceLateEdsTest = CalendarSourceEdsFixture<true>;

TEST_F(CalendarSourceEdsTest, StoresTheTimetableAndRecordsEachClassStart) {
    signal->start();
    settle();
    std::vector<std::string> expected;
    for (const auto& [key, start, occurrence] : test::timetableConverted()) {
        expected.push_back(entry(key, start, occurrence));
    }
    EXPECT_EQ(stored("2026-10-12T06:00:00Z", "2026-11-09T06:00:00Z"), expected);

    time.advanceTo(utc("2026-10-12T08:14:59Z"));
    EXPECT_TRUE(recordedStarts().empty());
    time.advanceTo(utc("2026-10-16T13:00:00Z"));
    EXPECT_EQ(recordedStarts(),
              (std::vector<std::string>{
                  "linear-algebra@uni.example " + std::to_string(ms("2026-10-12T08:15:00Z")) + " at " +
                      std::to_string(ms("2026-10-12T08:15:00Z")),
                  "mars-lab@uni.example " + std::to_string(ms("2026-10-16T12:00:00Z")) + " at " +
                      std::to_string(ms("2026-10-16T12:00:00Z")),
              }));
    EXPECT_EQ(batches, 2);
}

// A read that leaves calendars out (the factory stopped answering) is no empty calendar: the
// daily sync keeps every stored class, and the next full read finds them as before.
TEST_F(CalendarSourceEdsTest, CalendarsLeftOutOfAReadKeepWhatWasStored) {
    signal->start();
    settle();
    std::vector<std::string> expected;
    for (const auto& [key, start, occurrence] : test::timetableConverted()) {
        expected.push_back(entry(key, start, occurrence));
    }
    ASSERT_EQ(stored("2026-10-12T06:00:00Z", "2026-11-09T06:00:00Z"), expected);
    {
        const test::EdsWorld::Paused paused(*test::EdsWorld::current(), test::EdsWorld::Service::factory);
        time.advance(CalendarSignal::resyncInterval);
        settle();
    }
    EXPECT_EQ(stored("2026-10-12T06:00:00Z", "2026-11-09T06:00:00Z"), expected);
}

TEST_F(CalendarSourceLateEdsTest, ReadsTheCalendarsWhenTheRegistryComesAndSaysWhyNotWhileItIsAway) {
    int notices = 0;
    const Subscription counting = events.subscribe(runtime.main(), [&notices] { ++notices; });
    EXPECT_FALSE(events.availability().available);
    EXPECT_NE(events.availability().reason.find("not on the session bus"), std::string::npos)
        << events.availability().reason;
    signal->start();
    settle();
    EXPECT_TRUE(stored("2026-10-12T06:00:00Z", "2026-11-09T06:00:00Z").empty());

    std::vector<std::string> expected;
    for (const auto& [key, start, occurrence] : test::timetableConverted()) {
        expected.push_back(entry(key, start, occurrence));
    }
    // Its change notice starts the source, which reads at once: no start, no change delay.
    registry.start();
    ASSERT_TRUE(test::settleUntil(time, [&] { return !stored("2026-10-12T06:00:00Z", "2026-11-09T06:00:00Z").empty(); },
                                  std::chrono::seconds(30)));
    EXPECT_EQ(events.availability(), Availability::yes("Evolution Data Server"));
    EXPECT_EQ(stored("2026-10-12T06:00:00Z", "2026-11-09T06:00:00Z"), expected);

    // Gone: not available, with why; what was stored stays.
    registry.stop();
    ASSERT_TRUE(test::waitUntil([&] { return !events.availability().available; }, std::chrono::seconds(10)));
    EXPECT_EQ(events.availability().reason, "Evolution Data Server's source registry left the session bus");
    EXPECT_EQ(events.access(), CalendarAccess::denied);
    EXPECT_TRUE(events.events(test::timetableFrom(), test::timetableTo()).empty());
    time.advance(CalendarSignal::changeDelay);
    settle();
    EXPECT_EQ(stored("2026-10-12T06:00:00Z", "2026-11-09T06:00:00Z"), expected);

    // Back: the same calendars again, with no restart of anything.
    registry.start();
    ASSERT_TRUE(test::waitUntil([&] { return events.availability().available; }, std::chrono::seconds(30)));
    EXPECT_EQ(events.access(), CalendarAccess::fullAccess);
    // The registry answers before its calendars are open again: until they are, a read leaves them
    // out and says so ("still being opened"), as on any desktop whose calendars come slowly.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return events.events(test::timetableFrom(), test::timetableTo()).size() ==
                   test::timetableOccurrences().size();
        },
        std::chrono::seconds(30)));
    // Its notice comes a moment after, and the source syncs a change delay later.
    const int before = notices;
    ASSERT_TRUE(test::settleUntil(time, [&] { return notices > before; }, std::chrono::seconds(10)));
    time.advance(CalendarSignal::changeDelay);

    // And the class starts are recorded as on a desktop where it never left.
    time.advanceTo(utc("2026-10-12T08:15:00Z"));
    EXPECT_EQ(recordedStarts(), (std::vector<std::string>{"linear-algebra@uni.example " +
                                                          std::to_string(ms("2026-10-12T08:15:00Z")) + " at " +
                                                          std::to_string(ms("2026-10-12T08:15:00Z"))}));
}

} // namespace
} // namespace ostrel
