// The mascot and its chat on an X11 desktop with openbox: the mascot is on every workspace (desktop
// "all") and kept out of the task bar and pager, a real click on it leaves the keyboard with the app in
// front, and the chat panel takes the keyboard when it opens and closes as soon as another window
// is made active.

#include "X11Desktop.hpp"

#include "platform/Settings.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/MachineDisplays.hpp"
#include "support/MascotDesk.hpp"
#include "support/PetFrames.hpp"
#include "support/TestDeadline.hpp"
#include "support/TestWindowProgram.hpp"
#include "ui/assistant/ChatPanel.hpp"
#include "ui/assistant/NuvoArt.hpp"
#include "ui/assistant/NuvoChat.hpp"
#include "ui/assistant/NuvoView.hpp"
#include "ui/assistant/NuvoWindow.hpp"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::ui {
namespace {

constexpr int mascotWaitMs = 10000; // scaled; only a broken window waits this long

// Turns Qt's loop until done() holds or the scaled limit passes.
bool turnUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, static_cast<int>(mascotWaitMs * test::testTimeScale()));
}

std::vector<std::uint32_t> cardinals(xcb_window_t window, const char* property, xcb_atom_t type) {
    test::ManagedDisplay& display = test::x11Desktop();
    xcb_connection_t* c = display.connection();
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, display.atom(property), type, 0, 64), nullptr),
        &std::free);
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

bool hasState(xcb_window_t window, const char* state) {
    const auto states = cardinals(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
    return std::find(states.begin(), states.end(), test::x11Desktop().atom(state)) != states.end();
}

// The whole 1280 x 1024 screen of the test display, as the displays role would list it.
MachineState oneScreen() { return test::machineWithDisplays({test::machineDisplay("default", {0, 0, 1280, 1024}, 1)}); }

// Asks the window manager to make window the active one, as a pager or a task bar would.
void activate(xcb_window_t window) {
    test::ManagedDisplay& display = test::x11Desktop();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = display.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // a pager's request
    xcb_send_event(display.connection(), 0, display.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(display.connection());
}

// Where window is on the screen once the server shows it, else nothing: a window the
// manager has not mapped yet, or not moved to its place, would let a click fall through.
std::optional<QRect> shownAt(xcb_window_t window) {
    xcb_connection_t* c = test::x11Desktop().connection();
    const auto attributes = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    const auto geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    const auto onRoot = std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)>(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, test::x11Desktop().root(), 0, 0),
                                        nullptr),
        &std::free);
    if (!attributes || !geometry || !onRoot || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        return std::nullopt;
    }
    return QRect(onRoot->dst_x, onRoot->dst_y, geometry->width, geometry->height);
}

// A real click of the first button at a point of the screen, through XTEST.
void clickAt(QPoint at) {
    xcb_connection_t* c = test::x11Desktop().connection();
    const xcb_window_t root = test::x11Desktop().root();
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x()), std::int16_t(at.y()), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
}

class NuvoWindowX11Test : public ::testing::Test, protected test::MascotDesk {
protected:
    NuvoWindowX11Test() : MascotDesk(oneScreen()) {
        art.manifest(R"({"pets": {"nuvo": {"idle": {"frame_count": 1, "loop": true, "fps": 6}}}})");
        art.frames(PetState::idle, 1);
    }
};

TEST_F(NuvoWindowX11Test, TheMascotIsOnEveryWorkspaceOutOfTheTaskBarAndAClickLeavesTheFrontAppActive) {
    test::TestWindowProgram app(test::x11Desktop().name(), "Gedit");
    const std::uint32_t front = app.open("notes");
    ASSERT_TRUE(turnUntil([&] { return test::x11Desktop().activeWindow() == front; }));

    int opened = 0;
    NuvoWindow mascot({runtime, settings, platform, frames, nullptr, nullptr, [&opened] { ++opened; }});
    NuvoView& view = mascot.view();
    const auto id = static_cast<xcb_window_t>(view.winId());
    // openbox keeps a sticky window as one on desktop "all" and says so there, not in its states.
    ASSERT_TRUE(turnUntil([&] {
        return cardinals(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL) == std::vector<std::uint32_t>{0xFFFFFFFF};
    })) << "on every workspace";
    EXPECT_TRUE(hasState(id, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(hasState(id, "_NET_WM_STATE_SKIP_PAGER"));
    EXPECT_TRUE(hasState(id, "_NET_WM_STATE_ABOVE")) << "over the other windows";
    EXPECT_EQ(test::x11Desktop().activeWindow(), front) << "showing it took nothing";

    // The click goes where the server shows the mascot, once it shows it at one place for two
    // reads in a row. Qt's own idea of the place is only reported: on a loaded machine it once
    // stayed behind the window manager's for the whole wait, which the click does not depend on.
    std::optional<QRect> shown;
    std::optional<QRect> before;
    ASSERT_TRUE(turnUntil([&] {
        before = std::exchange(shown, shownAt(id));
        return shown && before == shown;
    })) << "the mascot is shown";
    if (shown->topLeft() != view.mapToGlobal(QPoint(0, 0))) {
        std::fprintf(stderr, "the server shows the mascot at %d,%d, Qt has it at %d,%d\n", shown->x(), shown->y(),
                     view.mapToGlobal(QPoint(0, 0)).x(), view.mapToGlobal(QPoint(0, 0)).y());
    }
    clickAt(shown->center());
    ASSERT_TRUE(turnUntil([&] { return opened == 1; })) << "the click reached the mascot";
    QTest::qWait(static_cast<int>(200 * test::testTimeScale())); // what a focus change would take
    EXPECT_EQ(test::x11Desktop().activeWindow(), front) << "the click took nothing either";
}

TEST_F(NuvoWindowX11Test, TheChatTakesTheKeyboardAndClosesWhenAnotherWindowIsActivated) {
    test::TestWindowProgram app(test::x11Desktop().name(), "Gedit");
    const std::uint32_t front = app.open("notes");
    ASSERT_TRUE(turnUntil([&] { return test::x11Desktop().activeWindow() == front; }));

    std::vector<bool> reports;
    NuvoChat chat({[&reports](bool open) { reports.push_back(open); }, {}});
    const std::vector<Screen> screens = platform.displays.screens();
    chat.open({1280 - 152, 12, 128, 150}, screens.front(), screens);
    ASSERT_NE(chat.panel(), nullptr);
    const auto panel = static_cast<xcb_window_t>(chat.panel()->winId());
    // Active for the window manager and, once its focus event came through, for the application.
    ASSERT_TRUE(turnUntil([&] {
        return test::x11Desktop().activeWindow() == panel && QApplication::activeWindow() == chat.panel();
    })) << "the panel takes the keyboard";

    activate(front);
    ASSERT_TRUE(turnUntil([&] { return chat.panel() == nullptr; })) << "closed when another window became active";
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_EQ(test::x11Desktop().activeWindow(), front);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace ostrel::ui
