// The display source from Qt's own screens, on the two offscreen screens of tests/ui/screens.json:
// a primary 1440 x 900 at the origin and a 1920 x 1200 screen to its right whose top is 200
// higher.

#include "ui/shell/QtScreenDisplays.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "support/WaitUntil.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

Rect rectOf(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}

TEST(QtScreenDisplays, ListsQtsScreensPrimaryFirstInTheBottomLeftSpace) {
    QtScreenDisplays displays;
    EXPECT_EQ(displays.availability(), Availability::yes("Qt offscreen"));

    const std::vector<Screen> screens = displays.screens();
    ASSERT_EQ(screens.size(), 2U);
    EXPECT_EQ(screens[0].name, "primary");
    EXPECT_EQ(screens[1].name, "side");
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1440, 900}));
    EXPECT_EQ(screens[1].frame, (Rect{1440, 900 - (-200 + 1200), 1920, 1200})) << "H is the primary's height";
    EXPECT_TRUE(screens[0].main);
    EXPECT_FALSE(screens[1].main);
    for (const Screen& screen : screens) {
        EXPECT_FALSE(screen.builtin) << screen.name;
        EXPECT_EQ(screen.uuid, std::nullopt) << screen.name;
        EXPECT_TRUE(screen.id.has_value()) << screen.name;
    }
    EXPECT_NE(screens[0].id, screens[1].id);

    // The usable areas turn back into Qt's available geometry, in window space.
    const QList<QScreen*> qt = QGuiApplication::screens();
    const std::vector<Rect> usable = usableAreas(screens);
    EXPECT_EQ(usable[0], rectOf(qt[0]->availableGeometry()));
    EXPECT_EQ(usable[1], rectOf(qt[1]->availableGeometry()));

    // The ids are the same for another reader (the next run of the app).
    EXPECT_EQ(QtScreenDisplays().screens(), screens);
}

TEST(QtScreenDisplays, QtsScreenSignalsSendANotice) {
    QtScreenDisplays displays;
    SystemClock clock;
    ThreadExecutor executor{"Ostrel.displays", clock};
    std::atomic<int> notices = 0;
    Subscription subscription = displays.subscribe(executor, [&] { ++notices; });

    QScreen* side = QGuiApplication::screens().at(1);
    const std::function<void()> signals[] = {
        [&] { Q_EMIT side->availableGeometryChanged(side->availableGeometry()); },
        [&] { Q_EMIT side->geometryChanged(side->geometry()); },
        [&] { Q_EMIT qGuiApp->primaryScreenChanged(QGuiApplication::primaryScreen()); },
    };
    for (std::size_t i = 0; i < std::size(signals); ++i) {
        const int before = notices;
        signals[i]();
        EXPECT_TRUE(test::waitUntil([&] { return notices > before; })) << "signal " << i;
    }
    subscription.cancel();
}

} // namespace
} // namespace ostrel::ui
