/*
 * Exercises the simulated screen capture against one fixed desk() state: two displays, our own
 * window, a notes app in front and an excluded mail app behind it. take() must write a scaled JPEG
 * into the requested folder, and that file must disappear when the Shot is destroyed. The tests
 * check pixel colours through at(), byte-for-byte repeatability, how the display is chosen and
 * when it falls back, that a refusal gives a reason and leaves no file, and that requestAccess()
 * changes only an unanswered permission.
 */
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/SimulatedScreen.hpp"
#include "support/Screenshots.hpp"
#include "support/TempDir.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Permission = MachineState::Permission;

constexpr int notesPid = 2001;
constexpr int mailPid = 2002;

MachineState::Window window(std::uint64_t id, Rect frame) {
    MachineState::Window made;
    made.id = id;
    made.frame = frame;
    return made;
}

// A 2560x1440 main screen with a smaller one to its right; our own mascot window, a notes app in
// front and a mail app (on the exclusion list) behind it.
MachineState desk() {
    // Starting from withOwnApp() makes front() our own app; its window at 2000,1000 lies on the
    // main screen, so it must come out painted over.
    MachineState state = MachineState::withOwnApp();
    state.apps.front().windows = {window(10, {2000, 1000, 300, 200})};
    MachineState::App notes;
    notes.pid = notesPid;
    notes.bundleID = "org.test.Notes";
    notes.windows = {window(11, {100, 100, 800, 600})};
    // Window 12 spans x 1700 to 2100, clear of the mail window, which ends at 1600, so a point
    // there can only show what lies behind a minimised window.
    MachineState::Window minimised = window(12, {1700, 100, 400, 400});
    minimised.minimized = true;
    notes.windows.push_back(minimised);
    MachineState::App mail;
    mail.pid = mailPid;
    mail.bundleID = "org.gnome.Evolution";
    mail.windows = {window(13, {1000, 200, 600, 400})};
    state.apps.push_back(notes);
    state.apps.push_back(mail);
    state.frontPid = notesPid;
    state.nextWindowID = 20;
    MachineState::Display main;
    main.id = "eDP-1";
    main.number = 1;
    main.frame = {0, 0, 2560, 1440};
    MachineState::Display side;
    side.id = "HDMI-1";
    side.number = 2;
    // The side screen starts at x 2560, the main screen's right edge, and at y 640, so its
    // 800-high frame ends at 1440, level with the bottom of the main screen.
    side.frame = {2560, 640, 1280, 800};
    state.displays = {main, side};
    state.permissions["screenCapture"] = Permission::granted;
    return state;
}

// Reads the whole file as raw bytes so two pictures can be compared byte for byte.
std::vector<char> bytesOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A point of the main screen as it lands in the 1600-wide picture.
ScreenImage::Colour at(const ScreenImage& image, double x, double y) {
    // 0.625 is 1600/2560: the 2560x1440 main screen is shrunk to 1600x900, so the point 500,400
    // lands on pixel 312,250, and truncation picks the pixel that covers it.
    return image.pixel(static_cast<int>(x * 0.625), static_cast<int>(y * 0.625));
}

TEST(SimulatedScreenCapture, OurOwnAndExcludedWindowsArePaintedOverTheRestDrawnAsTheyAre) {
    SimulatedMachine machine(desk());
    test::TempDir folder;
    std::filesystem::path path;
    {
        // Display 1 is the main screen, and the notes app is named as the front app. The inner
        // block ends the Shot's life so that its file can be checked afterwards.
        const ScreenCapture::Shot shot = machine.screenCapture().take({1, "org.test.Notes", folder.path()});
        ASSERT_TRUE(shot.file) << shot.reason;
        path = shot.file->path();
        EXPECT_EQ(path.parent_path(), folder.path());
        EXPECT_TRUE(path.filename().string().starts_with("ostrel-screen-"));
        EXPECT_EQ(path.extension(), ".jpg");

        const ScreenImage image = test::readJpeg(path);
        ASSERT_EQ(image.width, 1600);
        ASSERT_EQ(image.height, 900);
        const auto notes = SimulatedScreen::windowColour("org.test.Notes", 11);
        // 500,400 lies inside notes window 11 (100..900 by 100..700), and 1300,400 lies inside the
        // mail window (1000..1600 by 200..600), which notes does not cover.
        EXPECT_TRUE(test::near(at(image, 500, 400), notes)) << at(image, 500, 400) << " vs " << notes;
        EXPECT_TRUE(test::near(at(image, 1300, 400), ScreenCapture::paintedOut)) << at(image, 1300, 400); // mail
        // 2150,1100 falls in our own window (2000..2300 by 1000..1200) and lands on pixel
        // 1343,687.
        EXPECT_TRUE(test::near(at(image, 2150, 1100), ScreenCapture::paintedOut)) << at(image, 2150, 1100); // ours
        // The minimised window is not drawn: the desktop shows there.
        EXPECT_TRUE(test::near(at(image, 1900, 300), SimulatedScreen::desktop)) << at(image, 1900, 300);
    }
    // The request is over: its file is gone.
    EXPECT_FALSE(std::filesystem::exists(path));
    // The folder being empty shows that no other file remains there either.
    EXPECT_TRUE(test::namesIn(folder.path()).empty());
}

TEST(SimulatedScreenCapture, TheSameStateGivesTheSamePictureByteForByte) {
    SimulatedMachine first(desk());
    SimulatedMachine second(desk());
    test::TempDir folder;
    const ScreenshotRequest request{1, "org.test.Notes", folder.path()};
    const ScreenCapture::Shot a = first.screenCapture().take(request);
    const ScreenCapture::Shot b = second.screenCapture().take(request);
    // A second take() on the same machine must get a fresh path yet identical bytes, so only the
    // window state shapes the picture.
    const ScreenCapture::Shot c = first.screenCapture().take(request);
    ASSERT_TRUE(a.file && b.file && c.file);
    EXPECT_NE(a.file->path(), c.file->path()); // each request its own file
    EXPECT_EQ(bytesOf(a.file->path()), bytesOf(b.file->path()));
    EXPECT_EQ(bytesOf(a.file->path()), bytesOf(c.file->path()));

    // A window moved is a different picture.
    MachineState moved = desk();
    // Moves one window 200 points right with everything else equal, so any byte difference comes
    // from that move.
    moved.apps[1].windows[0].frame = Rect{300, 100, 800, 600};
    SimulatedMachine third(moved);
    const ScreenCapture::Shot d = third.screenCapture().take(request);
    ASSERT_TRUE(d.file);
    EXPECT_NE(bytesOf(a.file->path()), bytesOf(d.file->path()));
}

TEST(SimulatedScreenCapture, TheScreenIsTheOneNamedElseTheFirst) {
    SimulatedMachine machine(desk());
    test::TempDir folder;
    struct Case {
        std::optional<std::uint32_t> display;
        int width, height;
    };
    // The side screen is narrower than 1600: taken at its own size, never enlarged.
    for (const Case& c : {Case{2, 1280, 800}, Case{1, 1600, 900}, Case{99, 1600, 900}, Case{std::nullopt, 1600, 900}}) {
        const ScreenCapture::Shot shot = machine.screenCapture().take({c.display, std::nullopt, folder.path()});
        ASSERT_TRUE(shot.file) << shot.reason;
        const ScreenImage image = test::readJpeg(shot.file->path());
        EXPECT_EQ(image.width, c.width) << c.display.value_or(0);
        EXPECT_EQ(image.height, c.height) << c.display.value_or(0);
    }
}

TEST(SimulatedScreenCapture, NoFileWithoutConsentWithAnExcludedAppInFrontOrWhenAnythingFails) {
    struct Case {
        const char* what;
        std::function<void(SimulatedMachine&)> arrange;
        std::optional<std::string> front;
        const char* reason;
    };
    // Each case breaks one precondition on a fresh desk and expects no file, plus a reason that
    // contains the given phrase.
    const Case cases[] = {
        {"never asked", [](SimulatedMachine& m) { m.setPermission("screenCapture", Permission::notDetermined); },
         "org.test.Notes", "not allowed"},
        {"refused", [](SimulatedMachine& m) { m.setPermission("screenCapture", Permission::denied); }, "org.test.Notes",
         "not allowed"},
        {"mail in front", [](SimulatedMachine&) {}, "org.gnome.Evolution", "in front"},
        {"not available",
         [](SimulatedMachine& m) { m.setAvailability("screenCapture", Availability::no("no screens here")); },
         "org.test.Notes", "no screens here"},
        {"screen unreadable", [](SimulatedMachine& m) { m.failCalls("captureScreen"); }, "org.test.Notes",
         "could not be read"},
        {"no screen", [](SimulatedMachine& m) {
             // With both displays disconnected there is no screen to fall back to, unlike the
             // unknown display number above.
             m.disconnectDisplay("eDP-1");
             m.disconnectDisplay("HDMI-1");
         },
         "org.test.Notes", "no screen"},
    };
    for (const Case& c : cases) {
        SimulatedMachine machine(desk());
        c.arrange(machine);
        test::TempDir folder;
        const ScreenCapture::Shot shot = machine.screenCapture().take({1, c.front, folder.path()});
        EXPECT_FALSE(shot.file) << c.what;
        EXPECT_NE(shot.reason.find(c.reason), std::string::npos) << c.what << ": " << shot.reason;
        EXPECT_TRUE(test::namesIn(folder.path()).empty()) << c.what;
    }
}

TEST(SimulatedScreenCapture, AskingGrantsOnlyWhatWasNeverAnswered) {
    SimulatedMachine machine(desk());
    machine.setPermission("screenCapture", Permission::notDetermined);
    EXPECT_FALSE(machine.screenCapture().isAllowed());
    // requestAccess() turns notDetermined into granted but leaves denied as it is.
    machine.screenCapture().requestAccess();
    EXPECT_TRUE(machine.screenCapture().isAllowed());

    machine.setPermission("screenCapture", Permission::denied);
    machine.screenCapture().requestAccess();
    EXPECT_FALSE(machine.screenCapture().isAllowed());
    // Both requests still reach requestScreenCapture, even the one that changed nothing.
    EXPECT_EQ(machine.calls("requestScreenCapture"), 2);
}

} // namespace
} // namespace ostrel
