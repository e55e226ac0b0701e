// Other apps as the developer tool shows and moves them: on a managed display of the test's own
// with two monitors (passed to the tool alone, never put into this process's environment), and
// with none.

#include "core/foundation/Json.hpp"
#include "support/FakeCompositor.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/PrivateBus.hpp"
#include "platform/linux/dbus/QtCore.hpp"
#include "support/RunProgram.hpp"
#include "support/StartedProgram.hpp"
#include "support/TestWindowProgram.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <csignal>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

test::ProgramResult desktop(const test::ManagedDisplay& display, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"DISPLAY=" + display.name(), OSTREL_DEV_PATH, "desktop"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test::runProgram("/usr/bin/env", command);
}

// `desktop place` succeeded with one line whose target is that frame and where the window ended.
void expectPlaced(const test::ProgramResult& placed, const char* target) {
    ASSERT_EQ(placed.status, 0) << placed.err << placed.out;
    const auto lines = test::jsonLines(placed.out);
    ASSERT_EQ(lines.size(), 1U) << placed.out;
    EXPECT_EQ(lines[0]["target"], json::parse(target));
    EXPECT_EQ(lines[0]["after"], lines[0]["target"]);
}

TEST(DesktopCommand, ListsTheAppAndItsWindowsAndPlacesItsFrontWindow) {
    test::ManagedDisplay display(test::ManagedDisplay::Options::sideBySide(2560, 1024));
    test::TestWindowProgram notes(display.name(), "Notes");
    notes.open("main", test::TestWindowProgram::Window().titled("Lecture 4").at(400, 300, 1500, 200));
    const std::string pid = std::to_string(notes.pid());

    const auto apps = desktop(display, {"apps"});
    ASSERT_EQ(apps.status, 0) << apps.err;
    const auto appLines = test::jsonLines(apps.out);
    ASSERT_EQ(appLines.size(), 1U) << apps.out;
    EXPECT_EQ(appLines[0]["pid"], notes.pid());
    EXPECT_EQ(appLines[0]["name"], "Notes") << "no desktop entry: the window's class";
    EXPECT_EQ(appLines[0]["front"], true);

    const auto windows = desktop(display, {"windows", "--pid", pid});
    ASSERT_EQ(windows.status, 0) << windows.err;
    const auto windowLines = test::jsonLines(windows.out);
    ASSERT_EQ(windowLines.size(), 1U) << windows.out;
    EXPECT_EQ(windowLines[0]["title"], "Lecture 4");
    EXPECT_EQ(windowLines[0]["standard"], true);

    // The window lies on the right monitor: "left" is the left half of that one.
    expectPlaced(desktop(display, {"place", "--pid", pid, "--placement", "left"}),
                 R"({"x": 1280, "y": 0, "width": 640, "height": 1024})");
}

TEST(DesktopCommand, WithoutADisplayItSaysWhyAndFails) {
    for (const char* action : {"apps", "windows"}) {
        const auto result = test::runProgram(OSTREL_DEV_PATH, {"desktop", action});
        EXPECT_NE(result.status, 0) << action;
        EXPECT_NE(result.err.find("no X display"), std::string::npos) << action << ": " << result.err;
    }
}

// In a Wayland session the same commands go through our compositor helper, here a fake one on a
// private bus: the tool is given that bus and a Wayland display name alone.
// The arguments of /usr/bin/env that run the tool in such a session with these arguments.
std::vector<std::string> waylandTool(const test::PrivateBus& bus, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"-i", "WAYLAND_DISPLAY=wayland-test", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                     "PATH=/usr/bin:/bin", OSTREL_DEV_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

test::ProgramResult waylandDesktop(const test::PrivateBus& bus, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "desktop");
    return test::runProgram("/usr/bin/env", waylandTool(bus, arguments));
}

TEST(DesktopCommand, OnWaylandListsHidesAndQuitsThroughTheCompositorHelper) {
    QtCore qt{"ostrel-test"};
    test::PrivateBus bus;
    test::FakeCompositor compositor(bus.address(), 1, true, {OSTREL_DEV_PATH});
    test::FakeCompositor::Window notes;
    notes.appID = "org.example.Notes";
    notes.pid = 4190001; // no process: the fake is the only one that knows it
    notes.title = "Lecture 4";
    notes.x = 30;
    notes.y = 40;
    const std::uint64_t window = compositor.open(notes);
    compositor.focus(window);
    const std::string pid = std::to_string(notes.pid);

    const auto apps = waylandDesktop(bus, {"apps"});
    ASSERT_EQ(apps.status, 0) << apps.err;
    const auto appLines = test::jsonLines(apps.out);
    ASSERT_EQ(appLines.size(), 1U) << apps.out;
    EXPECT_EQ(appLines[0]["pid"], notes.pid);
    EXPECT_EQ(appLines[0]["id"], "org.example.Notes");
    EXPECT_EQ(appLines[0]["name"], "org.example.Notes") << "no desktop entry: its app id, never its title";
    EXPECT_EQ(appLines[0]["front"], true);

    const auto windows = waylandDesktop(bus, {"windows"});
    ASSERT_EQ(windows.status, 0) << windows.err;
    const auto windowLines = test::jsonLines(windows.out);
    ASSERT_EQ(windowLines.size(), 1U) << windows.out;
    EXPECT_EQ(windowLines[0]["title"], "Lecture 4");
    EXPECT_EQ(windowLines[0]["focused"], true);
    EXPECT_EQ(windowLines[0]["frame"], json::parse(R"({"x": 30, "y": 40, "width": 200, "height": 150})"));

    const auto hidden = waylandDesktop(bus, {"hide", "--pid", pid});
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_TRUE(compositor.window(window).minimized);

    const auto quit = waylandDesktop(bus, {"quit", "--pid", pid});
    ASSERT_EQ(quit.status, 0) << quit.err;
    EXPECT_EQ(test::jsonLines(quit.out).at(0)["asked"], "all");
    EXPECT_EQ(compositor.closeRequests(), std::vector<std::uint64_t>{window});
}

TEST(DesktopCommand, OnWaylandWatchesActivatesUnhidesAndPlacesThroughTheCompositorHelper) {
    QtCore qt{"ostrel-test"};
    test::PrivateBus bus;
    test::FakeCompositor compositor(bus.address(), 1, true, {OSTREL_DEV_PATH});
    test::FakeCompositor::Monitor monitor; // 1280x800 with a 32-pixel top panel
    monitor.width = 1600;
    monitor.workWidth = 1600;
    compositor.setMonitors({monitor});
    test::FakeCompositor::Window notes;
    notes.appID = "org.example.Notes";
    notes.pid = 4190011;
    notes.title = "Lecture 5";
    notes.x = 300;
    notes.y = 200;
    test::FakeCompositor::Window other = notes;
    other.appID = "org.example.Other";
    other.pid = 4190012;
    const std::uint64_t window = compositor.open(notes);
    const std::uint64_t otherWindow = compositor.open(other);
    compositor.focus(otherWindow);
    const std::string pid = std::to_string(notes.pid);

    const auto activated = waylandDesktop(bus, {"activate", "--pid", pid});
    ASSERT_EQ(activated.status, 0) << activated.err;
    EXPECT_EQ(compositor.active(), window);

    ASSERT_EQ(waylandDesktop(bus, {"hide", "--pid", pid}).status, 0);
    ASSERT_TRUE(compositor.window(window).minimized);
    const auto unhidden = waylandDesktop(bus, {"unhide", "--pid", pid});
    ASSERT_EQ(unhidden.status, 0) << unhidden.err;
    EXPECT_FALSE(compositor.window(window).minimized);

    // The left half of the helper's work area, below its panel.
    expectPlaced(waylandDesktop(bus, {"place", "--pid", pid, "--placement", "left"}),
                 R"({"x": 0, "y": 32, "width": 800, "height": 768})");
    const test::FakeCompositor::Window moved = compositor.window(window);
    EXPECT_EQ((std::array{moved.x, moved.y, moved.width, moved.height}), (std::array{0, 32, 800, 768}));

    // Watching: an app that starts and quits while the tool watches is told as both.
    test::StartedProgram watch("/usr/bin/env", waylandTool(bus, {"desktop", "watch", "--for", "60"}));
    std::vector<std::string> events;
    // Waits for the tool's line of that event about pid; the lines before it stay.
    const auto awaitEvent = [&](const std::string& event, int pid, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (const auto line = watch.readLine(deadline)) {
            events.push_back(*line);
            const json::Value value = json::parse(*line);
            if (value["event"] == event && value["pid"] == pid) {
                return true;
            }
        }
        return false;
    };
    // The tool watches once it has read the helper, which the test cannot see: an app that
    // started before then is part of what it read, not an event. So apps start one after another
    // until one is told as launched; that one then quits.
    test::FakeCompositor::Window late = notes;
    late.appID = "org.example.Late";
    std::optional<std::pair<int, std::uint64_t>> told;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int attempt = 0; !told && std::chrono::steady_clock::now() < giveUp; ++attempt) {
        late.pid = 4190100 + attempt;
        const std::uint64_t opened = compositor.open(late);
        if (awaitEvent("launched", late.pid, std::chrono::seconds(1))) {
            told = {late.pid, opened};
        }
    }
    ASSERT_TRUE(told) << ::testing::PrintToString(events);
    compositor.close(told->second);
    EXPECT_TRUE(awaitEvent("terminated", told->first, std::chrono::seconds(10))) << ::testing::PrintToString(events);
    watch.signal(SIGTERM);
}

TEST(Platform, OnWaylandNamesTheCompositorHelperServingAppsWindowsAndScreens) {
    QtCore qt{"ostrel-test"};
    test::PrivateBus bus;
    test::FakeCompositor compositor(bus.address(), 1, true, {OSTREL_DEV_PATH});
    const auto result = test::runProgram("/usr/bin/env", waylandTool(bus, {"platform"}));
    ASSERT_EQ(result.status, 0) << result.err;
    std::map<std::string, json::Value> roles;
    for (const json::Value& line : test::jsonLines(result.out)) {
        roles[line["role"].get<std::string>()] = line;
    }
    for (const auto& [role, via] : std::vector<std::pair<std::string, std::string>>{
             {"workspace", "fake compositor 1.0"}, {"accessibility", "fake compositor 1.0"}, {"displays", "fake compositor 1.0, monitors"}}) {
        ASSERT_TRUE(roles.contains(role)) << result.out;
        EXPECT_EQ(roles[role]["available"], true) << role << ": " << json::encode(roles[role]);
        EXPECT_EQ(roles[role]["via"], via) << role;
    }
}

TEST(DesktopCommand, OnWaylandWithoutTheHelperItSaysWhyAndFails) {
    test::PrivateBus bus;
    for (const char* action : {"apps", "windows"}) {
        const auto result = waylandDesktop(bus, {action});
        EXPECT_NE(result.status, 0) << action;
        EXPECT_NE(result.err.find("compositor helper of ours does not run"), std::string::npos) << action << ": " << result.err;
    }
}

} // namespace
} // namespace ostrel
