#pragma once

#include "core/foundation/Rect.hpp"
#include "ui/shell/MenuContent.hpp"

#include <optional>
#include <vector>

namespace ostrel::ui {

// Where the status menu's panel (and the tray icon's right-click menu) goes: beside the tray icon
// it was opened from, never over it: under the icon in a top panel, above it in a bottom one,
// centred on it and never closer than a small margin to its screen's sides, inside the screen's
// available area. A window over the icon would hide it and take the click that is meant to close
// the panel again (the cloud art's soft margin is transparent, but the window still takes clicks).
//
// Global coordinates, y downward, as StatusItem reports them.
struct MenuPlacement {
    struct Screen {
        Rect geometry;
        Rect available; // less the desktop's panels
    };

    static constexpr double width = MenuContent::width;
    static constexpr double sideMargin = 4; // from the available area's left and right edges
    // Without the icon's frame, the icon is taken as a square of a tray's usual icon size around
    // the pointer that clicked it.
    static constexpr double pointerIcon = 24;

    // The panel's top-left corner for a panel of height. anchor: the icon's frame; without one the
    // pointer at the click stands in (see pointerIcon); without either, the top right corner of
    // the first (primary) screen's available area. Without screens the anchor alone decides.
    struct Point {
        double x = 0;
        double y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    static Point place(std::optional<Rect> anchor, std::optional<Rect> pointer, const std::vector<Screen>& screens,
                       double height);
    // The same for a window of any size (the right-click menu's).
    static Point place(std::optional<Rect> anchor, std::optional<Rect> pointer, const std::vector<Screen>& screens,
                       double width, double height);

    // The screen holding the centre of rect, else the one nearest to it (the first of equals); null
    // without screens.
    static const Screen* screenOf(const Rect& rect, const std::vector<Screen>& screens);
};

} // namespace ostrel::ui
