/*
 * Checks where the autopilot's banner panel goes and how tall it gets. BannerPlacement::frame puts
 * a 420-wide panel on the usable area's top, with its right edge 6 pixels in from the area's right
 * side. heightFor turns the height of the texts into the panel's height.
 */
#include "app/autopilot/BannerPlacement.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The panel stays inside the usable area, whatever the desktop's panels take from the screen.
TEST(BannerPlacementTest, ThePanelSitsAtTheTopRightOfTheUsableArea) {
    const struct {
        const char* name;
        Rect available;
        Rect frame;
    } cases[] = {
        {"a whole screen", {0, 0, 1440, 900}, {1440 - 426, 0, 420, 150}},
        {"under a 32-pixel top panel", {0, 32, 1920, 1048}, {1920 - 426, 32, 420, 150}},
        {"beside a dock on the right", {0, 27, 1856, 1053}, {1856 - 426, 27, 420, 150}},
        {"a bottom panel only", {0, 0, 1920, 1032}, {1920 - 426, 0, 420, 150}},
        {"a second screen left of and above the first", {-1920, -200, 1920, 1160}, {-426, -200, 420, 150}},
        {"an area narrower than the panel", {100, 40, 400, 600}, {100, 40, 420, 150}},
        {"an area given from its far corner", {1440, 900, -1440, -868}, {1440 - 426, 32, 420, 150}},
    };
    // In the narrow case 100 + 400 − 426 would give 74, left of the area, so x stays at 100. The
    // far-corner area standardizes to {0, 32, 1440, 868}, which puts x at 1440 − 426.
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        const Rect frame = BannerPlacement::frame(one.available);
        EXPECT_EQ(frame, one.frame);
        const Rect area = one.available.standardized();
        EXPECT_GE(frame.y, area.y) << "never over a top panel";
        EXPECT_GE(frame.x, area.x);
    }
}

// Texts that need more room than the least height make the panel taller, up to its most.
TEST(BannerPlacementTest, ThePanelGrowsWithItsTextsBetweenItsLeastAndMostHeight) {
    // The rule these cases trace is the texts plus twice textMargin, held between 150 and
    // maxHeight, so one pixel past 150 − 2·textMargin gives 151.
    const struct {
        double texts;
        double height;
    } cases[] = {
        {0, 150},
        {60, 150},
        {150 - 2 * BannerPlacement::textMargin, 150},
        {150 - 2 * BannerPlacement::textMargin + 1, 151},
        {150, 150 + 2 * BannerPlacement::textMargin},
        {BannerPlacement::maxHeight - 2 * BannerPlacement::textMargin, BannerPlacement::maxHeight},
        {1000, BannerPlacement::maxHeight},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.texts);
        EXPECT_EQ(BannerPlacement::heightFor(one.texts), one.height);
    }
    // A given height replaces the 150 and leaves the position alone.
    EXPECT_EQ(BannerPlacement::frame({0, 32, 1920, 1048}, 190), (Rect{1920 - 426, 32, 420, 190}));
}

} // namespace
} // namespace ostrel
