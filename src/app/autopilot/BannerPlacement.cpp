#include "app/autopilot/BannerPlacement.hpp"

#include <algorithm>

namespace ostrel::BannerPlacement {

Rect frame(const Rect& available) {
    const Rect area = available.standardized();
    const double x = std::max(area.x, area.x + area.width - width - rightInset);
    return {x, area.y, width, height};
}

} // namespace ostrel::BannerPlacement
