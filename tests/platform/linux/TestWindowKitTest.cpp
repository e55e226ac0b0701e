// The window kit itself: openbox on a virtual display manages the stand-in application's windows,
// they carry what the window back ends read, and they close the way real applications' do. The
// back ends' own tests build on this.

#include "support/ManagedDisplay.hpp"
#include "support/StartedProgram.hpp"
#include "support/TestWindowProgram.hpp"
#include "support/WaitUntil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Window = TestWindowProgram::Window;

// xcb hands back replies allocated with malloc, and the caller must release them with free. This
// deleter lets unique_ptr own them, so the reply is released on every return path, early returns
// included.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

// Reads a property as 32-bit values of any type: offset 0, at most 64 values (xcb counts the
// length in 32-bit units). The value length comes back in bytes, so it is divided by 4. For
// example, _NET_FRAME_EXTENTS holds 16 bytes and gives 4 values.
std::vector<std::uint32_t> cardinals(const ManagedDisplay& display, xcb_window_t window, const std::string& name) {
    xcb_connection_t* c = display.connection();
    std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, display.atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
    // An absent property answers with format 0, and a string property answers with format 8. Both
    // give an empty vector rather than bytes misread as cardinals.
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// Reads a property's raw bytes, up to 1024 32-bit units (4096 bytes), whatever its format.
// Embedded NULs, as in WM_CLASS, stay in the string. A missing reply gives an empty string, and an
// absent property gives an empty string through its zero length.
std::string text(const ManagedDisplay& display, xcb_window_t window, const std::string& name) {
    xcb_connection_t* c = display.connection();
    std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, display.atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
    if (!reply) {
        return {};
    }
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

// A rectangle in root coordinates. It is left all zero when frameOf cannot read one of its three
// inputs.
struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window's outer frame on the root, from its position and the manager's _NET_FRAME_EXTENTS.
Frame frameOf(const ManagedDisplay& display, xcb_window_t window) {
    // The geometry gives the client's own size. Its x and y are relative to the parent, which
    // under a manager is the frame, so the root position comes from translating the client's (0,0)
    // instead.
    xcb_connection_t* c = display.connection();
    std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    std::unique_ptr<xcb_translate_coordinates_reply_t, FreeDeleter> origin(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, display.root(), 0, 0), nullptr));
    const std::vector<std::uint32_t> extents = cardinals(display, window, "_NET_FRAME_EXTENTS");
    // Extents that are not yet set give an all-zero Frame. The wait in the monitor test then
    // simply reads again.
    if (!geometry || !origin || extents.size() != 4) {
        return {};
    }
    // EWMH orders _NET_FRAME_EXTENTS as left, right, top, bottom.
    const int left = static_cast<int>(extents[0]);
    const int right = static_cast<int>(extents[1]);
    const int top = static_cast<int>(extents[2]);
    const int bottom = static_cast<int>(extents[3]);
    // Worked example: extents 1, 1, 20, 1 with the client at (401, 320), sized 400x200. The frame
    // comes out as x 400, y 300, width 402, height 221.
    return {origin->dst_x - left, origin->dst_y - top, geometry->width + left + right, geometry->height + top + bottom};
}

// OpenInput keeps a pipe to the program's standard input. cat echoes each line, so each write is
// read straight back before the next one.
TEST(TestWindowKitTest, aProgramTakesInputWhileItRunsAndWritingAfterItEndedFailsQuietly) {
    StartedProgram cat("/bin/cat", {}, {}, StartedProgram::OpenInput{});
    ASSERT_TRUE(cat.writeInput("first\n"));
    EXPECT_EQ(cat.readLine(), "first");
    ASSERT_TRUE(cat.writeInput("second\n"));
    EXPECT_EQ(cat.readLine(), "second");
    cat.closeInput(); // cat reads the end and exits
    // finish waits up to ten seconds. Status 0 shows cat ended by itself once its input reached
    // its end.
    EXPECT_EQ(cat.finish(std::chrono::seconds(10)).status, 0);

    // A program that ended with its input still open: the write fails, with no SIGPIPE to end
    // the test.
    StartedProgram gone("/bin/sh", {"-c", "exit 0"}, {}, StartedProgram::OpenInput{});
    // finish comes first so the process has surely ended before the write. The pipe then has no
    // reader, and writeInput must report false.
    EXPECT_EQ(gone.finish(std::chrono::seconds(10)).status, 0);
    EXPECT_FALSE(gone.writeInput("late\n"));
}

TEST(TestWindowKitTest, managedWindowsCarryTheirProgramAndCloseWhenAsked) {
    ManagedDisplay display;
    // A supporting window shows the manager is up before any window opens.
    ASSERT_NE(display.supportingWindow(), static_cast<xcb_window_t>(XCB_NONE));
    // The two names come back in WM_CLASS below, as class and instance.
    TestWindowProgram app(display.name(), "KitApp", "kitapp");

    // The quotes and the accented letter check that the title reaches the program intact and is
    // stored in both encodings read below.
    const xcb_window_t main = app.open("main", Window().titled("Main \"window\" é"));
    const xcb_window_t second =
        app.open("second", Window().typed(TestWindowProgram::Type::dialog).transientFor("main").at(300, 200, 400, 300));

    // The manager takes windows on asynchronously, so the client list is polled until both appear.
    ASSERT_TRUE(waitUntil([&] { return display.clientList().size() == 2; }));
    EXPECT_THAT(display.clientList(), UnorderedElementsAre(main, second));
    for (const xcb_window_t window : {main, second}) {
        // Each window must carry the program's pid, which is how the back ends tie a window to its
        // process.
        EXPECT_THAT(cardinals(display, window, "_NET_WM_PID"), ElementsAre(static_cast<std::uint32_t>(app.pid())));
        // WM_CLASS is the instance then the class, each ending in NUL. The length 14 is needed
        // because the literal would otherwise stop at its first NUL.
        EXPECT_EQ(text(display, window, "WM_CLASS"), std::string("kitapp\0KitApp\0", 14));
    }
    // _NET_WM_NAME is UTF-8, so é takes two bytes there. In WM_NAME it is the single byte E9.
    EXPECT_EQ(text(display, main, "_NET_WM_NAME"), "Main \"window\" é");
    EXPECT_EQ(text(display, main, "WM_NAME"), "Main \"window\" \xE9"); // Latin-1
    // WM_TRANSIENT_FOR holds a single window id, that of the main window.
    EXPECT_THAT(cardinals(display, second, "WM_TRANSIENT_FOR"), ElementsAre(main));
    // A user-given position puts the frame's top-left there, decorations included.
    const Frame frame = frameOf(display, second);
    EXPECT_EQ(frame.x, 400);
    EXPECT_EQ(frame.y, 300);
    // Adding the top and bottom extents makes the frame taller than 200.
    EXPECT_GT(frame.height, 200);

    app.title("main", "Renamed");
    // The name is read at once, without waiting, so the check relies on title returning only after
    // the property is set.
    EXPECT_EQ(text(display, main, "_NET_WM_NAME"), "Renamed");
    app.iconify("second");
    EXPECT_THAT(cardinals(display, second, "WM_STATE"), ::testing::Contains(3u)); // IconicState

    // waitFor blocks until the program reports the deletion. The manager unmanages separately, so
    // the client list is still polled.
    display.askToClose(second);
    app.waitFor("deleted second");
    ASSERT_TRUE(waitUntil([&] { return display.clientList().size() == 1; }));
    EXPECT_THAT(display.clientList(), ElementsAre(main));
    // Closing one of two windows must leave the program running.
    EXPECT_FALSE(app.hasExited());

    // Its last window closed on request, the program quits as an application does.
    display.askToClose(main);
    app.waitFor("deleted main");
    EXPECT_EQ(app.waitForExit(), 0);
    EXPECT_TRUE(waitUntil([&] { return display.clientList().empty(); }));
}

TEST(TestWindowKitTest, aWindowWithoutTheDeleteProtocolStaysAndCommandsFailLoudly) {
    ManagedDisplay display;
    TestWindowProgram app(display.name(), "KitApp");
    const xcb_window_t stubborn = app.open("stubborn", Window().refusingDelete());
    // A window refusing delete has no WM_PROTOCOLS, which reads back as an empty string.
    const std::string protocols = text(display, stubborn, "WM_PROTOCOLS");
    EXPECT_TRUE(protocols.empty());

    display.askToClose(stubborn);
    // The request was delivered before the command went: had the window closed, the answer
    // would say so.
    EXPECT_EQ(app.windowId("stubborn"), stubborn);
    EXPECT_TRUE(app.pendingEvents().empty());

    // A name already in use, an unknown window, and a transient parent that does not exist each
    // make the program's command fail. The failure surfaces as runtime_error.
    EXPECT_THROW(app.open("stubborn"), std::runtime_error);
    EXPECT_THROW(app.iconify("missing"), std::runtime_error);
    EXPECT_THROW(app.open("child", Window().transientFor("missing")), std::runtime_error);
    // The program destroys the window itself, so it leaves without the manager asking.
    app.close("stubborn");
    EXPECT_TRUE(waitUntil([&] { return display.clientList().empty(); }));
    app.quit();
}

TEST(TestWindowKitTest, theWindowManagerTakesTheWindowsBackAfterARestart) {
    ManagedDisplay display;
    TestWindowProgram app(display.name(), "KitApp");
    const xcb_window_t main = app.open("main");
    // Kept so the restart can be shown to be a new process.
    const pid_t firstManager = display.windowManagerPid();

    display.stopWindowManager();
    EXPECT_FALSE(display.windowManagerRunning());
    // A clean stop takes the supporting window away too.
    EXPECT_EQ(display.supportingWindow(), static_cast<xcb_window_t>(XCB_NONE));

    display.startWindowManager();
    EXPECT_NE(display.windowManagerPid(), firstManager);
    EXPECT_NE(display.supportingWindow(), static_cast<xcb_window_t>(XCB_NONE));
    // The new manager finds and takes back the window that was already mapped.
    EXPECT_THAT(display.clientList(), ElementsAre(main));

    // A manager killed outright cleans nothing up; its supporting window still goes with it.
    display.stopWindowManager(ManagedDisplay::Stop::crash);
    EXPECT_EQ(display.supportingWindow(), static_cast<xcb_window_t>(XCB_NONE));
    display.startWindowManager();
    // After a crash, too, the next manager takes the window back.
    EXPECT_THAT(display.clientList(), ElementsAre(main));
    app.quit();
}

TEST(TestWindowKitTest, twoMonitorsSideBySideAreSeenByRandrAndTheWindowManager) {
    // Splitting the 2560 width in two gives two monitors, each 1280x1024, the second starting at x
    // 1280.
    ManagedDisplay display(ManagedDisplay::Options::sideBySide(2560, 1024));
    EXPECT_THAT(display.monitors(), ElementsAre(ManagedDisplay::Rectangle{0, 0, 1280, 1024},
                                                ManagedDisplay::Rectangle{1280, 0, 1280, 1024}));

    // Maximized, a window fills its monitor, not the whole screen: the manager sees both.
    TestWindowProgram app(display.name(), "KitApp");
    const xcb_window_t window = app.open("main", Window().at(300, 200, 1500, 100));
    // Zero-initialised so the unused fifth data word is 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = display.atom("_NET_WM_STATE");
    message.data.data32[0] = 1; // add
    message.data.data32[1] = display.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    message.data.data32[2] = display.atom("_NET_WM_STATE_MAXIMIZED_VERT");
    message.data.data32[3] = 1; // from an application
    // The message goes to the root with the substructure masks, where the window manager listens
    // for client requests.
    xcb_send_event(display.connection(), 0, display.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // xcb buffers requests, so the message is flushed before waiting on its effect.
    xcb_flush(display.connection());
    // Width 1280 is one monitor, not the 2560 screen. It is polled because the manager applies the
    // state asynchronously.
    ASSERT_TRUE(waitUntil([&] { return frameOf(display, window).width == 1280; }));
    // x 1280 shows the window was maximized on the right-hand monitor.
    EXPECT_EQ(frameOf(display, window).x, 1280);
    app.quit();
}

} // namespace
} // namespace ostrel::test
