// Other apps' windows on X11, against openbox on a virtual display and stand-in apps: what is
// read, where frames go, which notices come, and when the role is not there or not trusted.

#include "platform/linux/x11/X11WindowAccessibility.hpp"

#include "app/autopilot/Windows.hpp"
#include "app/signals/WindowSignal.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/observations/Signal.hpp"
#include "core/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/HeldExecutor.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "support/GtkWindowProgram.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/PrivateBus.hpp"
#include "support/Printers.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "support/TestWindowProgram.hpp"
#include "support/WaitUntil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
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
    // An EWMH request: a 32-bit client message about the target window, sent to the root with
    // substructure redirect and notify so that the window manager, not the window, receives it;
    // data32 holds five words.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = display.atom(type);
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(display.connection(), 0, display.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // Flushed at once, since no reply is waited on to push the request out.
    xcb_flush(display.connection());
}

void activate(const ManagedDisplay& display, xcb_window_t window) {
    // Source indication 2 marks a pager as the sender (EWMH), followed by the current time and no
    // currently active window of the requester.
    askManager(display, window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
}

void maximize(const ManagedDisplay& display, xcb_window_t window) {
    // Action 1 adds both maximised states in one request, and the trailing 2 again marks a pager
    // as the source.
    askManager(display, window, "_NET_WM_STATE",
               {1, display.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), display.atom("_NET_WM_STATE_MAXIMIZED_VERT"), 2});
}

bool maximized(const ManagedDisplay& display, xcb_window_t window) {
    xcb_connection_t* c = display.connection();
    // Reads up to 64 atoms (the length is counted in 32-bit units); the unique_ptr frees the reply
    // on every path.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, display.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
                               nullptr),
        &std::free);
    // A failed request, for example for a window that is gone, reads as not maximised.
    if (!reply) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    // Only the vertical state is looked for; maximize() adds it together with the horizontal one.
    return std::find(atoms, atoms + count, display.atom("_NET_WM_STATE_MAXIMIZED_VERT")) != atoms + count;
}

std::uint16_t clientWidth(const ManagedDisplay& display, xcb_window_t window) {
    xcb_connection_t* c = display.connection();
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    // The client area alone, without the manager's decorations; 0 when the geometry can't be read.
    return geometry ? geometry->width : 0;
}

// Whether the window manager's frame of a client window is mapped (openbox unmaps it once a
// minimise is over).
bool frameShown(const ManagedDisplay& display, xcb_window_t window) {
    xcb_connection_t* c = display.connection();
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    if (!tree) {
        return false;
    }
    // query_tree's parent of a reparented client is the manager's frame, and that frame's map
    // state is what is read.
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, tree->parent), nullptr), &std::free);
    return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

// The notices an observer delivered, as "name id", in order.
class Notices {
public:
    AccessibilityObserver::Callback callback() {
        // Runs on the observer's delivery thread, so each notice is appended under the lock as its
        // name and the element's id.
        return [this](const std::string& name, WindowElement element) {
            std::lock_guard guard(lock_);
            seen_.push_back(name + " " + std::to_string(element.id));
        };
    }
    // Returns a copy, so callers can scan it while more notices keep arriving.
    std::vector<std::string> all() const {
        std::lock_guard guard(lock_);
        return seen_;
    }
    bool has(const std::string& name, std::uint64_t id) const {
        const auto seen = all();
        return std::find(seen.begin(), seen.end(), name + " " + std::to_string(id)) != seen.end();
    }

private:
    // mutable so the const readers can lock it too.
    mutable std::mutex lock_;
    std::vector<std::string> seen_;
};

class X11WindowAccessibilityTest : public ::testing::Test {
protected:
    // Defaults to one plain screen; subclasses pass other display options. Consent is granted up
    // front, so the fixture's role starts trusted.
    explicit X11WindowAccessibilityTest(ManagedDisplay::Options options = {}) : display(options) {
        settings.set(settingsKeys::windowConsent, true);
    }

    std::optional<Rect> frameOf(int pid, std::uint64_t id) const { return accessibility.frame({pid, id}); }

    SystemClock clock;
    // The thread observer callbacks are delivered on; tests pass it to observe().
    ThreadExecutor deliveries{"windows-test", clock};
    // Members are built in this order: the display and its window manager, the connection to it,
    // the settings, and last the role that uses both.
    ManagedDisplay display;
    X11Connection x11{display.name()};
    Settings settings{Settings::inMemory};
    // A loaded test machine's openbox may take its time to restore a maximised window.
    X11WindowAccessibility accessibility{
        x11, settings,
        {test::testDeadline(std::chrono::seconds(10)), test::testDeadline(std::chrono::milliseconds(500)),
         test::testDeadline(std::chrono::seconds(10))}};
};

class TwoMonitorTest : public X11WindowAccessibilityTest {
protected:
    TwoMonitorTest() : X11WindowAccessibilityTest(ManagedDisplay::Options::sideBySide(2560, 1024)) {}
};

class AnimatingManagerTest : public X11WindowAccessibilityTest {
protected:
    AnimatingManagerTest() : X11WindowAccessibilityTest(ManagedDisplay::Options::animated()) {}
};

TEST_F(X11WindowAccessibilityTest, AnAppsWindowsAreListedFrontToBackWithTheirKindTitleAndFocus) {
    TestWindowProgram writer(display.name(), "Writer");
    TestWindowProgram other(display.name(), "Other");
    // open returns the new window's id, which is the id the role reports for it.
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
    // value_or turns a missing list into an empty one, so the loop and the next check run either
    // way.
    for (const WindowElement& window : accessibility.windows(pid).value_or(std::vector<WindowElement>{})) {
        EXPECT_EQ(window.pid, pid);
        ids.push_back(window.id);
    }
    // Every Writer window is listed, dialogs, transients and utility windows included, while the
    // other program's window is not.
    EXPECT_THAT(ids, UnorderedElementsAre(first, second, dialog, transient, palette));

    const struct {
        std::uint64_t id;
        const char* subrole;
    } kinds[] = {{first, accessibility::standardWindow},
                 {dialog, "AXDialog"},
                 {transient, "AXDialog"},
                 {palette, "AXFloatingWindow"}};
    // A plain window is standard, a dialog type or a window transient for another is a dialog, and
    // a utility window is floating.
    for (const auto& kind : kinds) {
        EXPECT_EQ(accessibility.subrole({pid, kind.id}), std::optional<std::string>(kind.subrole)) << kind.id;
    }
    // Another app's window is not this app's element.
    EXPECT_EQ(accessibility.subrole({pid, foreign}), std::nullopt);
    EXPECT_EQ(accessibility.title({pid, first}), "Essay");
    writer.title("first", "Café – draft");
    // Titles are read live, without waiting, so a non-ASCII rename shows straight away.
    EXPECT_EQ(accessibility.title({pid, first}), "Café – draft");
    // The window has no document here, and a freshly opened window is not minimised.
    EXPECT_EQ(accessibility.document({pid, first}), std::nullopt);
    EXPECT_EQ(accessibility.minimized({pid, first}), false);

    // The front standard window is the one last active; raising one puts it first.
    activate(display, second);
    // Activation goes through the window manager, so the focus is polled.
    ASSERT_TRUE(waitUntil([&] { return accessibility.focusedWindow(pid) == WindowElement{pid, second}; }));
    activate(display, first);
    ASSERT_TRUE(waitUntil([&] { return accessibility.focusedWindow(pid) == WindowElement{pid, first}; }));
    const auto list = accessibility.windows(pid).value_or(std::vector<WindowElement>{});
    // The index of a window in the list; one that is missing gives the list's size.
    const auto at = [&](std::uint64_t id) {
        return std::find(list.begin(), list.end(), WindowElement{pid, id}) - list.begin();
    };
    // Front to back: the window just activated comes before the one activated earlier.
    EXPECT_LT(at(first), at(second));
    EXPECT_EQ(Windows::front(accessibility, pid), (WindowElement{pid, first}));
    // Another app taking the focus leaves this one's last active window its focused one.
    activate(display, foreign);
    ASSERT_TRUE(waitUntil([&] { return display.activeWindow() == foreign; }));
    EXPECT_EQ(accessibility.focusedWindow(pid), (WindowElement{pid, first}));

    // Once the process has quit, its windows read as no list at all, not an empty one, and it can
    // no longer be observed.
    writer.quit();
    EXPECT_EQ(accessibility.windows(pid), std::nullopt);
    EXPECT_EQ(accessibility.observe(pid, deliveries, [](const std::string&, WindowElement) {}), nullptr);
}

TEST_F(X11WindowAccessibilityTest, AnOuterFrameIsSetAndReadBackAlsoFromMaximised) {
    TestWindowProgram app(display.name(), "Writer");
    const auto id = app.open("main", Window().at(300, 200, 50, 60));
    const int pid = app.pid();

    // The outer frame keeps the requested corner (50, 60) and is larger than the 300x200 client by
    // its decorations.
    const auto opened = frameOf(pid, id);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->x, 50);
    EXPECT_EQ(opened->y, 60);
    EXPECT_GT(opened->width, 300) << "the decorations are part of the frame";
    EXPECT_GT(opened->height, 200);

    const Rect wanted{100, 120, 500, 400};
    // Size and position are two separate requests that the manager applies asynchronously, so the
    // frame is polled until it reads exactly the wanted rect.
    ASSERT_TRUE(accessibility.setSize({pid, id}, wanted.width, wanted.height));
    ASSERT_TRUE(accessibility.setPosition({pid, id}, wanted.x, wanted.y));
    ASSERT_TRUE(waitUntil([&] { return frameOf(pid, id) == wanted; })) << frameOf(pid, id)->x;
    // The wanted 500 is the outer width, so the client inside is narrower.
    EXPECT_LT(clientWidth(display, id), 500);

    // From a maximised window the same calls still land on the asked frame and leave the window no
    // longer maximised.
    maximize(display, id);
    ASSERT_TRUE(waitUntil([&] { return maximized(display, id); }));
    const Rect again{200, 100, 640, 480};
    ASSERT_TRUE(accessibility.setSize({pid, id}, again.width, again.height));
    ASSERT_TRUE(accessibility.setPosition({pid, id}, again.x, again.y));
    ASSERT_TRUE(waitUntil([&] { return frameOf(pid, id) == again; }));
    EXPECT_FALSE(maximized(display, id));

    // For a closed window, setting fails and reading gives no frame.
    app.close("main");
    EXPECT_FALSE(accessibility.setPosition({pid, id}, 0, 0));
    EXPECT_EQ(frameOf(pid, id), std::nullopt);
}

// Closing one window as its close button would: the manager asks it (WM_DELETE_WINDOW) and the app
// closes that window only; a window that takes no polite close is left open, never killed.
TEST_F(X11WindowAccessibilityTest, AWindowIsAskedToCloseOnlyPolitely) {
    TestWindowProgram app(display.name(), "Writer");
    const auto essay = app.open("essay", Window().titled("essay.odt"));
    const auto notes = app.open("notes", Window().titled("notes.odt"));
    const auto stubborn = app.open("stubborn", Window().titled("stubborn").refusingDelete());
    const int pid = app.pid();

    // true means the request went out politely; waitFor then blocks until the program reports that
    // it deleted the essay window.
    ASSERT_TRUE(accessibility.closeWindow({pid, essay}));
    app.waitFor("deleted essay");
    // The window leaves the list only once the app has destroyed it, so the list is polled.
    EXPECT_TRUE(waitUntil([&] {
        const auto list = accessibility.windows(pid).value_or(std::vector<WindowElement>{});
        return std::find(list.begin(), list.end(), WindowElement{pid, essay}) == list.end();
    }));
    EXPECT_EQ(accessibility.title({pid, notes}), "notes.odt") << "the app's other windows stay";

    // A window that refuses the delete makes closeWindow return false; the process keeps running
    // and the window keeps its title.
    EXPECT_FALSE(accessibility.closeWindow({pid, stubborn}));
    EXPECT_FALSE(app.hasExited());
    EXPECT_EQ(accessibility.title({pid, stubborn}), "stubborn");
    // Another process's window, or one that is gone, is not this element.
    EXPECT_FALSE(accessibility.closeWindow({pid + 1, notes}));
    EXPECT_FALSE(accessibility.closeWindow({pid, essay}));
}

// A real GTK app under openbox: each placement is one move-resize and settles where asked, ten
// times in a row, every time both the place and the size changing.
TEST_F(X11WindowAccessibilityTest, TenPlacementsInARowOfAGtkAppEachSettleWhereAsked) {
    // Skipped, with the reason given, where the GTK test program cannot run.
    if (const auto missing = test::GtkWindowProgram::missing()) {
        GTEST_SKIP() << *missing;
    }
    test::TempDir home;
    test::PrivateBus bus; // GTK's application registers on a session bus: one of the test's own
    // A clean environment: a temporary home, runtime and config dirs, the private bus, and GDK
    // forced onto X11 on this display, so the app draws on nothing of the host session.
    test::GtkWindowProgram app({"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string(),
                                "XDG_CONFIG_HOME=" + (home.path() / ".config").string(),
                                "XDG_CACHE_HOME=" + (home.path() / ".cache").string(), "PATH=/usr/bin:/bin",
                                "LANG=C.UTF-8", "GDK_BACKEND=x11", "DISPLAY=" + display.name(),
                                "DBUS_SESSION_BUS_ADDRESS=" + bus.address()},
                               "org.ostrel.TestNotes", "Placed ten times");
    std::optional<WindowElement> window;
    // Polling also stops when the app has ended, so a crash fails with its output rather than a
    // timeout.
    ASSERT_TRUE(waitUntil([&] {
        window = Windows::front(accessibility, app.pid());
        return window.has_value() || app.ended();
    })) << "no window of the GTK app";
    ASSERT_TRUE(window) << app.output();
    // The frame may not yet be readable when the window is first listed, so it is polled too.
    ASSERT_TRUE(waitUntil([&] { return accessibility.frame(*window).has_value(); }));

    // The two targets differ in every field, so each placement changes both place and size: 640
    // wide and 1024 - 300 = 724 high at the origin, then 500x400 at (700, 60).
    const Rect targets[] = {{0, 0, 640, 1024 - 300}, {700, 60, 500, 400}};
    for (int placement = 0; placement < 10; ++placement) {
        const Rect& wanted = targets[placement % 2];
        // setFrame sets place and size in one call, unlike the separate setSize and setPosition
        // used elsewhere.
        ASSERT_TRUE(accessibility.setFrame(*window, wanted)) << "placement " << placement;
        // Exact equality: a frame settling even one pixel off fails that placement, with both
        // rects printed.
        ASSERT_TRUE(waitUntil([&] { return accessibility.frame(*window) == std::optional(wanted); }))
            << "placement " << placement << ": wanted " << testing::PrintToString(wanted) << ", read back "
            << testing::PrintToString(accessibility.frame(*window));
    }
}

TEST_F(TwoMonitorTest, HalvesAndTheWholeGoOnTheMonitorHoldingMostOfTheWindow) {
    std::vector<Rect> screens;
    // The display's monitors in screen coordinates, here (0, 0, 1280, 1024) and (1280, 0, 1280,
    // 1024).
    for (const auto& monitor : display.monitors()) {
        screens.push_back(Rect{static_cast<double>(monitor.x), static_cast<double>(monitor.y),
                               static_cast<double>(monitor.width), static_cast<double>(monitor.height)});
    }
    ASSERT_EQ(screens.size(), 2u);
    using Placement = RoutineEdits::Placement;
    // Each start x puts a 300-wide window mostly on one monitor (1500–1800 and 1400–1700 on the
    // right one, 100–400 on the left), and the half or whole is of that monitor; for example, the
    // right half of the left monitor starts at 1280 / 2 = 640 and is 640 wide.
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
        // A new window per case, named w1, w2 and w3, so an earlier placement has no bearing on a
        // later one.
        const auto id = app.open("w" + std::to_string(++n), Window().at(300, 200, c.startX, 100));
        const WindowElement window{app.pid(), id};
        // The target comes from the window's current frame and the monitors, and is then applied
        // and read back.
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
    // Observes the Writer process only; notices arrive on the deliveries thread.
    const auto observer = accessibility.observe(pid, deliveries, notices.callback());
    ASSERT_TRUE(observer);
    // App-wide notices are added on the application element, and per-window ones on the window
    // itself.
    for (const char* name : {accessibility::focusedWindowChanged, accessibility::windowCreated,
                             accessibility::windowMiniaturized, accessibility::windowDeminiaturized}) {
        EXPECT_TRUE(observer->add(WindowElement::application(pid), name));
    }
    for (const char* name : {accessibility::elementDestroyed, accessibility::windowMoved, accessibility::windowResized,
                             accessibility::titleChanged}) {
        EXPECT_TRUE(observer->add({pid, main}, name));
    }
    // This observer refuses a window of another process and another app as a whole.
    EXPECT_FALSE(observer->add({pid, foreign}, accessibility::titleChanged));
    EXPECT_FALSE(observer->add(WindowElement::application(other.pid()), accessibility::windowCreated));

    app.title("main", "Renamed");
    // Each wait is for the notice to reach the delivery thread, not just for the change itself.
    ASSERT_TRUE(waitUntil([&] { return notices.has(accessibility::titleChanged, main); }));
    // A move alone: moved, not resized (the title change after it marks the end).
    ASSERT_TRUE(accessibility.setPosition({pid, main}, 400, 300));
    ASSERT_TRUE(waitUntil([&] { return frameOf(pid, main) && frameOf(pid, main)->x == 400; }));
    app.title("main", "Renamed again");
    ASSERT_TRUE(waitUntil([&] {
        const auto seen = notices.all();
        // Two title changes in all: the first rename and the marker after the move.
        return std::count(seen.begin(), seen.end(), std::string(accessibility::titleChanged) + " " + std::to_string(main)) == 2;
    }));
    EXPECT_TRUE(notices.has(accessibility::windowMoved, main));
    EXPECT_FALSE(notices.has(accessibility::windowResized, main));
    // A size change does raise a resize notice.
    ASSERT_TRUE(accessibility.setSize({pid, main}, 600, 500));
    EXPECT_TRUE(waitUntil([&] { return notices.has(accessibility::windowResized, main); }));

    // Minimised from the app's side; the role must then report the window as minimised.
    app.iconify("main");
    ASSERT_TRUE(waitUntil([&] { return notices.has(accessibility::windowMiniaturized, main); }));
    EXPECT_EQ(accessibility.minimized({pid, main}), true);
    // Activating the minimised window restores it, which gives both a restore notice and a focus
    // notice.
    activate(display, main);
    ASSERT_TRUE(waitUntil([&] { return notices.has(accessibility::windowDeminiaturized, main); }));
    EXPECT_TRUE(waitUntil([&] { return notices.has(accessibility::focusedWindowChanged, main); }));

    const auto second = app.open("second");
    // windowCreated carries the new window's id, though it was added on the application element.
    ASSERT_TRUE(waitUntil([&] { return notices.has(accessibility::windowCreated, second); }));
    app.close("main");
    // Closing the observed window gives elementDestroyed with that window's id.
    ASSERT_TRUE(waitUntil([&] { return notices.has(accessibility::elementDestroyed, main); }));

    // The other app's own doings reached no one here.
    other.title("main", "Elsewhere");
    other.iconify("main");
    // No recorded notice mentions the other app's window id.
    for (const std::string& notice : notices.all()) {
        EXPECT_EQ(notice.find(std::to_string(foreign)), std::string::npos) << notice;
    }
}

// openbox animates a minimise and a restore by moving a title bar between the window's place and
// where its icon would be, below the screen. A frame read when the restore is noticed, as the
// window source reads it, is where the window settled; the animation's steps are no move.
TEST_F(AnimatingManagerTest, AMinimisedAndRestoredWindowsFrameIsWhereItSettledNeverAStepOfTheWay) {
    TestWindowProgram app(display.name(), "Writer");
    const auto main = app.open("main", Window().at(300, 200, 50, 60));
    const int pid = app.pid();
    // The frame before any minimise; the minimise and restore notices must both read this same
    // frame.
    const auto placed = frameOf(pid, main);
    ASSERT_TRUE(placed);

    // Each notice with the frame read for it on the notice's thread.
    std::mutex lock;
    std::vector<std::pair<std::string, std::optional<Rect>>> heard;
    // The frame is read inside the callback, at the moment the notice is handled.
    const auto observer = accessibility.observe(pid, deliveries, [&](const std::string& name, WindowElement element) {
        const auto frame = accessibility.frame(element);
        std::lock_guard guard(lock);
        heard.emplace_back(name, frame);
    });
    ASSERT_TRUE(observer);
    for (const char* name : {accessibility::windowMiniaturized, accessibility::windowDeminiaturized}) {
        ASSERT_TRUE(observer->add(WindowElement::application(pid), name));
    }
    for (const char* name : {accessibility::windowMoved, accessibility::windowResized}) {
        ASSERT_TRUE(observer->add({pid, main}, name));
    }
    // Where the user's own move puts the window, at the same size.
    const Rect moved{400, 300, placed->width, placed->height};
    // True for a notice of that name carrying that frame, or carrying any frame when none is
    // given.
    const auto has = [&](const std::string& name, const std::optional<Rect>& frame = std::nullopt) {
        std::lock_guard guard(lock);
        return std::ranges::any_of(heard, [&](const auto& notice) {
            return notice.first == name && (!frame || notice.second == frame);
        });
    };

    app.iconify("main");
    ASSERT_TRUE(waitUntil([&] { return has(accessibility::windowMiniaturized); }));
    // The user restores it some time later, once the minimise is over: openbox unmaps its frame then.
    ASSERT_TRUE(waitUntil([&] { return !frameShown(display, main); }));
    activate(display, main);
    ASSERT_TRUE(waitUntil([&] { return has(accessibility::windowDeminiaturized); }));
    // A move of the user's own: the one move there is.
    ASSERT_TRUE(accessibility.setPosition({pid, main}, moved.x, moved.y));
    ASSERT_TRUE(waitUntil([&] { return has(accessibility::windowMoved, moved); }));

    // Held for the final check, so no late notice changes the list while it is compared.
    std::lock_guard guard(lock);
    // Exactly these three notices in this order: an animation step heard as a move or resize, or a
    // frame read mid-animation, would break it.
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::optional<Rect>>>{
                         {accessibility::windowMiniaturized, placed},
                         {accessibility::windowDeminiaturized, placed},
                         {accessibility::windowMoved, moved}}));
}

// The same through the window source, from openbox to the recorded rows: the minimise and the
// restore carry the window's own frame, and the animation leaves no frame change behind.
TEST_F(AnimatingManagerTest, TheWindowSourceRecordsARestoredWindowWhereItSettled) {
    test::TempDir folder;
    std::filesystem::create_directories(folder / "applications");
    // StartupWMClass=Writer ties the test program's windows to org.test.Writer, the id the
    // recorded payloads carry.
    folder.write("applications/org.test.Writer.desktop", "[Desktop Entry]\nType=Application\nName=Writer\nExec=" +
                                                             std::string(OSTREL_TEST_WINDOW) + "\nStartupWMClass=Writer\n");
    const auto entries = std::make_shared<const DesktopEntries>(DesktopEntries::scan({folder / "applications"}, ""));
    // Every environment lookup yields nothing.
    const AppInfo::Environment environment = [](const std::string&) { return std::optional<std::string>(); };
    const XdgOpener opener(environment);
    X11Workspace workspace(x11, {[&] { return entries; }, {}, {}}, opener, environment);
    // A fresh database in the temporary folder; watch copies each observation into recorded as it
    // is written.
    Store store(folder / "quev.sqlite");
    ObservationWriter writer(store);
    std::mutex lock;
    std::vector<SignalObservation> recorded;
    writer.watch([&](const SignalObservation& observation) {
        std::lock_guard guard(lock);
        recorded.push_back(observation);
    });
    // The payloads of one signal, in the order they were recorded.
    const auto rows = [&](const Signal& signal) {
        std::lock_guard guard(lock);
        std::vector<std::string> payloads;
        for (const SignalObservation& observation : recorded) {
            if (observation.signal == signal) {
                payloads.push_back(observation.payload);
            }
        }
        return payloads;
    };
    // The source runs on its own queue, which the probe below also posts to.
    auto queue = std::make_unique<ThreadExecutor>("Ostrel.accessibility", clock);
    // No exclusions and no browser callback, so only the Writer's window signals matter here.
    auto windows = std::make_unique<WindowSignal>(accessibility, workspace, writer, clock, *queue, ExclusionList{},
                                                  WindowSignal::BrowserWindowChanged{});
    windows->start();

    TestWindowProgram app(display.name(), "Writer");
    const auto main = app.open("main", Window().at(300, 200, 50, 60));
    // Watched a moment after its launch: its window is the front one then.
    ASSERT_TRUE(waitUntil([&] { return !rows(Signal::windowFocus).empty(); }));
    const auto placed = frameOf(app.pid(), main);
    ASSERT_TRUE(placed);
    // The expected payload for a frame, in whole pixels with keys in this fixed order; for
    // example, frame (50, 60, 310, 230) with "" gives
    // {"bundleID":"org.test.Writer","frame":{"height":230,"width":310,"x":50,"y":60}}.
    const auto payload = [](const Rect& frame, const char* minimized) {
        return R"({"bundleID":"org.test.Writer","frame":{"height":)" + std::to_string(int(frame.height)) +
               R"(,"width":)" + std::to_string(int(frame.width)) + R"(,"x":)" + std::to_string(int(frame.x)) +
               R"(,"y":)" + std::to_string(int(frame.y)) + "}" + minimized + "}";
    };

    app.iconify("main");
    ASSERT_TRUE(waitUntil([&] { return !rows(Signal::windowMinimize).empty(); }));
    // Restores only after openbox has unmapped the frame, so the restore starts from a fully
    // hidden window.
    ASSERT_TRUE(waitUntil([&] { return !frameShown(display, main); }));
    activate(display, main);
    ASSERT_TRUE(waitUntil([&] { return !rows(Signal::windowUnminimize).empty(); }));
    // Any move the source heard settles within its settle delay: once that has passed on its
    // own queue, a frame change left behind would be recorded.
    std::atomic<bool> settled = false;
    // Posted on the source's queue after its settle delay plus a margin, so it runs behind any
    // settle task queued for a move the source heard.
    TaskHandle probe = queue->postAfter(WindowSignal::settleDelay + 0.5, [&] { settled = true; });
    ASSERT_TRUE(waitUntil([&] { return settled.load(); }));
    // Writes out anything still pending, so the rows below are complete.
    writer.flush();

    // One minimise row and one restore row, both with the frame from before the minimise, and no
    // frame row at all.
    EXPECT_EQ(rows(Signal::windowMinimize), std::vector<std::string>{payload(*placed, R"(,"minimized":true)")});
    EXPECT_EQ(rows(Signal::windowUnminimize), std::vector<std::string>{payload(*placed, "")});
    EXPECT_EQ(rows(Signal::windowFrame), std::vector<std::string>{});
    // The source goes on its own queue, and its window observers with it.
    std::promise<void> gone;
    queue->post([&] {
        windows.reset();
        gone.set_value();
    });
    // Waits until the source is gone before the queue and the role it used are torn down at the
    // end of the test.
    gone.get_future().wait();
}

TEST_F(X11WindowAccessibilityTest, TrustIsTheConsentAskedForOnceAndTheManagerBeingThere) {
    // Its own settings, with no consent, so unlike the fixture's role this one starts untrusted.
    Settings asked{Settings::inMemory};
    X11WindowAccessibility fresh{x11, asked};
    TestWindowProgram app(display.name(), "Writer");
    app.open("main");

    // Tasks posted here run only when runAll is called, which returns how many ran, so trust
    // notices can be counted exactly.
    test::HeldExecutor held;
    // Trust changes are posted to held; only their count matters, so the handler is empty.
    const Subscription trust = fresh.subscribeTrust(held, [] {});
    // Without consent there is no trust, no window list and no observer.
    EXPECT_FALSE(fresh.isTrusted());
    EXPECT_EQ(fresh.windows(app.pid()), std::nullopt);
    EXPECT_EQ(fresh.observe(app.pid(), deliveries, [](const std::string&, WindowElement) {}), nullptr);

    // Granting stores consent and raises exactly one trust notice.
    fresh.requestTrust();
    EXPECT_EQ(held.runAll(), 1);
    EXPECT_TRUE(fresh.isTrusted());
    EXPECT_EQ(asked.boolean(settingsKeys::windowConsent), true);
    EXPECT_TRUE(fresh.windows(app.pid()));
    fresh.requestTrust();
    EXPECT_EQ(held.runAll(), 0) << "granted already: no notice";

    // The manager leaving takes trust and the role with it, and says so.
    display.stopWindowManager();
    // The loss is noticed asynchronously, so held notices are run and counted until at least one
    // arrives.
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
        // Names are looked up only in the case's map, so the host environment plays no part.
        const auto display = X11Connection::displayFrom([&](const std::string& name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional(found->second);
        });
        // A Wayland session gives no display name even with DISPLAY set, and an empty environment
        // gives none either.
        ASSERT_FALSE(display.name);
        // A connection that carries only the reason; consent is granted, so the role's
        // unavailability can only come from the connection.
        const auto x11 = X11Connection::unavailable(display.reason);
        Settings settings{Settings::inMemory};
        settings.set(settingsKeys::windowConsent, true);
        X11WindowAccessibility accessibility{*x11, settings};
        // Not available, not trusted and no window list, with the reason naming the cause.
        EXPECT_FALSE(accessibility.availability().available);
        EXPECT_THAT(accessibility.availability().reason, ::testing::HasSubstr(c.reason));
        EXPECT_FALSE(accessibility.isTrusted());
        EXPECT_EQ(accessibility.windows(::getpid()), std::nullopt);
    }
}

} // namespace
} // namespace ostrel
