/*
 * Implements the window lookups and placement arithmetic that Windows.hpp declares. isStandard
 * filters windows by subrole, and front and showing use it to walk a process's accessibility
 * windows. target turns a routine placement into a rectangle on one of the usable screens, with no
 * state of its own. It uses sharedArea both to reject a stored frame that lies off every screen
 * and to pick the screen that a half or full placement lands on.
 */
#include "app/autopilot/Windows.hpp"

#include "core/foundation/Rounding.hpp"
#include "core/foundation/Text.hpp"
#include "core/observations/WindowPayload.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace ostrel {

namespace {

// The area two rectangles share; 0 when they only touch or are apart.
double sharedArea(const Rect& a, const Rect& b) {
    const Rect first = a.standardized();
    const Rect second = b.standardized();
    // Overlap along x is the nearer right edge minus the farther left edge. For example, a
    // spanning 0..100 and b spanning 80..200 gives 100 - 80 = 20, while a negative result means
    // they are apart.
    const double width = std::min(first.x + first.width, second.x + second.width) - std::max(first.x, second.x);
    const double height = std::min(first.y + first.height, second.y + second.height) - std::max(first.y, second.y);
    // Both sides must be strictly positive, so rectangles that only share an edge (a width of 0)
    // count as apart, and a stored frame merely touching a screen is not on it.
    return width > 0 && height > 0 ? width * height : 0;
}

} // namespace

bool Windows::isStandard(const WindowAccessibility& accessibility, WindowElement window) {
    // The subrole is compared with an optional holding the standard subrole, so a failed read
    // (nullopt) is simply unequal and the window counts as not standard.
    return accessibility.subrole(window) == std::optional<std::string>(accessibility::standardWindow);
}

std::optional<WindowElement> Windows::front(WindowAccessibility& accessibility, int pid) {
    // A hung app must not hold the caller (the main loop) for long.
    accessibility.setMessagingTimeout(messagingTimeout);
    // The focused window is taken only when it is standard; a focused dialog or sheet falls
    // through to the scan of all windows below.
    if (const auto focused = accessibility.focusedWindow(pid); focused && isStandard(accessibility, *focused)) {
        return focused;
    }
    for (const WindowElement& window : accessibility.windows(pid).value_or(std::vector<WindowElement>{})) {
        if (isStandard(accessibility, window)) {
            return window;
        }
    }
    return std::nullopt;
}

std::vector<WindowElement> Windows::showing(const WindowAccessibility& accessibility, int pid,
                                            const std::string& path) {
    std::vector<WindowElement> found;
    for (const WindowElement& window : accessibility.windows(pid).value_or(std::vector<WindowElement>{})) {
        const auto document = accessibility.document(window);
        const auto shown = document ? WindowPayload::documentPath(*document) : std::nullopt;
        // The path is compared before the subrole, so only windows already showing the path cost a
        // further accessibility read.
        if (shown && text::equal(*shown, path) && isStandard(accessibility, window)) {
            found.push_back(window);
        }
    }
    return found;
}

std::optional<Rect> Windows::frame(const WindowAccessibility& accessibility, WindowElement window) {
    return accessibility.frame(window);
}

std::optional<Rect> Windows::target(const RoutineEdits::Placement& placement, const std::optional<Rect>& current,
                                    const std::vector<Rect>& usableScreens) {
    if (usableScreens.empty()) {
        return std::nullopt;
    }
    if (const auto* stored = std::get_if<WindowPayload::Frame>(&placement.value)) {
        const Rect rect{static_cast<double>(stored->x), static_cast<double>(stored->y),
                        static_cast<double>(stored->width), static_cast<double>(stored->height)};
        const bool onScreen = std::ranges::any_of(usableScreens, [&](const Rect& screen) { return sharedArea(rect, screen) > 0; });
        return onScreen ? std::optional(rect) : std::nullopt;
    }

    // The first screen starts as the choice, with its own overlap as the bar, and only a strictly
    // larger overlap replaces it. Ties therefore keep the earlier screen, and a current frame that
    // lies on no screen lands on the first.
    const Rect* chosen = &usableScreens.front();
    if (current) {
        double best = sharedArea(*current, *chosen);
        for (const Rect& screen : usableScreens) {
            if (const double area = sharedArea(*current, screen); area > best) {
                best = area;
                chosen = &screen;
            }
        }
    }
    const Rect screen = *chosen;
    if (std::holds_alternative<RoutineEdits::Placement::Full>(placement.value)) {
        return screen;
    }
    // For example, a screen 1,920 points wide gives a half of 960. When roundedToInt64 gives
    // nothing, the window is left unplaced.
    const auto half = roundedToInt64(screen.width * 0.5);
    if (!half) {
        return std::nullopt;
    }
    const double width = static_cast<double>(*half);
    if (std::holds_alternative<RoutineEdits::Placement::Left>(placement.value)) {
        return Rect{screen.x, screen.y, width, screen.height};
    }
    // Any placement that is neither Full nor Left takes the right half, whose left edge is the
    // screen's right edge minus the half.
    return Rect{screen.x + screen.width - width, screen.y, width, screen.height};
}

} // namespace ostrel
