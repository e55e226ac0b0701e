/*
 * Tests the X11 screenshot role on a managed virtual display with test window programs standing in
 * for apps. A Desk wires one X11ScreenCapture from an X11 connection, a workspace that learns app
 * ids from desktop entries, the RandR monitor list and in-memory settings. Each test opens windows
 * and waits until the workspace knows their apps. It then calls take() and reads the JPEG back.
 * The tests check which regions stay white and which are painted out, the picture's size, the
 * file's mode and lifetime, and the refusals for missing consent, an excluded app in front and a
 * missing window manager.
 */
#include "platform/linux/x11/X11ScreenCapture.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/linux/xdg/DesktopEntries.hpp"
#include "platform/linux/x11/RandRDisplays.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/Screenshots.hpp"
#include "support/TempDir.hpp"
#include "support/TestWindowProgram.hpp"
#include "support/WaitUntil.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::TestWindowProgram;
using Window = TestWindowProgram::Window;
using Colour = ScreenImage::Colour;

// The colour a region the capture leaves visible must read back as; the notes window and the notes
// app's pop-up are checked against it.
constexpr Colour white{255, 255, 255};

// The opener and workspace get an environment in which only PATH is set; every other name looks up
// as nothing, so the host's own variables never reach them through it.
AppInfo::Environment plainEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        if (name == "PATH") {
            return "/usr/bin:/bin";
        }
        return std::nullopt;
    };
}

// The screenshot role on a managed test display as the platform builds it: the workspace knows a
// notes app and a mail app (on the built-in exclusion list) by the ids their windows state, and
// takes the pid given as this process's own.
class Desk {
public:
    // Members are built in declaration order, so folder_ exists before the opener gets a path
    // inside it, and connection_ is open before displays_ reads from it; the workspace and capture
    // are built in the body because they need the scanned entries and the other members.
    Desk(const std::string& display, int ownPid)
        : connection_(display), opener_(plainEnvironment(), (folder_ / "xdg-open").string()), displays_(connection_) {
        std::filesystem::create_directories(folder_ / "applications");
        folder_.write("applications/org.test.Notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n");
        folder_.write("applications/org.gnome.Evolution.desktop",
                      "[Desktop Entry]\nType=Application\nName=Evolution\nExec=evolution\n");
        // Scanned once; the Sources lambda below captures this and hands the workspace this same
        // shared pointer each time it asks, so the Desk must outlive the workspace it owns.
        entries_ = std::make_shared<const DesktopEntries>(DesktopEntries::scan({folder_ / "applications"}, ""));
        X11Workspace::Sources sources{[this] { return entries_; }, {}, {}};
        workspace_ = std::make_unique<X11Workspace>(connection_, sources, opener_, plainEnvironment(), ownPid,
                                                    X11Workspace::Limits{});
        // capture_ holds the workspace, displays and settings; it is declared last, so it is
        // destroyed before any of them.
        capture_ = std::make_unique<X11ScreenCapture>(connection_, *workspace_, displays_, settings_);
    }

    X11ScreenCapture& capture() { return *capture_; }
    Settings& settings() { return settings_; }
    const RandRDisplays& displays() const { return displays_; }

    // Whether the workspace knows the process as the app of that id.
    bool knows(int pid, const std::string& appID) const {
        // Scans the workspace's current list on each call, so tests poll this through waitUntil
        // until the window has been matched to its desktop entry.
        for (const RunningApp& app : workspace_->runningApps()) {
            if (app.pid == pid && app.bundleID == appID) {
                return true;
            }
        }
        return false;
    }

private:
    test::TempDir folder_;
    X11Connection connection_;
    XdgOpener opener_;
    RandRDisplays displays_;
    std::shared_ptr<const DesktopEntries> entries_;
    std::unique_ptr<X11Workspace> workspace_;
    Settings settings_{Settings::inMemory};
    std::unique_ptr<X11ScreenCapture> capture_;
};

// A pop-up the window manager never sees (override-redirect, as menus are), white, stating pid as
// its process; shown once this returns.
xcb_window_t showPopup(const test::ManagedDisplay& display, int pid, int x, int y, int width, int height) {
    xcb_connection_t* connection = display.connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t popup = xcb_generate_id(connection);
    // Values follow the mask bits in ascending order: the back pixel first, then override-redirect
    // set to 1, which keeps the window manager from framing or placing the pop-up.
    const std::uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, popup, display.root(), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // The stated pid is the pop-up's only tie to a process: the first test gives one pop-up our
    // pid and one the notes pid, and expects them painted out and white respectively.
    const auto statedPid = static_cast<std::uint32_t>(pid);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, popup, display.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &statedPid);
    xcb_map_window(connection, popup);
    // A round trip with a reply flushes the requests above and makes the server handle them first,
    // so the pop-up is mapped when this returns; the reply itself is only freed.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return popup;
}

// A point of the 2560-wide screen as it lands in the 1600-wide picture.
Colour at(const ScreenImage& image, int x, int y) { return image.pixel(x * 5 / 8, y * 5 / 8); }

TEST(X11ScreenCapture, OurWindowsAndAnExcludedAppsArePaintedOverOnA1600WidePicture) {
    test::ManagedDisplay display({2560, 1440});
    TestWindowProgram notes(display.name(), "Notes");
    TestWindowProgram mail(display.name(), "Mail");
    TestWindowProgram own(display.name(), "Ostrel");
    // Our pid is the chat program's, so its window and the pop-up stating that pid count as ours
    // and must be painted over.
    Desk desk(display.name(), own.pid());
    // Consent is written straight into the settings; the next test reaches it through
    // requestAccess instead.
    desk.settings().set(settingsKeys::screenConsent, true);

    // Window().at takes width, height, x, y: notes covers x 100–700, mail x 1000–1600 on the same
    // rows y 100–500, and chat x 1900–2300, y 900–1200.
    notes.open("main", Window().at(600, 400, 100, 100).stating("_GTK_APPLICATION_ID", "org.test.Notes"));
    mail.open("main", Window().at(600, 400, 1000, 100).stating("_GTK_APPLICATION_ID", "org.gnome.Evolution"));
    own.open("chat", Window().at(400, 300, 1900, 900));
    // Both pop-ups sit below the windows on y 900–1100, ours at x 100–400 and the notes one at x
    // 600–900.
    showPopup(display, own.pid(), 100, 900, 300, 200);    // our menu
    showPopup(display, notes.pid(), 600, 900, 300, 200);  // the notes app's menu
    // Until both apps are matched to their ids, nothing ties the mail window to the excluded list
    // or the notes window to the front app named below.
    ASSERT_TRUE(test::waitUntil([&] { return desk.knows(mail.pid(), "org.gnome.Evolution"); }));
    ASSERT_TRUE(test::waitUntil([&] { return desk.knows(notes.pid(), "org.test.Notes"); }));

    test::TempDir folder;
    std::filesystem::path path;
    {
        // The fields are the screen (none named here), the app in front and the folder to write
        // into; naming notes as front does not stop the mail window from being painted out.
        const ScreenCapture::Shot shot = desk.capture().take({std::nullopt, "org.test.Notes", folder.path()});
        ASSERT_TRUE(shot.file) << shot.reason;
        // The path is copied out so it can be checked after the Shot goes out of scope below;
        // dropping the Shot removes the file.
        path = shot.file->path();
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // 07777 keeps only the permission bits; 0600 is read and write for the owner alone.
        EXPECT_EQ(info.st_mode & 07777, 0600u);

        const ScreenImage image = test::readJpeg(path);
        // 2560x1440 scaled to 1600 wide keeps its shape: 1440 * 5/8 = 900.
        ASSERT_EQ(image.width, 1600);
        ASSERT_EQ(image.height, 900);
        struct Point {
            const char* what;
            int x, y;
            Colour colour;
        };
        // Screen coordinates, mapped through at(); y 108 on the mail window lies in its frame's
        // title bar, just below the frame's top at 100, so the decorations go with the client.
        const Point points[] = {
            {"the notes window", 400, 320, white},
            {"the notes app's menu", 750, 1000, white},
            {"the mail window", 1300, 320, ScreenCapture::paintedOut},
            {"the mail window's title bar", 1300, 108, ScreenCapture::paintedOut},
            {"our chat", 2100, 1050, ScreenCapture::paintedOut},
            {"our menu", 250, 1000, ScreenCapture::paintedOut},
        };
        for (const Point& point : points) {
            // Compared with near rather than for equality, since JPEG compression shifts colours
            // slightly.
            EXPECT_TRUE(test::near(at(image, point.x, point.y), point.colour))
                << point.what << ": " << at(image, point.x, point.y);
        }
    }
    // Dropping the Shot removed its file, and nothing else was left behind in the folder.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(test::namesIn(folder.path()).empty());
}

TEST(X11ScreenCapture, NoFileWithoutTheConsentOrWithAnExcludedAppInFront) {
    test::ManagedDisplay display;
    TestWindowProgram mail(display.name(), "Mail");
    // Our pid is the test process itself, which opens no windows, so nothing on this display
    // counts as ours.
    Desk desk(display.name(), static_cast<int>(::getpid()));
    mail.open("main", Window().stating("_GTK_APPLICATION_ID", "org.gnome.Evolution"));
    ASSERT_TRUE(test::waitUntil([&] { return desk.knows(mail.pid(), "org.gnome.Evolution"); }));
    test::TempDir folder;

    // No consent key is set yet, so the capture is not allowed and take() refuses with that
    // reason.
    EXPECT_FALSE(desk.capture().isAllowed());
    ScreenCapture::Shot shot = desk.capture().take({std::nullopt, "org.test.Notes", folder.path()});
    EXPECT_FALSE(shot.file);
    EXPECT_EQ(shot.reason, "the user has not allowed screenshots");

    // Here requestAccess grants at once and stores true under the consent key, as the next two
    // lines check.
    desk.capture().requestAccess();
    EXPECT_TRUE(desk.capture().isAllowed());
    EXPECT_EQ(desk.settings().boolean(settingsKeys::screenConsent), std::optional<bool>(true));
    // Allowed now, but naming the excluded mail app as front still gives no file, and nothing is
    // written to the folder.
    shot = desk.capture().take({std::nullopt, "org.gnome.Evolution", folder.path()});
    EXPECT_FALSE(shot.file);
    EXPECT_EQ(shot.reason, "an app whose windows are never recorded is in front");
    EXPECT_TRUE(test::namesIn(folder.path()).empty());

    // Allowed, with another app in front: a picture of the 1280x1024 screen at its own size.
    shot = desk.capture().take({std::nullopt, std::nullopt, folder.path()});
    ASSERT_TRUE(shot.file) << shot.reason;
    const ScreenImage image = test::readJpeg(shot.file->path());
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 1024);
}

TEST(X11ScreenCapture, TheScreenNamedIsTheMonitorOfThatId) {
    // Two 1280x1024 monitors side by side, 2560 wide in all; the right one starts at x 1280.
    test::ManagedDisplay display(test::ManagedDisplay::Options::sideBySide(2560, 1024));
    TestWindowProgram mail(display.name(), "Mail");
    Desk desk(display.name(), static_cast<int>(::getpid()));
    desk.settings().set(settingsKeys::screenConsent, true);
    // On the right monitor, 20 pixels from its left edge.
    mail.open("main", Window().at(400, 300, 1300, 100).stating("_GTK_APPLICATION_ID", "org.gnome.Evolution"));
    ASSERT_TRUE(test::waitUntil([&] { return desk.knows(mail.pid(), "org.gnome.Evolution"); }));
    const std::vector<Screen> screens = desk.displays().screens();
    ASSERT_EQ(screens.size(), 2u);
    // The order of the screens is not relied on: the right one is whichever frame starts past x 0.
    const Screen& right = screens[0].frame.x > 0 ? screens[0] : screens[1];
    ASSERT_TRUE(right.id);

    test::TempDir folder;
    // Naming the right monitor's id gives a picture of that monitor alone, 1280x1024, in its own
    // coordinates.
    const ScreenCapture::Shot shot = desk.capture().take({right.id, std::nullopt, folder.path()});
    ASSERT_TRUE(shot.file) << shot.reason;
    const ScreenImage image = test::readJpeg(shot.file->path());
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 1024);
    // Mail spans monitor-local x 20–420 and y 100–400, so pixel (220, 250) falls inside it and
    // must be painted out.
    EXPECT_TRUE(test::near(image.pixel(220, 250), ScreenCapture::paintedOut)) << image.pixel(220, 250);
}

TEST(X11ScreenCapture, NeedsTheDisplayAndAWindowManager) {
    test::ManagedDisplay display;
    Desk desk(display.name(), static_cast<int>(::getpid()));
    EXPECT_TRUE(desk.capture().availability().available);
    display.stopWindowManager();
    // Losing the manager is noticed asynchronously, so availability is polled.
    ASSERT_TRUE(test::waitUntil([&] { return !desk.capture().availability().available; }));
    // Consent is granted only now, so the sole reason left for refusing is the missing manager.
    desk.settings().set(settingsKeys::screenConsent, true);
    test::TempDir folder;
    const ScreenCapture::Shot shot = desk.capture().take({std::nullopt, std::nullopt, folder.path()});
    EXPECT_FALSE(shot.file);
    EXPECT_NE(shot.reason.find("no EWMH window manager"), std::string::npos) << shot.reason;
}

} // namespace
} // namespace ostrel
