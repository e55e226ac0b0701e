#include "app/assistant/NuvoPlacement.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace ostrel {
namespace {

using NuvoPlacement::Place;
using NuvoPlacement::Point;

// A 1440 x 900 laptop panel (main, a 32-point top panel) and a 1920 x 1080 monitor to its right
// whose EDID gives it an identity; the laptop's panel has none.
Screen placementLaptop() {
    Screen screen;
    screen.id = 1;
    screen.name = "eDP-1";
    screen.frame = {0, 0, 1440, 900};
    screen.visibleFrame = {0, 0, 1440, 868};
    screen.main = true;
    screen.builtin = true;
    return screen;
}

Screen placementMonitor() {
    Screen screen;
    screen.id = 2;
    screen.uuid = "edid-5e1f";
    screen.name = "HDMI-1";
    screen.frame = {1440, 0, 1920, 1080};
    screen.visibleFrame = {1440, 40, 1920, 1040};
    return screen;
}

TEST(NuvoPlacementTest, TheDefaultCornerAndTheClampKeepTheMascotOnTheScreenItOverlapsMost) {
    const std::vector<Screen> both{placementLaptop(), placementMonitor()};
    EXPECT_EQ(NuvoPlacement::defaultOrigin(both), (Point{1440 - 152, 12}));
    EXPECT_EQ(NuvoPlacement::defaultOrigin({}), (Point{-152, 12})) << "no screen: the zero rectangle";

    const struct {
        const char* name;
        Point origin;
        Point kept;
    } cases[] = {
        {"inside stays", {300, 200}, {300, 200}},
        {"half off the bottom", {300, -60}, {300, 0}},
        {"over the top panel", {300, 820}, {300, 868 - 150}},
        {"more on the monitor than on the laptop", {1400, 500}, {1440, 500}},
        {"more on the laptop than on the monitor", {1340, 500}, {1440 - 128, 500}},
        {"under the monitor's dock", {2000, 10}, {2000, 40}},
        {"off every screen: the first screen", {-900, -900}, {0, 0}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        EXPECT_EQ(NuvoPlacement::kept(one.origin, 128, 150, both), one.kept);
    }
    EXPECT_EQ(NuvoPlacement::kept({-900, -900}, 128, 150, {}), (Point{-900, -900})) << "no screen: unchanged";

    Screen narrow = placementLaptop();
    narrow.visibleFrame = {0, 0, 100, 120};
    EXPECT_EQ(NuvoPlacement::kept({50, 50}, 128, 150, {narrow}), (Point{100 - 128, 120 - 150}))
        << "the right and top edges win on an area smaller than the mascot";
}

TEST(NuvoPlacementTest, AStoredPlaceComesBackOnItsDisplayAndAnUnusableOneGivesTheDefaultCorner) {
    const std::vector<Screen> both{placementLaptop(), placementMonitor()};
    const Point corner{1440 - 152, 12};
    EXPECT_EQ(NuvoPlacement::restored(Place{"edid-5e1f", 100, 200}, both), (Point{1540, 240}));
    EXPECT_EQ(NuvoPlacement::restored(Place{"edid-5e1f", 1900, 200}, both), (Point{1440 + 1920 - 128, 240}))
        << "kept inside its display, which it overlaps most";

    const struct {
        const char* name;
        std::optional<Place> stored;
        std::vector<Screen> screens;
    } unusable[] = {
        {"nothing stored", std::nullopt, both},
        {"its display is gone", Place{"edid-5e1f", 100, 200}, {placementLaptop()}},
        {"a display never seen", Place{"edid-0000", 100, 200}, both},
        {"an empty identity never matches a screen without one", Place{"", 100, 200}, both},
    };
    for (const auto& one : unusable) {
        SCOPED_TRACE(one.name);
        EXPECT_EQ(NuvoPlacement::restored(one.stored, one.screens), corner);
    }
}

TEST(NuvoPlacementTest, APlaceRoundTripsAsJsonAndBadBytesDecodeToNothing) {
    const Place place{"edid-5e1f", 12.5, -3};
    const std::string bytes = NuvoPlacement::encode(place);
    EXPECT_EQ(bytes, R"({"display":"edid-5e1f","x":12.5,"y":-3})");
    EXPECT_EQ(NuvoPlacement::decode(bytes), place);

    const char* bad[] = {
        "",
        "not json",
        "[1, 2]",
        R"({"x": 1, "y": 2})",
        R"({"display": 7, "x": 1, "y": 2})",
        R"({"display": "a", "x": "1", "y": 2})",
        R"({"display": "a", "x": 1e999, "y": 2})",
        R"({"display": "a", "x": 1, "y": null})",
    };
    for (const char* one : bad) {
        SCOPED_TRACE(one);
        EXPECT_EQ(NuvoPlacement::decode(one), std::nullopt);
    }
    EXPECT_ANY_THROW(NuvoPlacement::encode({"a", std::numeric_limits<double>::infinity(), 0}));
}

TEST(NuvoPlacementTest, ADragEndsInsideAndIsStoredOnlyOnADisplayWithAnIdentity) {
    const std::vector<Screen> both{placementLaptop(), placementMonitor()};
    const auto onMonitor = NuvoPlacement::settled({3300, 1000}, both);
    EXPECT_EQ(onMonitor.origin, (Point{1440 + 1920 - 128, 1080 - 150}));
    EXPECT_EQ(onMonitor.place, (Place{"edid-5e1f", 1920 - 128, 1040 - 150}))
        << "relative to the usable area of the display it overlaps most";
    EXPECT_EQ(NuvoPlacement::restored(onMonitor.place, both), onMonitor.origin);

    const auto onLaptop = NuvoPlacement::settled({-50, 300}, both);
    EXPECT_EQ(onLaptop.origin, (Point{0, 300}));
    EXPECT_EQ(onLaptop.place, std::nullopt) << "the laptop's panel has no identity: moved, not stored";
}

// The chat panel beside the mascot: its side, its clamp and where the trail points.
TEST(NuvoPlacementTest, TheChatOpensOnTheRoomierSideAndItsTrailPointsAtTheMascot) {
    const Rect usable{0, 0, 1440, 868};
    const struct {
        const char* name;
        Rect mascot;
        Rect frame;
        NuvoPlacement::Trail trail;
    } cases[] = {
        {"default corner: above and to the left", {1440 - 152, 12, 128, 150},
         {1440 - 152 + 64 - 330 + 70, 162 - 24, 330, 404}, {260, false}},
        {"near the top: below", {300, 868 - 160, 128, 150}, {364 - 70, 868 - 160 + 16 - 404, 330, 404}, {70, true}},
        {"at the left edge: clamped, trail kept at 40", {-60, 100, 128, 150}, {4, 226, 330, 404}, {40, false}},
        {"at the right edge: clamped, trail kept at 290", {1440 - 60, 100, 128, 150},
         {1440 - 334, 226, 330, 404}, {290, false}},
        {"mid-height on a short area, fitting neither side: below, clamped up", {300, 360, 128, 150},
         {294, 4, 330, 404}, {70, true}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        const auto chat = NuvoPlacement::chatFrame(one.mascot, usable);
        EXPECT_EQ(chat.frame, one.frame);
        EXPECT_EQ(chat.trail, one.trail);
    }
    const auto tiny = NuvoPlacement::chatFrame({10, 10, 128, 150}, {0, 0, 200, 200});
    EXPECT_EQ(tiny.frame, (Rect{200 - 334, 200 - 408, 330, 404})) << "the far bounds win on a small area";
    EXPECT_EQ(tiny.trail.x, 74 + 134);
}

} // namespace
} // namespace ostrel
