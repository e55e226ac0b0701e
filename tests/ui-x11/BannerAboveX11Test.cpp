// The banner on an X11 desktop with openbox stays in front of the windows a set-up opens: the
// result banner with its Undo, put up as the student presses "Set up" on the question (one banner
// taken down and the next put up at once), is still the top window of the manager's stacking
// order while real apps open and are made active, through its 10 seconds; and a window that opens
// over it in its own layer has it raised again.

#include "X11Desktop.hpp"
#include "app/autopilot/Banner.hpp"
#include "platform/Clock.hpp"
#include "support/GtkWindowProgram.hpp"
#include "support/PrivateBus.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/StartedProgram.hpp"
#include "support/TestDeadline.hpp"
#include "ui/QtExecutor.hpp"
#include "ui/banner/BannerPanel.hpp"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

namespace fs = std::filesystem;

constexpr const char* mousepadPath = "/usr/bin/mousepad";

// Turns Qt's loop until done() holds or the scaled limit passes.
bool turnLoopUntil(const std::function<bool()>& done, int limitMs = 20000) {
    return QTest::qWaitFor(done, static_cast<int>(limitMs * test::testTimeScale()));
}

// The root's _NET_CLIENT_LIST_STACKING, bottom first.
std::vector<xcb_window_t> stackingOrder() {
    test::ManagedDisplay& display = test::x11Desktop();
    xcb_connection_t* c = display.connection();
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, display.root(),
                                                display.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0,
                                                1024),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

// Where window stands in the stacking order, "N of M" counted from the top, for a failure's message.
std::string placeInStacking(xcb_window_t window, const std::vector<xcb_window_t>& order) {
    const auto found = std::find(order.rbegin(), order.rend(), window);
    if (found == order.rend())
        return "not listed among " + std::to_string(order.size());
    return std::to_string(found - order.rbegin() + 1) + " of " + std::to_string(order.size()) +
           " from the top";
}

// Asks the window manager, as a task bar would, to maximise window (the whole screen, the
// banner's corner too) and make it the active one.
void maximiseAndActivate(xcb_window_t window) {
    test::ManagedDisplay& display = test::x11Desktop();
    const auto ask = [&](const char* type, std::array<std::uint32_t, 5> data) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = display.atom(type);
        std::copy(data.begin(), data.end(), message.data.data32);
        xcb_send_event(display.connection(), 0, display.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    };
    ask("_NET_WM_STATE", {1, display.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                          display.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2, 0});
    ask("_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0});
    xcb_flush(display.connection());
}

class BannerAboveX11Test : public ::testing::Test {
protected:
    BannerAboveX11Test() {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }

    // What an app of this desktop runs with: the scratch folders, the test's display and bus.
    std::vector<std::string> appEnvironment() const {
        return {"HOME=" + scratch.home().native(),
                "XDG_DATA_HOME=" + scratch.data().native(),
                "XDG_CONFIG_HOME=" + scratch.config().native(),
                "XDG_CACHE_HOME=" + (scratch.dir() / "cache").native(),
                "XDG_DATA_DIRS=/usr/share",
                "XDG_RUNTIME_DIR=" + runtime.native(),
                "DISPLAY=" + test::x11Desktop().name(),
                "GDK_BACKEND=x11",
                "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                "NO_AT_BRIDGE=1",
                "GSETTINGS_BACKEND=memory",
                "PATH=/usr/bin:/bin",
                "LANG=C.UTF-8"};
    }

    // Puts up a question and answers it with "Set up", whose action puts up the result banner
    // with Undo, as the autopilot's question does: the banner takes the one down and puts the
    // other up in the same turn. The window manager is busy meanwhile, as on a loaded desktop,
    // and reads the taking down only after the putting up.
    void answerSetUp() {
        Banner::View question{"Set up for Essay hour?", "Opens Notes.",
                              Banner::Button{"Set up", banner.answered([this] {
                                                 banner.show({"Set up for Essay hour", "Opened Notes",
                                                              std::nullopt,
                                                              Banner::Button{"Undo", banner.answered({})}},
                                                             resultTimeout);
                                             })},
                              Banner::Button{"Not now", banner.answered({})}};
        banner.show(std::move(question), 120);
        ASSERT_TRUE(turnLoopUntil([&] { return onTop(); })) << "the question never came to the top";
        test::ManagedDisplay& display = test::x11Desktop();
        display.pauseWindowManager();
        pressedAt = clock.monotonic();
        banner.press(Banner::Which::primary);
        // Everything Qt asked of the server is done before the manager reads any of it.
        xcb_connection_t* qt = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
        display.resumeWindowManager();
        ASSERT_TRUE(banner.isShowing() && !banner.isQuestionPending());
        // The manager has read the taking down and the putting up; the list it then writes names
        // the result banner on top.
        test::managerCaughtUp();
        ASSERT_TRUE(turnLoopUntil([&] { return onTop(); }))
            << "the result banner does not show on top: " << placeInStacking(bannerWindow(), stackingOrder());
    }

    xcb_window_t bannerWindow() { return static_cast<xcb_window_t>(panel.window().winId()); }
    bool onTop() {
        const std::vector<xcb_window_t> order = stackingOrder();
        return !order.empty() && order.back() == bannerWindow();
    }
    // The listed windows that are not the banner and were not there before.
    std::vector<xcb_window_t> opened(const std::vector<xcb_window_t>& before) {
        std::vector<xcb_window_t> windows;
        for (const xcb_window_t window : test::x11Desktop().clientList()) {
            if (window != bannerWindow() && std::find(before.begin(), before.end(), window) == before.end()) {
                windows.push_back(window);
            }
        }
        return windows;
    }

    // The result banner's 10 seconds, scaled as the tests' deadlines are, so that a slow machine
    // still opens every app while it is up.
    const double resultTimeout = 10 * test::testTimeScale();

    double pressedAt = 0; // when "Set up" was pressed, on clock

    test::ScratchDesktop scratch;
    fs::path runtime = scratch.dir() / "run";
    test::PrivateBus bus;
    SystemClock clock;
    QtExecutor main{"main", clock};
    Banner* target = nullptr;
    BannerPanel panel{[this](Banner::Which which) { target->press(which); }};
    Banner banner{panel, main};

    void SetUp() override { target = &banner; }
    void TearDown() override { banner.dismiss(); }
};

TEST_F(BannerAboveX11Test, TheResultBannerStaysInFrontOfTheAppsASetUpOpensThroughItsTenSeconds) {
    if (!fs::exists(mousepadPath))
        GTEST_SKIP() << "mousepad is not installed: scripts/install-deps.sh installs it";
    if (const auto missing = test::GtkWindowProgram::missing())
        GTEST_SKIP() << *missing;
    const std::vector<xcb_window_t> before = test::x11Desktop().clientList();

    answerSetUp();
    const double shownAt = pressedAt;

    // The set-up's apps: two text files in Mousepad windows and two GTK apps, each maximised and
    // made active once it shows.
    fs::create_directories(scratch.home() / "Documents");
    std::vector<std::unique_ptr<test::StartedProgram>> editors;
    for (const char* name : {"essay.txt", "notes.txt"}) {
        const fs::path file = scratch.home() / "Documents" / name;
        std::ofstream(file) << name << "\n";
        editors.push_back(std::make_unique<test::StartedProgram>(
            mousepadPath, std::vector<std::string>{"--opening-mode=window", file.native()}, appEnvironment(),
            ""));
    }
    std::vector<std::unique_ptr<test::GtkWindowProgram>> apps;
    apps.push_back(
        std::make_unique<test::GtkWindowProgram>(appEnvironment(), "org.example.Reader", "Reading"));
    apps.push_back(
        std::make_unique<test::GtkWindowProgram>(appEnvironment(), "org.example.Slides", "Slides"));

    // Each turn of the loop until the banner closes by itself, the stacking order is read: the
    // banner must be its top, whichever app was just opened or made active.
    std::vector<xcb_window_t> activated;
    std::vector<double> checkedAt;
    std::optional<std::string> sunk;
    bool shot = false;
    const bool closed = turnLoopUntil(
        [&] {
            if (!banner.isShowing())
                return true;
            for (const xcb_window_t window : opened(before)) {
                if (std::find(activated.begin(), activated.end(), window) == activated.end()) {
                    maximiseAndActivate(window);
                    activated.push_back(window);
                }
            }
            const std::vector<xcb_window_t> order = stackingOrder();
            const double elapsed = clock.monotonic() - shownAt;
            if (!sunk && (order.empty() || order.back() != bannerWindow())) {
                sunk = placeInStacking(bannerWindow(), order) + " at " + std::to_string(elapsed) +
                       " s, with " + std::to_string(activated.size()) + " apps' windows open";
            }
            if (activated.size() >= 4) {
                if (!shot && elapsed >= resultTimeout - 1) {
                    test::keepShot(test::screenImage(), "banner-over-the-apps");
                    shot = true;
                }
                checkedAt.push_back(elapsed);
            }
            return false;
        },
        static_cast<int>((resultTimeout + 20) * 1000));
    ASSERT_TRUE(closed) << "the banner did not close at its time-out";
    EXPECT_GE(clock.monotonic() - shownAt, resultTimeout);
    EXPECT_FALSE(sunk.has_value()) << "the banner sank under the apps' windows: " << *sunk;
    ASSERT_GE(activated.size(), 4U) << "the apps' windows did not all show while the banner was up";
    ASSERT_FALSE(checkedAt.empty());
    EXPECT_LE(checkedAt.front(), resultTimeout - 2)
        << "the apps' windows came too late to test the banner over them";
    EXPECT_GE(checkedAt.back(), resultTimeout - 1) << "the last look at the stacking order came too early";
}

TEST_F(BannerAboveX11Test, AWindowThatOpensOverItInItsOwnLayerHasItRaisedAgain) {
    answerSetUp();

    // Another client's window in the above layer, mapped after the banner, lands over it.
    test::ManagedDisplay& display = test::x11Desktop();
    xcb_connection_t* c = display.connection();
    const xcb_window_t rival = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, rival, display.root(), 800, 0, 500, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t above = display.atom("_NET_WM_STATE_ABOVE");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, rival, display.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1,
                        &above);
    xcb_map_window(c, rival);
    xcb_flush(c);

    EXPECT_TRUE(turnLoopUntil([&] {
        const std::vector<xcb_window_t> order = stackingOrder();
        return std::find(order.begin(), order.end(), rival) != order.end() && order.back() == bannerWindow();
    })) << "the banner stays "
        << placeInStacking(bannerWindow(), stackingOrder());
    EXPECT_EQ(panel.keepAbove().raisedAgain(), 1)
        << "raised again once, for the one window that opened over it";
    xcb_destroy_window(c, rival);
    xcb_flush(c);
}

} // namespace
} // namespace ostrel::ui
