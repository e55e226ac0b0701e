/*
 * Pure arithmetic for the banner panel's frame and height.
 */
#include "app/autopilot/BannerPlacement.hpp"

#include <algorithm>

namespace ostrel::BannerPlacement {

Rect frame(const Rect& available, double panelHeight) {
    const Rect area = available.standardized();
    // A narrow area pins the left edge: x 0, width 300 gives 0 - 126, kept at 0.
    const double x = std::max(area.x, area.x + area.width - width - rightInset);
    return {x, area.y, width, panelHeight};
}

double heightFor(double textsHeight) {
    return std::clamp(textsHeight + 2 * textMargin, height, maxHeight);
}

} // namespace ostrel::BannerPlacement
