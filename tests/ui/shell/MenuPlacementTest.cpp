// Where the status menu's panel goes on the two screens of tests/ui/screens.json: a primary
// 1440 x 900 at the origin with a 28-pixel top panel, and a 1920 x 1200 screen to its right whose
// top is 200 pixels higher, with its panel at the bottom.

#include "ui/shell/MenuPlacement.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ostrel::ui {
namespace {

using Point = MenuPlacement::Point;

const std::vector<MenuPlacement::Screen> screens = {
    {{0, 0, 1440, 900}, {0, 28, 1440, 872}},
    {{1440, -200, 1920, 1200}, {1440, -200, 1920, 1160}},
};

bool rectsMeet(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(MenuPlacement, PutsThePanelUnderOrAboveItsIconNeverOverItAndKeepsItOnItsScreen) {
    struct Case {
        const char* name;
        std::optional<Rect> anchor;
        std::optional<Rect> pointer;
        double width;
        double height;
        Point at;
    };
    const std::vector<Case> cases = {
        {"centred under an icon in the top panel", Rect{700, 2, 24, 24}, std::nullopt, 380, 435, {522, 28}},
        {"right under an icon that is inside the available area", Rect{700, 40, 24, 24}, std::nullopt, 380, 435,
         {522, 64}},
        {"near the right edge stays 4 inside", Rect{1410, 2, 24, 24}, std::nullopt, 380, 435, {1440 - 384, 28}},
        {"near the left edge stays 4 inside", Rect{2, 2, 24, 24}, std::nullopt, 380, 435, {4, 28}},
        {"on the side screen, right edge", Rect{3340, -198, 16, 16}, std::nullopt, 380, 470, {3360 - 384, -182}},
        {"on the side screen, left edge", Rect{1442, -198, 16, 16}, std::nullopt, 380, 470, {1444, -182}},
        // The side screen's tray is at its bottom: the panel opens upward, its bottom on the icon's top.
        {"the lower half opens upward", Rect{2400, 800, 30, 30}, std::nullopt, 380, 505, {2225, 800 - 505}},
        {"a bottom tray puts it above, inside the available area", Rect{2400, 970, 30, 30}, std::nullopt, 380, 505,
         {2225, 960 - 505}},
        // A centre just off both screens takes the nearest one.
        {"off every screen: the nearest", Rect{1000, 950, 10, 10}, std::nullopt, 380, 435, {815, 900 - 435}},
        // Without the icon's frame, a tray icon's usual square around the pointer is kept clear.
        {"no icon frame: the pointer stands in", std::nullopt, Rect{3000, 700, 0, 0}, 380, 435,
         {2810, 700 - 12 - 435}},
        {"no icon frame, the pointer low in a top panel", std::nullopt, Rect{300, 20, 0, 0}, 380, 435,
         {110, 20 + 12}},
        {"no icon frame, pointer at the top", std::nullopt, Rect{300, 10, 0, 0}, 380, 435, {110, 28}},
        {"neither: the primary's top right", std::nullopt, std::nullopt, 380, 435, {1440 - 384, 28}},
        // The right-click menu is placed by the same rule at its own size.
        {"a small menu under an icon at the top right", Rect{1400, 2, 24, 24}, std::nullopt, 180, 120,
         {1440 - 184, 28}},
        {"a small menu above an icon in a bottom panel", Rect{2400, 970, 30, 30}, std::nullopt, 180, 120,
         {2325, 960 - 120}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Point at = MenuPlacement::place(test.anchor, test.pointer, screens, test.width, test.height);
        EXPECT_EQ(at, test.at);
        const Rect icon = test.anchor ? *test.anchor
                          : test.pointer ? Rect{test.pointer->x - 12, test.pointer->y - 12, 24, 24}
                                         : Rect{1440, 28, 0, 0};
        EXPECT_FALSE(rectsMeet({at.x, at.y, test.width, test.height}, icon)) << "over the icon";
        if (test.width == MenuPlacement::width) {
            EXPECT_EQ(MenuPlacement::place(test.anchor, test.pointer, screens, test.height), at);
        }
    }
}

TEST(MenuPlacement, TheAnchorsScreenHoldsItsCentreElseIsTheNearest) {
    struct Case {
        const char* name;
        Rect rect;
        int screen;
    };
    const std::vector<Case> cases = {
        {"inside the primary", {100, 100, 10, 10}, 0},
        {"inside the side screen", {2000, -150, 10, 10}, 1},
        {"straddling, centre on the side screen", {1430, 10, 30, 10}, 1},
        {"left of everything", {-500, 100, 10, 10}, 0},
        {"above the side screen", {2000, -400, 10, 10}, 1},
        {"a negative size is read standardised", {110, 110, -10, -10}, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(MenuPlacement::screenOf(test.rect, screens), &screens[static_cast<std::size_t>(test.screen)]);
    }
    EXPECT_EQ(MenuPlacement::screenOf({0, 0, 1, 1}, {}), nullptr);
}

TEST(MenuPlacement, WithoutScreensTheAnchorAloneDecides) {
    EXPECT_EQ(MenuPlacement::place(Rect{500, 0, 20, 20}, std::nullopt, {}, 435), (Point{320, 20}));
    EXPECT_EQ(MenuPlacement::place(std::nullopt, std::nullopt, {}, 435), (Point{0, 0}));
}

} // namespace
} // namespace ostrel::ui
