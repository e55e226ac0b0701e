// The calendar source over the desktop's calendars: the timetable in Evolution Data Server is
// stored as the source converts it and each class start is recorded, in virtual time on a
// simulated machine whose event store is the real one on the private bus.

#include "EdsWorld.hpp"
#include "app/signals/CalendarSignal.hpp"
#include "core/observations/EventStartPayload.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/store/Store.hpp"
#include "platform/HttpClient.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/linux/EdsEventStore.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/PrivateBus.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "support/TimetableFixture.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::utc;

std::int64_t ms(const std::string& when) { return test::utcMs(when); }

class CalendarSourceEdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::EdsWorld::current() == nullptr) {
            GTEST_SKIP() << "Evolution Data Server is not installed";
        }
        ASSERT_TRUE(events.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs)));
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

} // namespace
} // namespace ostrel
