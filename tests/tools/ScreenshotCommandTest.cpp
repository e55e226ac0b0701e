// One screenshot as the assistant takes it, through the developer tool: of a simulated machine's
// screen, of a virtual X display of the test's own (passed to the tool alone), and refused with
// the reason where there is none. The tool's scratch folder goes into a temporary folder of the
// test's own, which is empty again after every run.

#include "core/foundation/Json.hpp"
#include "platform/ScreenCapture.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/RunProgram.hpp"
#include "support/Screenshots.hpp"
#include "support/TempDir.hpp"
#include "support/TestWindowProgram.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Our mascot, a notes app in front and a mail app behind it on a 2560x1440 screen.
std::string machine(const std::string& permission, int frontPid) {
    // The own app (ownPid) and the Evolution window are expected painted over in the shot and the
    // notes window not; frontPid and the permission string are what the cases vary.
    return R"({"ownPid": 1000,
      "apps": [{"pid": 1000, "bundleID": "org.ostrel.Ostrel", "name": "Ostrel",
                "windows": [{"id": 1, "frame": {"x": 2000, "y": 1000, "width": 300, "height": 200}}]},
               {"pid": 2001, "bundleID": "org.test.Notes",
                "windows": [{"id": 2, "frame": {"x": 100, "y": 100, "width": 800, "height": 600}}]},
               {"pid": 2002, "bundleID": "org.gnome.Evolution",
                "windows": [{"id": 3, "frame": {"x": 1000, "y": 200, "width": 600, "height": 400}}]}],
      "frontPid": )" + std::to_string(frontPid) + R"(,
      "displays": [{"id": "eDP-1", "name": "Built-in", "frame": {"x": 0, "y": 0, "width": 2560, "height": 1440},
                    "number": 1}],
      "permissions": {"screenCapture": ")" + permission + R"("}})";
}

class ScreenshotCommand : public ::testing::Test {
protected:
    // /usr/bin/env sets TMPDIR and the extra variables for the tool alone, leaving the test
    // process's environment as it was.
    test::ProgramResult run(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
        std::vector<std::string> all{"TMPDIR=" + scratch.path().string()};
        all.insert(all.end(), environment.begin(), environment.end());
        all.push_back(OSTREL_DEV_PATH);
        all.push_back("screenshot");
        all.insert(all.end(), arguments.begin(), arguments.end());
        return test::runProgram("/usr/bin/env", all);
    }

    test::TempDir folder;
    test::TempDir scratch;
};

TEST_F(ScreenshotCommand, TakesTheSimulatedScreenWithOurAndTheMailAppsWindowsPaintedOver) {
    const std::string state = folder.write("machine.json", machine("granted", 2001));
    const std::string out = (folder / "shot.jpg").string();
    const auto result = run({"--out", out, "--machine", state});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = test::jsonLines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(lines[0]["out"], out);
    // The 2560x1440 screen comes out at 1600x900, a factor of 5/8, which is why screen points are
    // scaled by 5/8 below.
    EXPECT_EQ(lines[0]["width"], 1600);
    EXPECT_EQ(lines[0]["height"], 900);
    EXPECT_EQ(lines[0]["bytes"], std::filesystem::file_size(out));

    const ScreenImage image = test::readJpeg(out);
    ASSERT_EQ(image.width, 1600);
    // 1300,400 lies inside the mail window (x 1000 to 1600, y 200 to 600) and becomes pixel
    // 812,250.
    EXPECT_TRUE(test::near(image.pixel(1300 * 5 / 8, 400 * 5 / 8), ScreenCapture::paintedOut)); // mail
    EXPECT_TRUE(test::near(image.pixel(2150 * 5 / 8, 1100 * 5 / 8), ScreenCapture::paintedOut)); // ours
    // The notes point must be clearly away from the paint colour, hence the wider tolerance of 40.
    EXPECT_FALSE(test::near(image.pixel(500 * 5 / 8, 400 * 5 / 8), ScreenCapture::paintedOut, 40)); // notes
    // An empty scratch folder shows the tool removed its temporary files after a successful shot.
    EXPECT_TRUE(test::namesIn(scratch.path()).empty());
}

TEST_F(ScreenshotCommand, RefusesWithTheReasonAndLeavesNoFile) {
    struct Case {
        const char* what;
        std::string state;
        std::vector<std::string> environment;
        const char* reason;
    };
    const Case cases[] = {
        {"refused", machine("denied", 2001), {}, "the user has not allowed screenshots"},
        {"mail in front", machine("granted", 2002), {}, "an app whose windows are never recorded is in front"},
        {"no X display", {}, {}, "screenshots are not available: no X display"},
        {"Wayland", {}, {"WAYLAND_DISPLAY=wayland-0"}, "asks the user at every shot"},
    };
    const std::string out = (folder / "shot.jpg").string();
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--out", out};
        // Cases without a machine state run against the real environment, which has no X display
        // here unless one is given.
        if (!c.state.empty()) {
            arguments.push_back("--machine");
            // Each case overwrites machine.json and passes its path.
            arguments.push_back(folder.write("machine.json", c.state));
        }
        const auto result = run(arguments, c.environment);
        EXPECT_TRUE(test::refusedInOneLine(result, "screenshot", c.reason)) << c.what;
        // No file at the output path shows a refusal writes nothing there, not even a partial
        // image.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
        EXPECT_TRUE(test::namesIn(scratch.path()).empty()) << c.what;
    }
}

TEST_F(ScreenshotCommand, TakesTheXScreenWithAnExcludedAppsWindowPaintedOver) {
    // Same size as the simulated screen, so the same 1600x900 result and 5/8 scale apply.
    test::ManagedDisplay display({2560, 1440});
    std::filesystem::create_directories(folder / "applications");
    // The desktop entry under XDG_DATA_HOME names org.gnome.Evolution. XDG_DATA_DIRS points at a
    // folder that was never created, so only this entry can be found.
    folder.write("applications/org.gnome.Evolution.desktop",
                 "[Desktop Entry]\nType=Application\nName=Evolution\nExec=evolution\n");
    test::TestWindowProgram mail(display.name(), "Mail");
    // The _GTK_APPLICATION_ID property ties this window to the Evolution entry, which is what gets
    // it painted over; the notes window has no such property.
    mail.open("main", test::TestWindowProgram::Window().at(600, 400, 1000, 100).stating("_GTK_APPLICATION_ID",
                                                                                         "org.gnome.Evolution"));
    test::TestWindowProgram notes(display.name(), "Notes");
    notes.open("main", test::TestWindowProgram::Window().at(600, 400, 100, 100));

    const std::string out = (folder / "shot.jpg").string();
    const auto result = run({"--out", out}, {"DISPLAY=" + display.name(), "XDG_DATA_HOME=" + folder.path().string(),
                                             "XDG_DATA_DIRS=" + (folder / "none").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const ScreenImage image = test::readJpeg(out);
    ASSERT_EQ(image.width, 1600);
    ASSERT_EQ(image.height, 900);
    // The point 1300,300 lies in the mail window and must come out in the paint colour.
    EXPECT_TRUE(test::near(image.pixel(1300 * 5 / 8, 300 * 5 / 8), ScreenCapture::paintedOut))
        << image.pixel(1300 * 5 / 8, 300 * 5 / 8);
    // The notes window's point must stay plain white, so it was not painted over.
    EXPECT_TRUE(test::near(image.pixel(400 * 5 / 8, 300 * 5 / 8), {255, 255, 255}))
        << image.pixel(400 * 5 / 8, 300 * 5 / 8);
    EXPECT_TRUE(test::namesIn(scratch.path()).empty());
}

} // namespace
} // namespace ostrel
