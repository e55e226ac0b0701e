#include "platform/Displays.hpp"

namespace ostrel {

namespace {

// The rectangle of each screen that part picks, turned into window space.
template <class Part>
std::vector<Rect> inWindowSpace(const std::vector<Screen>& screens, Part part) {
    std::vector<Rect> areas;
    if (screens.empty()) {
        return areas;
    }
    // The first screen holds the menu bar: its top edge is y = 0 of every window frame.
    const double height = screens.front().frame.height;
    for (const Screen& screen : screens) {
        const Rect area = part(screen).standardized();
        areas.push_back({area.x, height - (area.y + area.height), area.width, area.height});
    }
    return areas;
}

} // namespace

std::vector<Rect> usableAreas(const std::vector<Screen>& screens) {
    return inWindowSpace(screens, [](const Screen& screen) { return screen.visibleFrame; });
}

std::vector<Rect> screenAreas(const std::vector<Screen>& screens) {
    return inWindowSpace(screens, [](const Screen& screen) { return screen.frame; });
}

} // namespace ostrel
