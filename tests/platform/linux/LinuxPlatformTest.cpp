// The whole Linux platform on buses that take the connection and never answer: it is made within a
// few seconds, the roles of those buses say why they are off, and it goes again cleanly.

#include "platform/linux/LinuxPlatform.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"
#include "support/FakeCompositor.hpp"
#include "support/PrivateBus.hpp"
#include "support/TempDir.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TEST(LinuxPlatform, OnBusesThatDoNotAnswerItStartsPromptlyWithTheirRolesOff) {
    test::TempDir folder;
    test::PrivateBus system;
    system.pause();
    test::PrivateBus session(test::PrivateBus::Answers::noReplies);
    // A Wayland session, so that the idle time would come from the session bus; no sound server.
    const std::map<std::string, std::string> variables = {
        {"DBUS_SYSTEM_BUS_ADDRESS", system.address()},
        {"DBUS_SESSION_BUS_ADDRESS", session.address()},
        {"WAYLAND_DISPLAY", "wayland-ostrel-test"},
        {"PULSE_SERVER", "unix:" + (folder / "no-sound").string()},
        {"XDG_DATA_HOME", (folder / "data").string()},
        {"XDG_DATA_DIRS", (folder / "shared").string()},
        {"XDG_CONFIG_HOME", (folder / "config").string()},
        {"XDG_CONFIG_DIRS", (folder / "config-dirs").string()},
        {"HOME", (folder / "home").string()},
    };
    const AppInfo::Environment environment = [&variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    Settings settings(Settings::inMemory);

    const SteadyClock::time_point started = SteadyClock::now();
    auto platform = std::make_unique<LinuxPlatform>(
        LinuxPlatform::Options{settings, XdgAutostart::userPaths(environment), environment, nullptr});
    platform->waitForFirstAnswers();
    // Two seconds to connect and about a second for the first answers, with a margin for a loaded
    // machine: never Qt's 25 s call time-out, nor for good.
    EXPECT_LT(SteadyClock::now() - started, 10s);

    std::map<std::string, Availability> roles;
    for (const auto& [role, availability] : platform->roles()) {
        roles[role] = availability;
    }
    const std::string systemSilent = "the system bus does not answer";
    const std::string sessionSilent = "the session bus does not answer";
    EXPECT_EQ(roles.at("session"), Availability::no(systemSilent + "; " + sessionSilent));
    for (const char* role : {"logins", "wifi", "location", "power"}) {
        EXPECT_EQ(roles.at(role), Availability::no(systemSilent)) << role;
    }
    EXPECT_EQ(roles.at("activity"), Availability::no(sessionSilent));
    // Apps and windows of a Wayland session come from our compositor helper on that bus.
    EXPECT_EQ(roles.at("workspace"), Availability::no(sessionSilent));
    EXPECT_EQ(roles.at("accessibility"), Availability::no(sessionSilent));
    EXPECT_EQ(roles.at("keychain"), Availability::no(sessionSilent));
    EXPECT_EQ(roles.at("appearance"), Availability::no(sessionSilent)) << "GNOME's settings belong to the session";
    EXPECT_EQ(roles.at("events"), Availability::no(sessionSilent)) << "so do its calendars";
    EXPECT_EQ(platform->platform().events.access(), CalendarAccess::denied);
    EXPECT_TRUE(roles.at("loginItems").available);
    // Wayland's screenshot portal asks the user at every shot: no screenshots for the assistant there.
    EXPECT_FALSE(roles.at("screenCapture").available);
    EXPECT_NE(roles.at("screenCapture").reason.find("asks the user at every shot"), std::string::npos)
        << roles.at("screenCapture").reason;
    EXPECT_EQ(platform->platform().screenCapture.availability(), roles.at("screenCapture"));

    platform.reset(); // with nothing stuck on the bus thread
}

AppInfo::Environment environmentOf(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

TEST(LinuxPlatform, AppsAndWindowsOfAWaylandSessionComeFromOurCompositorHelperAndX11KeepsItsOwn) {
    test::TempDir folder;
    test::PrivateBus system;
    test::PrivateBus session;
    test::FakeCompositor compositor(session.address());
    test::FakeCompositor::Window window;
    window.appID = "org.example.Notes";
    window.pid = 4190002;
    window.title = "Week 3";
    compositor.focus(compositor.open(window));
    std::map<std::string, std::string> variables = {
        {"DBUS_SYSTEM_BUS_ADDRESS", system.address()},
        {"DBUS_SESSION_BUS_ADDRESS", session.address()},
        {"PULSE_SERVER", "unix:" + (folder / "no-sound").string()},
        {"XDG_DATA_HOME", (folder / "data").string()},
        {"XDG_DATA_DIRS", (folder / "shared").string()},
        {"XDG_CONFIG_HOME", (folder / "config").string()},
        {"HOME", (folder / "home").string()},
    };
    struct Session {
        const char* name;
        std::map<std::string, std::string> more;
        bool throughHelper;
    };
    for (const Session& kind : {Session{"Wayland", {{"WAYLAND_DISPLAY", "wayland-ostrel-test"}}, true},
                                Session{"X11 without a display server", {{"DISPLAY", ":4321"}}, false}}) {
        std::map<std::string, std::string> all = variables;
        all.insert(kind.more.begin(), kind.more.end());
        const AppInfo::Environment environment = environmentOf(all);
        Settings settings(Settings::inMemory);
        auto platform = std::make_unique<LinuxPlatform>(
            LinuxPlatform::Options{settings, XdgAutostart::userPaths(environment), environment, nullptr});
        platform->waitForFirstAnswers();
        std::map<std::string, Availability> roles;
        for (const auto& [role, availability] : platform->roles()) {
            roles[role] = availability;
        }
        if (kind.throughHelper) {
            EXPECT_EQ(roles.at("workspace"), Availability::yes("fake compositor 1.0")) << kind.name;
            EXPECT_EQ(roles.at("accessibility"), Availability::yes("fake compositor 1.0")) << kind.name;
            const auto front = platform->platform().workspace.frontmost();
            ASSERT_TRUE(front) << kind.name;
            EXPECT_EQ(front->pid, window.pid);
            EXPECT_EQ(front->bundleID, "org.example.Notes");
        } else {
            EXPECT_FALSE(roles.at("workspace").available) << kind.name;
            EXPECT_EQ(roles.at("workspace").reason.find("compositor"), std::string::npos) << roles.at("workspace").reason;
            EXPECT_TRUE(platform->platform().workspace.runningApps().empty()) << kind.name;
        }
        platform.reset();
    }
}

// A Wayland session whose helper does not run: on GNOME turning window watching on puts it in
// place, so the reason says so; on a desktop no helper of ours serves (sway) nothing the student
// turns on helps, and the reason says what is true. Neither runs Mutter here, and the compositor
// named does not run: nothing reads the idle time, and the role says so.
TEST(LinuxPlatform, AWaylandDesktopWithoutOurHelperSaysWhatIsTrueOfWindowsAndIdleTime) {
    test::TempDir folder;
    test::PrivateBus system;
    test::PrivateBus session;
    struct Desktop {
        const char* name;
        std::string windows;
    };
    for (const Desktop& desktop : {Desktop{"sway", CompositorLink::noHelperHere}, Desktop{"GNOME", CompositorLink::absentHelper}}) {
        const AppInfo::Environment environment = environmentOf({
            {"DBUS_SYSTEM_BUS_ADDRESS", system.address()},
            {"DBUS_SESSION_BUS_ADDRESS", session.address()},
            {"WAYLAND_DISPLAY", (folder / "no-compositor").string()},
            {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", desktop.name},
            {"PULSE_SERVER", "unix:" + (folder / "no-sound").string()},
            {"XDG_DATA_HOME", (folder / "data").string()},
            {"XDG_CONFIG_HOME", (folder / "config").string()},
            {"HOME", (folder / "home").string()},
        });
        Settings settings(Settings::inMemory);
        auto platform = std::make_unique<LinuxPlatform>(
            LinuxPlatform::Options{settings, XdgAutostart::userPaths(environment), environment, nullptr});
        platform->waitForFirstAnswers();
        std::map<std::string, Availability> roles;
        for (const auto& [role, availability] : platform->roles()) {
            roles[role] = availability;
        }
        EXPECT_EQ(roles.at("workspace"), Availability::no(desktop.windows)) << desktop.name;
        EXPECT_EQ(roles.at("accessibility"), Availability::no(desktop.windows)) << desktop.name;
        EXPECT_FALSE(roles.at("activity").available) << desktop.name << ": " << roles.at("activity").via;
        EXPECT_NE(roles.at("activity").reason.find("tells no idle time"), std::string::npos) << roles.at("activity").reason;
        platform.reset();
    }
}

} // namespace
} // namespace ostrel
