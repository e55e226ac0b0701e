// Other apps' windows on X11, against openbox on a virtual display and stand-in apps: what is
// read, where frames go, which notices come, and when the role is not there or not trusted.

#include "platform/linux/X11WindowAccessibility.hpp"

#include "app/autopilot/Windows.hpp"
#include "platform/Clock.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/HeldExecutor.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/TestDeadline.hpp"
#include "support/TestWindowProgram.hpp"
#include "support/WaitUntil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace ostrel {
namespace {

using test::ManagedDisplay;
using test::TestWindowProgram;
using test::waitUntil;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Window = TestWindowProgram::Window;
using Type = TestWindowProgram::Type;

// Sends a client message to the root as a pager (or the user's panel) would.
void askManager(const ManagedDisplay& display, xcb_window_t window, const std::string& type,
                std::vector<std::uint32_t> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = display.atom(type);
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(display.connection(), 0, display.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(display.connection());
}

void activate(const ManagedDisplay& display, xcb_window_t window) {
    askManager(display, window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
}

void maximize(const ManagedDisplay& display, xcb_window_t window) {
    askManager(display, window, "_NET_WM_STATE",
               {1, display.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), display.atom("_NET_WM_STATE_MAXIMIZED_VERT"), 2});
}

bool maximized(const ManagedDisplay& display, xcb_window_t window) {
    xcb_connection_t* c = display.connection();
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, display.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
                               nullptr),
        &std::free);
    if (!reply) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, display.atom("_NET_WM_STATE_MAXIMIZED_VERT")) != atoms + count;
}

std::uint16_t clientWidth(const ManagedDisplay& display, xcb_window_t window) {
    xcb_connection_t* c = display.connection();
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    return geometry ? geometry->width : 0;
}

// The notices an observer delivered, as "name id", in order.
class Notices {
public:
    AccessibilityObserver::Callback callback() {
        return [this](const std::string& name, WindowElement element) {
            std::lock_guard guard(lock_);
            seen_.push_back(name + " " + std::to_string(element.id));
        };
    }
    std::vector<std::string> all() const {
        std::lock_guard guard(lock_);
        return seen_;
    }
    bool has(const std::string& name, std::uint64_t id) const {
        const auto seen = all();
        return std::find(seen.begin(), seen.end(), name + " " + std::to_string(id)) != seen.end();
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> seen_;
};

class X11WindowAccessibilityTest : public ::testing::Test {
protected:
    explicit X11WindowAccessibilityTest(ManagedDisplay::Options options = {}) : display(options) {
        settings.set(settingsKeys::windowConsent, true);
    }

    std::optional<Rect> frameOf(int pid, std::uint64_t id) const { return accessibility.frame({pid, id}); }

    SystemClock clock;
    ThreadExecutor deliveries{"windows-test", clock};
    ManagedDisplay display;
    X11Connection x11{display.name()};
    Settings settings{Settings::inMemory};
    // A loaded test machine's openbox may take its time to restore a maximised window.
    X11WindowAccessibility accessibility{
        x11, settings,
        {test::testDeadline(std::chrono::seconds(10)), test::testDeadline(std::chrono::milliseconds(500))}};
};

class TwoMonitorTest : public X11WindowAccessibilityTest {
protected:
    TwoMonitorTest() : X11WindowAccessibilityTest(ManagedDisplay::Options::sideBySide(2560, 1024)) {}
};

TEST_F(X11WindowAccessibilityTest, AnAppsWindowsAreListedFrontToBackWithTheirKindTitleAndFocus) {
    TestWindowProgram writer(display.name(), "Writer");
    TestWindowProgram other(display.name(), "Other");
    const auto first = writer.open("first", Window().titled("Essay"));
    const auto second = writer.open("second", Window().titled("Notes"));
    const auto dialog = writer.open("dialog", Window().typed(Type::dialog));
    const auto transient = writer.open("transient", Window().transientFor("first"));
    const auto palette = writer.open("palette", Window().typed(Type::utility));
    const auto foreign = other.open("main");
    const int pid = writer.pid();

    ASSERT_TRUE(accessibility.availability().available) << accessibility.availability().reason;
    ASSERT_TRUE(accessibility.isTrusted());
    std::vector<std::uint64_t> ids;
    for (const WindowElement& window : accessibility.windows(pid).value_or(std::vector<WindowElement>{})) {
        EXPECT_EQ(window.pid, pid);
        ids.push_back(window.id);
    }
    EXPECT_THAT(ids, UnorderedElementsAre(first, second, dialog, transient, palette));

    const struct {
        std::uint64_t id;
        const char* subrole;
    } kinds[] = {{first, accessibility::standardWindow},
                 {dialog, "AXDialog"},
                 {transient, "AXDialog"},
                 {palette, "AXFloatingWindow"}};
    for (const auto& kind : kinds) {
        EXPECT_EQ(accessibility.subrole({pid, kind.id}), std::optional<std::string>(kind.subrole)) << kind.id;
    }
    // Another app's window is not this app's element.
    EXPECT_EQ(accessibility.subrole({pid, foreign}), std::nullopt);
    EXPECT_EQ(accessibility.title({pid, first}), "Essay");
    writer.title("first", "Café – draft");
    EXPECT_EQ(accessibility.title({pid, first}), "Café – draft");
    EXPECT_EQ(accessibility.document({pid, first}), std::nullopt);
    EXPECT_EQ(accessibility.minimized({pid, first}), false);

    // The front standard window is the one last active; raising one puts it first.
    activate(display, second);
    ASSERT_TRUE(waitUntil([&] { return accessibility.focusedWindow(pid) == WindowElement{pid, second}; }));
    activate(display, first);
    ASSERT_TRUE(waitUntil([&] { return accessibility.focusedWindow(pid) == WindowElement{pid, first}; }));
    const auto list = accessibility.windows(pid).value_or(std::vector<WindowElement>{});
    const auto at = [&](std::uint64_t id) {
        return std::find(list.begin(), list.end(), WindowElement{pid, id}) - list.begin();
    };
    EXPECT_LT(at(first), at(second));
    EXPECT_EQ(Windows::front(accessibility, pid), (WindowElement{pid, first}));
    // Another app taking the focus leaves this one's last active window its focused one.
    activate(display, foreign);
    ASSERT_TRUE(waitUntil([&] { return display.activeWindow() == foreign; }));
    EXPECT_EQ(accessibility.focusedWindow(pid), (WindowElement{pid, first}));

    writer.quit();
    EXPECT_EQ(accessibility.windows(pid), std::nullopt);
    EXPECT_EQ(accessibility.observe(pid, deliveries, [](const std::string&, WindowElement) {}), nullptr);
}

TEST_F(X11WindowAccessibilityTest, AnOuterFrameIsSetAndReadBackAlsoFromMaximised) {
    TestWindowProgram app(display.name(), "Writer");
    const auto id = app.open("main", Window().at(300, 200, 50, 60));
    const int pid = app.pid();

    const auto opened = frameOf(pid, id);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->x, 50);
    EXPECT_EQ(opened->y, 60);
    EXPECT_GT(opened->width, 300) << "the decorations are part of the frame";
    EXPECT_GT(opened->height, 200);

    const Rect wanted{100, 120, 500, 400};
    ASSERT_TRUE(accessibility.setSize({pid, id}, wanted.width, wanted.height));
    ASSERT_TRUE(accessibility.setPosition({pid, id}, wanted.x, wanted.y));
    ASSERT_TRUE(waitUntil([&] { return frameOf(pid, id) == wanted; })) << frameOf(pid, id)->x;
    EXPECT_LT(clientWidth(display, id), 500);

    maximize(display, id);
    ASSERT_TRUE(waitUntil([&] { return maximized(display, id); }));
    const Rect again{200, 100, 640, 480};
    ASSERT_TRUE(accessibility.setSize({pid, id}, again.width, again.height));
    ASSERT_TRUE(accessibility.setPosition({pid, id}, again.x, again.y));
    ASSERT_TRUE(waitUntil([&] { return frameOf(pid, id) == again; }));
    EXPECT_FALSE(maximized(display, id));

    app.close("main");
    EXPECT_FALSE(accessibility.setPosition({pid, id}, 0, 0));
    EXPECT_EQ(frameOf(pid, id), std::nullopt);
}

TEST_F(TwoMonitorTest, HalvesAndTheWholeGoOnTheMonitorHoldingMostOfTheWindow) {
    std::vector<Rect> screens;
    for (const auto& monitor : display.monitors()) {
        screens.push_back(Rect{static_cast<double>(monitor.x), static_cast<double>(monitor.y),
                               static_cast<double>(monitor.width), static_cast<double>(monitor.height)});
    }
    ASSERT_EQ(screens.size(), 2u);
    using Placement = RoutineEdits::Placement;
    const struct {
        const char* what;
        Placement placement;
        int startX;
        Rect expected;
    } cases[] = {
        {"left, on the right monitor", Placement{Placement::Left{}}, 1500, {1280, 0, 640, 1024}},
        {"right, on the left monitor", Placement{Placement::Right{}}, 100, {640, 0, 640, 1024}},
        {"full, on the right monitor", Placement{Placement::Full{}}, 1400, {1280, 0, 1280, 1024}},
    };
    TestWindowProgram app(display.name(), "Writer");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto id = app.open("w" + std::to_string(++n), Window().at(300, 200, c.startX, 100));
        const WindowElement window{app.pid(), id};
        const auto target = Windows::target(c.placement, accessibility.frame(window), screens);
        ASSERT_TRUE(target);
        EXPECT_EQ(*target, c.expected);
        ASSERT_TRUE(accessibility.setSize(window, target->width, target->height));
        ASSERT_TRUE(accessibility.setPosition(window, target->x, target->y));
        EXPECT_TRUE(waitUntil([&] { return accessibility.frame(window) == target; }));
    }
}

TEST_F(X11WindowAccessibilityTest, NoticesFollowTheAppsWindowsOnly) {
    TestWindowProgram app(display.name(), "Writer");
    TestWindowProgram other(display.name(), "Other");
    const auto main = app.open("main", Window().at(300, 200, 50, 60));
    const auto foreign = other.open("main");
    const int pid = app.pid();

    Notices notices;
    const auto observer = accessibility.observe(pid, deliveries, notices.callback());
    ASSERT_TRUE(observer);
    for (const char* name : {accessibility::focusedWindowChanged, accessibility::windowCreated,
                             accessibility::windowMiniaturized, accessibility::windowDeminiaturized}) {
        EXPECT_TRUE(observer->add(WindowElement::application(pid), name));
    }
    for (const char* name : {accessibility::elementDestroyed, accessibility::windowMoved, accessibility::windowResized,
                             accessibility::titleChanged}) {
        EXPECT_TRUE(observer->add({pid, main}, name));
    }
    EXPECT_FALSE(observer->add({pid, foreign}, accessibility::titleChanged));
    EXPECT_FALSE(observer->add(WindowElement::application(other.pid()), accessibility::windowCreated));

    app.title("main", "Renamed");
    ASSERT_TRUE(waitUntil([&] { return notices.has(accessibility::titleChanged, main); }));
    // A move alone: moved, not resized (the title change after it marks the end).
    ASSERT_TRUE(accessibility.setPosition({pid, main}, 400, 300));
    ASSERT_TRUE(waitUntil([&] { return frameOf(pid, main) && frameOf(pid, main)->x == 400; }));
    app.title("main", "Renamed again");
    ASSERT_TRUE(waitUntil([&] {
        const auto seen = notices.all();
        return std::count(seen.begin(), seen.end(), std::string(accessibility::titleChanged) + " " + std::to_string(main)) == 2;
    }));
    EXPECT_TRUE(notices.has(accessibility::windowMoved, main));
    EXPECT_FALSE(notices.has(accessibility::windowResized, main));
    ASSERT_TRUE(accessibility.setSize({pid, main}, 600, 500));
    EXPECT_TRUE(waitUntil([&] { return notices.has(accessibility::windowResized, main); }));

    app.iconify("main");
    ASSERT_TRUE(waitUntil([&] { return notices.has(accessibility::windowMiniaturized, main); }));
    EXPECT_EQ(accessibility.minimized({pid, main}), true);
    activate(display, main);
    ASSERT_TRUE(waitUntil([&] { return notices.has(accessibility::windowDeminiaturized, main); }));
    EXPECT_TRUE(waitUntil([&] { return notices.has(accessibility::focusedWindowChanged, main); }));

    const auto second = app.open("second");
    ASSERT_TRUE(waitUntil([&] { return notices.has(accessibility::windowCreated, second); }));
    app.close("main");
    ASSERT_TRUE(waitUntil([&] { return notices.has(accessibility::elementDestroyed, main); }));

    // The other app's own doings reached no one here.
    other.title("main", "Elsewhere");
    other.iconify("main");
    for (const std::string& notice : notices.all()) {
        EXPECT_EQ(notice.find(std::to_string(foreign)), std::string::npos) << notice;
    }
}

TEST_F(X11WindowAccessibilityTest, TrustIsTheConsentAskedForOnceAndTheManagerBeingThere) {
    Settings asked{Settings::inMemory};
    X11WindowAccessibility fresh{x11, asked};
    TestWindowProgram app(display.name(), "Writer");
    app.open("main");

    test::HeldExecutor held;
    const Subscription trust = fresh.subscribeTrust(held, [] {});
    EXPECT_FALSE(fresh.isTrusted());
    EXPECT_EQ(fresh.windows(app.pid()), std::nullopt);
    EXPECT_EQ(fresh.observe(app.pid(), deliveries, [](const std::string&, WindowElement) {}), nullptr);

    fresh.requestTrust();
    EXPECT_EQ(held.runAll(), 1);
    EXPECT_TRUE(fresh.isTrusted());
    EXPECT_EQ(asked.boolean(settingsKeys::windowConsent), true);
    EXPECT_TRUE(fresh.windows(app.pid()));
    fresh.requestTrust();
    EXPECT_EQ(held.runAll(), 0) << "granted already: no notice";

    // The manager leaving takes trust and the role with it, and says so.
    display.stopWindowManager();
    int notices = 0;
    EXPECT_TRUE(waitUntil([&] {
        notices += held.runAll();
        return notices > 0;
    }));
    EXPECT_FALSE(fresh.isTrusted());
    EXPECT_THAT(fresh.availability().reason, ::testing::HasSubstr("no EWMH window manager"));
}

TEST(X11WindowAccessibilityAvailability, AWaylandSessionOrNoDisplayIsNotAvailable) {
    const struct {
        const char* what;
        std::map<std::string, std::string> environment;
        const char* reason;
    } cases[] = {
        {"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "Wayland"},
        {"Wayland by session type", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, "Wayland"},
        {"no display", {}, "no X display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto display = X11Connection::displayFrom([&](const std::string& name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional(found->second);
        });
        ASSERT_FALSE(display.name);
        const auto x11 = X11Connection::unavailable(display.reason);
        Settings settings{Settings::inMemory};
        settings.set(settingsKeys::windowConsent, true);
        X11WindowAccessibility accessibility{*x11, settings};
        EXPECT_FALSE(accessibility.availability().available);
        EXPECT_THAT(accessibility.availability().reason, ::testing::HasSubstr(c.reason));
        EXPECT_FALSE(accessibility.isTrusted());
        EXPECT_EQ(accessibility.windows(::getpid()), std::nullopt);
    }
}

} // namespace
} // namespace ostrel
