/*
 * Adapts the compositor link's monitors to the Displays interface, deferring to an optional
 * fallback when the link cannot serve them. The constructor registers a link listener that turns
 * monitor and availability changes into ScreensChanged notices, and the destructor removes it.
 * availability and screens both require a live link with monitorsServed before using its monitors.
 * subscribe joins this object's notices with the fallback's.
 */
#include "platform/linux/wayland/CompositorDisplays.hpp"

#include <algorithm>
#include <memory>

namespace ostrel {

CompositorDisplays::CompositorDisplays(CompositorLink& link, Displays* fallback) : link_(link), fallback_(fallback) {
    listener_ = link_.addListener([this](const CompositorChange& change) {
        if (change.kind == CompositorChange::Kind::monitorsChanged ||
            change.kind == CompositorChange::Kind::availabilityChanged) {
            notices_.emit({});
        }
    });
}

CompositorDisplays::~CompositorDisplays() { link_.removeListener(listener_); }

Availability CompositorDisplays::availability() const {
    const Availability link = link_.availability();
    if (link.available && link_.picture().monitorsServed) {
        return Availability::yes(link.via + ", monitors");
    }
    if (fallback_ != nullptr) {
        return fallback_->availability();
    }
    // With no fallback, a live link lacking monitors gets an update hint; a dead link passes on
    // its own reason.
    return Availability::no(link.available ? "the compositor helper is too old to give its monitors (update it)" : link.reason);
}

std::vector<Screen> CompositorDisplays::screens() const {
    const CompositorPicture picture = link_.picture();
    if (link_.availability().available && picture.monitorsServed) {
        return screensOf(picture.monitors);
    }
    return fallback_ != nullptr ? fallback_->screens() : std::vector<Screen>{};
}

Subscription CompositorDisplays::subscribe(Executor& executor, Callback callback) {
    // Both subscriptions are held through shared pointers so one returned cancel action can reach
    // them both.
    auto own = std::make_shared<Subscription>(notices_.add(executor, [callback](const ScreensChanged&) { callback(); }));
    if (fallback_ == nullptr) {
        return std::move(*own);
    }
    auto theirs = std::make_shared<Subscription>(fallback_->subscribe(executor, std::move(callback)));
    return Subscription([own, theirs] {
        own->cancel();
        theirs->cancel();
    });
}

std::vector<Screen> CompositorDisplays::screensOf(const std::vector<CompositorMonitor>& monitors) {
    std::vector<const CompositorMonitor*> ordered;
    for (const CompositorMonitor& monitor : monitors) {
        ordered.push_back(&monitor);
    }
    // Primaries move to the front, keeping the compositor's order among the rest; if several are
    // marked primary, the first of them becomes main.
    std::stable_partition(ordered.begin(), ordered.end(), [](const CompositorMonitor* monitor) { return monitor->primary; });
    if (ordered.empty()) {
        return {};
    }
    // Bottom-left space: the primary monitor's bottom edge is y = 0, y grows upward.
    const double height = ordered.front()->frame.height;
    // Example: with a primary 1080 high, a monitor at y = -1440 with height 1440 gets y' = 1080 -
    // (-1440 + 1440) = 1080, directly above it.
    const auto flipped = [height](const Rect& rect) { return Rect{rect.x, height - (rect.y + rect.height), rect.width, rect.height}; };
    std::vector<Screen> screens;
    for (const CompositorMonitor* monitor : ordered) {
        Screen screen;
        screen.id = static_cast<std::uint32_t>(monitor->id);
        // Compositor index 0 becomes "Monitor 1".
        screen.name = "Monitor " + std::to_string(monitor->id + 1);
        screen.frame = flipped(monitor->frame);
        screen.visibleFrame = flipped(monitor->workArea);
        screen.main = monitor == ordered.front();
        screens.push_back(std::move(screen));
    }
    return screens;
}

} // namespace ostrel
