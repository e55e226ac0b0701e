#include "platform/Displays.hpp"

namespace ostrel {

namespace {

// The rectangle of each screen that part picks, turned into window space.
template <class Part>
std::vector<Rect> inWindowSpace(const std::vector<Screen>& screens, Part part) {
    std::vector<Rect> areas;
    for (const Screen& screen : screens) {
        areas.push_back(flippedSpace(part(screen), screens));
    }
    return areas;
}

} // namespace

Rect flippedSpace(const Rect& rect, const std::vector<Screen>& screens) {
    if (screens.empty()) {
        return rect;
    }
    // The first screen holds the menu bar: its top edge is y = 0 of every window frame.
    const Rect area = rect.standardized();
    return {area.x, screens.front().frame.height - (area.y + area.height), area.width, area.height};
}

std::vector<Rect> usableAreas(const std::vector<Screen>& screens) {
    return inWindowSpace(screens, [](const Screen& screen) { return screen.visibleFrame; });
}

std::vector<Rect> screenAreas(const std::vector<Screen>& screens) {
    return inWindowSpace(screens, [](const Screen& screen) { return screen.frame; });
}

} // namespace ostrel
