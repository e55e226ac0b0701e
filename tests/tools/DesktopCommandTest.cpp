// Other apps as the developer tool shows and moves them: on a managed display of the test's own
// with two monitors (passed to the tool alone, never put into this process's environment), and
// with none.

#include "core/foundation/Json.hpp"
#include "support/FakeCompositor.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/PrivateBus.hpp"
#include "platform/linux/QtCore.hpp"
#include "support/RunProgram.hpp"
#include "support/TestWindowProgram.hpp"

#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

test::ProgramResult desktop(const test::ManagedDisplay& display, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"DISPLAY=" + display.name(), OSTREL_DEV_PATH, "desktop"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test::runProgram("/usr/bin/env", command);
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
    const auto placed = desktop(display, {"place", "--pid", pid, "--placement", "left"});
    ASSERT_EQ(placed.status, 0) << placed.err << placed.out;
    const auto placeLines = test::jsonLines(placed.out);
    ASSERT_EQ(placeLines.size(), 1U) << placed.out;
    EXPECT_EQ(placeLines[0]["target"], json::parse(R"({"x": 1280, "y": 0, "width": 640, "height": 1024})"));
    EXPECT_EQ(placeLines[0]["after"], placeLines[0]["target"]);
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
test::ProgramResult waylandDesktop(const test::PrivateBus& bus, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"-i", "WAYLAND_DISPLAY=wayland-test", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                     "PATH=/usr/bin:/bin", OSTREL_DEV_PATH, "desktop"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test::runProgram("/usr/bin/env", command);
}

TEST(DesktopCommand, OnWaylandListsHidesAndQuitsThroughTheCompositorHelper) {
    QtCore qt{"ostrel-test"};
    test::PrivateBus bus;
    test::FakeCompositor compositor(bus.address());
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
