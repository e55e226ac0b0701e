// Other apps as the developer tool shows and moves them: on a managed display of the test's own
// with two monitors (passed to the tool alone, never put into this process's environment), and
// with none.

#include "core/foundation/Json.hpp"
#include "support/ManagedDisplay.hpp"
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

} // namespace
} // namespace ostrel
