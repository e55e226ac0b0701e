// The whole Linux platform on a session bus where Evolution Data Server runs: it serves the desktop's
// calendars as its event store, and says so.

#include "EdsWorld.hpp"
#include "platform/Settings.hpp"
#include "platform/linux/LinuxPlatform.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "support/TimetableFixture.hpp"
#include "support/WaitUntil.hpp"

#include <map>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(LinuxPlatformEds, ServesTheDesktopsCalendarsWhenEdsAnswers) {
    test::EdsWorld* world = test::EdsWorld::current();
    if (world == nullptr) {
        GTEST_SKIP() << "Evolution Data Server is not installed";
    }
    test::TempDir folder;
    // No system bus, display or sound server: only the session's calendars matter here.
    const std::map<std::string, std::string> variables = {
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder / "no-system-bus").string()},
        {"DBUS_SESSION_BUS_ADDRESS", world->bus().address()},
        {"PULSE_SERVER", "unix:" + (folder / "no-sound").string()},
        {"XDG_DATA_HOME", (folder / "data").string()},
        {"XDG_DATA_DIRS", (folder / "shared").string()},
        {"XDG_CONFIG_HOME", (folder / "config").string()},
        {"HOME", (folder / "home").string()},
    };
    const AppInfo::Environment environment = [&variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    Settings settings(Settings::inMemory);
    LinuxPlatform::Options options{settings, XdgAutostart::userPaths(environment), environment, nullptr};
    options.calendarZone = test::timetableZone;
    auto platform = std::make_unique<LinuxPlatform>(std::move(options));
    // The start's own second is too short for the registry of a loaded test machine.
    platform->waitForFirstAnswers(test::testDeadline(std::chrono::seconds(10)));

    std::map<std::string, Availability> roles;
    for (const auto& [role, availability] : platform->roles()) {
        roles[role] = availability;
    }
    EXPECT_EQ(roles.at("events"), Availability::yes("Evolution Data Server"));
    EventStore& events = platform->platform().events;
    ASSERT_EQ(events.access(), CalendarAccess::fullAccess);
    // Calendars still being opened when the store first answered are read once they are.
    EXPECT_TRUE(test::waitUntil([&] {
        return events.events(test::timetableFrom(), test::timetableTo()).size() == test::timetableOccurrences().size();
    }));
    // Once the application quits, its calendars read nothing, and say the read was not whole.
    platform->stopReadingCalendars();
    const EventStore::EventRead after = events.readEvents(test::timetableFrom(), test::timetableTo());
    EXPECT_TRUE(after.records.empty());
    EXPECT_FALSE(after.complete);
    platform.reset();
}

} // namespace
} // namespace ostrel
