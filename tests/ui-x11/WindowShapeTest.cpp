// The cloud windows on an X11 desktop with openbox: without a compositor each one is made opaque
// and shaped to its cloud, so the wallpaper shows around it instead of a black rectangle, and it
// stays shaped when xcompmgr starts (it has nothing to blend). A window made while xcompmgr runs is
// transparent and unshaped (the compositor blends it) and is shaped when xcompmgr stops.
// Checked on the widget's mask, on the shape the X server holds for the window, and on the screen's
// pixels. The mask, worked out from each window's cloud art, is also held against what the window
// paints (a second drawing of the whole window, the way it was once found): they differ by at most
// a few antialiased edge pixels. OSTREL_TEST_SHOTS=folder keeps a screenshot of each window in both
// modes.

#include "X11Desktop.hpp"

#include "app/home/TabSelection.hpp"
#include "core/foundation/Calendar.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "ui/banner/BannerPanel.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/cloud/WindowShape.hpp"
#include "ui/editor/TimePicker.hpp"
#include "ui/home/HomeView.hpp"
#include "ui/settings/SettingsWindow.hpp"
#include "ui/shots/SettingsStage.hpp"
#include "ui/shell/MenuPanel.hpp"
#include "ui/shell/StatusMenu.hpp"
#include "ui/shell/TrayPresence.hpp"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace ostrel::ui {
namespace {

constexpr QRgb wallpaper = 0xff3a7d44; // a green no cloud art uses
constexpr int waitMs = 20000;          // scaled below; only a broken shape waits this long

int scaled(int ms) { return static_cast<int>(ms * test::testTimeScale()); }

class StillMotion final : public Appearance {
public:
    bool reduceMotion() const override { return true; }
    Subscription subscribe(Executor&, Callback) override { return {}; }
};

// Whether the X server holds a bounding shape for the window.
bool shapedOnServer(const QWidget& window) {
    xcb_connection_t* c = test::x11Desktop().connection();
    std::unique_ptr<xcb_shape_query_extents_reply_t, decltype(&std::free)> reply(
        xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, static_cast<xcb_window_t>(window.winId())), nullptr),
        &std::free);
    return reply && reply->bounding_shaped != 0;
}

// Where a point of the window is on screen, as the X server has it (Qt learns a move of a window
// the manager placed only once the manager says so).
QPoint onScreen(const QWidget& window, QPoint local) {
    xcb_connection_t* c = test::x11Desktop().connection();
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(c,
                                        xcb_translate_coordinates(c, static_cast<xcb_window_t>(window.winId()),
                                                                  test::x11Desktop().root(),
                                                                  static_cast<std::int16_t>(local.x()),
                                                                  static_cast<std::int16_t>(local.y())),
                                        nullptr),
        &std::free);
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
}

// Whether the screen shows the wallpaper at the window's bottom left corner (its top edge may sit
// above the screen) and the window's own face at its middle.
bool wallpaperAroundTheCloud(const QWidget& window) {
    const QRect inside(QPoint(), window.size());
    const QImage screen = test::screenImage();
    const QPoint corner = onScreen(window, QPoint(1, inside.bottom() - 1));
    const QPoint middle = onScreen(window, inside.center());
    if (!screen.rect().contains(corner) || !screen.rect().contains(middle)) return false;
    return (screen.pixel(corner) | 0xff000000u) == wallpaper && (screen.pixel(middle) | 0xff000000u) != wallpaper;
}

// The darkest grey, 0 to 255, the screen shows on the left rim of the window's shape: the first
// pixel of each row of its mask, where the cloud's soft edge lies on what is under it.
int darkestRim(const QWidget& window) {
    const QImage screen = test::screenImage();
    const QRegion mask = WindowShape::shapeOf(window);
    int darkest = 255;
    for (int y = 0; y < window.height(); y += 3) {
        const QRect row = (mask & QRect(0, y, window.width(), 1)).boundingRect();
        if (row.isEmpty()) continue;
        const QPoint at = onScreen(window, row.topLeft());
        if (!screen.rect().contains(at)) continue;
        darkest = std::min(darkest, qGray(screen.pixel(at)));
    }
    return darkest;
}

// The number of pixels in a region.
long long area(const QRegion& region) {
    long long pixels = 0;
    for (const QRect& rect : region) pixels += static_cast<long long>(rect.width()) * rect.height();
    return pixels;
}

// At most this many pixels of a window's mask may differ from what it paints at least half opaque:
// a one-pixel antialiased seam along part of the cloud's edge, where rounding of the stretched art
// falls the other way. The cloud's edge is some thousands of pixels long.
constexpr double edgeShare = 0.003;

class WindowShapeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::paintWallpaper(wallpaper); }
    ~WindowShapeTest() override { SettingsWindow::discard(); }

    void TearDown() override {
        if (test::x11Desktop().compositing()) test::x11Desktop().stopCompositor();
    }

    // Each kind of cloud window, made and shown as the application makes and shows it.
    struct Kind {
        std::string name;
        std::function<QWidget*()> show;
    };

    // Made as the menu makes it, but not closed when the focus goes elsewhere as the menu's is.
    QWidget* showPanel() {
        panel.reset(StatusMenu::makePanel(MenuContent::of(MenuStatus{}), time.clock(), motion));
        panel->move(522, 12);
        panel->show();
        return panel.get();
    }
    QWidget* showBanner() {
        banner = std::make_unique<BannerPanel>([](Banner::Which) {});
        banner->present({"Set up Calculus?", "Your usual apps for this class", "Set up", "Not now"});
        return &banner->window();
    }
    QWidget* showPopover() {
        popover.reset(TimePicker::popover(Cue::Time{{2, 4}, 9 * 60 + 30}, calendar, {}, nullptr));
        popover->setAttribute(Qt::WA_DeleteOnClose, false);
        popover->adjustSize();
        popover->move(80, 560);
        popover->show();
        return popover.get();
    }
    QWidget* showHome() {
        context = std::make_unique<HomeContext>(HomeContext{nullptr, nullptr, nullptr, nullptr, settings, runtime,
                                                            platform, calendar,
                                                            [](std::unique_ptr<RoutineDraft>, bool) {},
                                                            [](std::function<void()>) { return Subscription(); },
                                                            [] {}});
        home.reset(CloudWindow::make(HomeView::size, CloudWindow::lightsAt, new HomeView(*context, selection, false)));
        home->show();
        return home.get();
    }

    QWidget* showSettings() {
        settingsStage = std::make_unique<shots::SettingsStage>(MachineState::withOwnApp(), settings,
                                                               json::Value::object());
        SettingsWindow::show(settingsStage->app(), std::nullopt, settingsStage->effects());
        return SettingsWindow::window();
    }

    std::vector<Kind> kinds() {
        return {{"panel", [this] { return showPanel(); }},
                {"banner", [this] { return showBanner(); }},
                {"popover", [this] { return showPopover(); }},
                {"home", [this] { return showHome(); }},
                {"settings", [this] { return showSettings(); }}};
    }

    VirtualTime time{1'757'916'000.0};
    VirtualRuntime runtime{time};
    SimulatedMachine machine{MachineState::withOwnApp(), &time};
    Platform platform = machine.platform();
    Settings settings{Settings::inMemory};
    Calendar calendar{"Europe/Berlin", "en_US"};
    StillMotion motion;
    std::unique_ptr<MenuPanel> panel;
    std::unique_ptr<BannerPanel> banner;
    std::unique_ptr<QWidget> popover;
    std::unique_ptr<HomeContext> context;
    TabSelection selection;
    std::unique_ptr<CloudPanel> home;
    std::unique_ptr<shots::SettingsStage> settingsStage;
};

// A pop-up closes itself when the pointer's grab or the focus moves, which a loaded test desktop
// may do at any moment; shown again, it is shaped again as at any show.
void keepShown(QWidget& window) {
    if (!window.isVisible()) window.show();
}

// Waits until the screen shows the wallpaper around the window's cloud and its face inside.
bool wallpaperShowsAround(QWidget& window) {
    return QTest::qWaitFor(
        [&] {
            keepShown(window);
            return wallpaperAroundTheCloud(window);
        },
        scaled(waitMs));
}

TEST_F(WindowShapeTest, WithoutACompositorEachCloudIsMadeOpaqueAndCutOutForGood) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        ASSERT_FALSE(test::x11Desktop().compositing());
        QWidget* window = kind.show();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, scaled(waitMs)));
        EXPECT_FALSE(WindowShape::composited());
        EXPECT_FALSE(WindowShape::translucent(*window));
        EXPECT_FALSE(window->windowHandle()->format().hasAlpha());

        // No compositor: a mask without the corners, and the wallpaper shows there on screen.
        const QRect inside(QPoint(), window->size());
        const QRegion mask = WindowShape::shapeOf(*window);
        EXPECT_FALSE(mask.isEmpty());
        EXPECT_FALSE(mask.contains(QPoint(0, 0)));
        EXPECT_FALSE(mask.contains(inside.bottomRight()));
        EXPECT_FALSE(mask.contains(QPoint(inside.right(), 0)));
        EXPECT_TRUE(mask.contains(inside.center()));
        EXPECT_TRUE(shapedOnServer(*window));
        EXPECT_TRUE(wallpaperShowsAround(*window));
        test::keepShot(test::screenImage(), kind.name + "-no-compositor");
        // The rim is the cloud's light, not its soft edge laid on black.
        const int rim = darkestRim(*window);
        EXPECT_GE(rim, 200);
        std::printf("[ rim      ] %s: darkest %d\n", kind.name.c_str(), rim);

        // The mask is the cloud the window paints, to within its antialiased edge.
        const QRegion painted = WindowShape::rendered(*window);
        const long long differing = area(mask.xored(painted));
        EXPECT_LE(differing, static_cast<long long>(edgeShare * area(inside)))
            << differing << " pixels differ of " << area(painted) << " painted";
        std::printf("[ shape    ] %s: %lld of %lld painted pixels differ\n", kind.name.c_str(), differing,
                    area(painted));

        // A compositor starts: an opaque window has nothing to blend and stays cut out.
        test::x11Desktop().startCompositor();
        EXPECT_TRUE(QTest::qWaitFor([] { return WindowShape::composited(); }, scaled(waitMs)));
        window->hide();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, scaled(waitMs)));
        EXPECT_EQ(WindowShape::shapeOf(*window), mask);
        EXPECT_TRUE(shapedOnServer(*window));
        EXPECT_TRUE(wallpaperShowsAround(*window));
        test::keepShot(test::screenImage(), kind.name + "-xcompmgr");
        test::x11Desktop().stopCompositor();
        window->hide();
        QApplication::processEvents();
    }
}

// Made while a compositor runs, each window is transparent and left to it to blend; when it stops,
// the window is cut out, and when it comes back the cut goes again.
TEST_F(WindowShapeTest, AWindowMadeWhileACompositorRunsIsBlendedAndCutWhenItStops) {
    test::x11Desktop().startCompositor();
    ASSERT_TRUE(QTest::qWaitFor([] { return WindowShape::composited(); }, scaled(waitMs)));
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        if (!test::x11Desktop().compositing()) test::x11Desktop().startCompositor();
        ASSERT_TRUE(QTest::qWaitFor([] { return WindowShape::composited(); }, scaled(waitMs)));
        QWidget* window = kind.show();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, scaled(waitMs)));
        EXPECT_TRUE(WindowShape::translucent(*window));
        EXPECT_TRUE(WindowShape::shapeOf(*window).isEmpty());
        EXPECT_FALSE(shapedOnServer(*window));
        EXPECT_TRUE(wallpaperShowsAround(*window));

        test::x11Desktop().stopCompositor();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                keepShown(*window);
                return !WindowShape::composited() && !WindowShape::shapeOf(*window).isEmpty();
            },
            scaled(waitMs)));
        EXPECT_TRUE(wallpaperShowsAround(*window));

        test::x11Desktop().startCompositor();
        EXPECT_TRUE(QTest::qWaitFor([&] { return WindowShape::shapeOf(*window).isEmpty(); }, scaled(waitMs)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shapedOnServer(*window); }, scaled(waitMs)));
        window->hide();
        QApplication::processEvents();
    }
}

// A banner made taller by a longer text while shown is cut to its new size: its outline is not
// found through the mask it had before, which would keep the cloud's lower part cut away.
TEST_F(WindowShapeTest, ABannerThatGrowsWhileShownIsCutToItsNewSize) {
    QWidget* window = showBanner();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, scaled(waitMs)));
    const int before = window->height();
    ASSERT_FALSE(WindowShape::shapeOf(*window).isEmpty());
    banner->present({"Set up Calculus?",
                     "Your usual apps for this class: the notes of last week, the slides of the lecture, the "
                     "exercise sheet and the course's page, each where it was",
                     "Set up", "Not now"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->height() > before; }, scaled(waitMs)));
    QApplication::processEvents();
    const QRect inside(QPoint(), window->size());
    const QRegion mask = WindowShape::shapeOf(*window);
    EXPECT_TRUE(mask.contains(QPoint(inside.center().x(), inside.bottom() - 40)))
        << "grew from " << before << " to " << window->height();
    EXPECT_EQ(area(mask.xored(WindowShape::rendered(*window))), 0);
}

TEST_F(WindowShapeTest, AWindowShownWhileACompositorRunsIsNotMasked) {
    test::x11Desktop().startCompositor();
    ASSERT_TRUE(QTest::qWaitFor([] { return WindowShape::composited(); }, scaled(waitMs)));
    QWidget* window = showBanner();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, scaled(waitMs)));
    EXPECT_TRUE(WindowShape::shapeOf(*window).isEmpty());
    EXPECT_FALSE(shapedOnServer(*window));
}

// An X11 tray (an owner of _NET_SYSTEM_TRAY_S0, as stalonetray or a panel's tray) coming and going.
TEST(TrayPresenceTest, FollowsAnX11TrayThatComesLateAndGoes) {
    TrayPresence presence;
    EXPECT_FALSE(presence.present());
    EXPECT_FALSE(presence.availability().available);

    xcb_connection_t* c = test::x11Desktop().connection();
    const xcb_window_t tray = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, test::x11Desktop().root(), -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, tray, test::x11Desktop().atom("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
    xcb_flush(c);
    EXPECT_TRUE(QTest::qWaitFor([&] { return presence.present(); }, scaled(waitMs)));
    EXPECT_EQ(presence.availability().via, "the X11 tray");

    xcb_destroy_window(c, tray);
    xcb_flush(c);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !presence.present(); }, scaled(waitMs)));
}

} // namespace
} // namespace ostrel::ui
