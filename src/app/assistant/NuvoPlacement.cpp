/*
 * Works out where the mascot window sits and where its chat panel opens. A saved place is a
 * display uuid plus an offset from that display's visible frame. restored() turns a saved place
 * back into an origin, or uses the main screen's default corner, and settled() turns a dragged
 * origin into a place to save. Both clamp with kept(), which uses the screen that screenFor()
 * picks by largest overlap. chatFrame() places the chat beside the mascot inside the usable area.
 */
#include "app/assistant/NuvoPlacement.hpp"

#include "core/foundation/Json.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel::NuvoPlacement {

namespace {

// Returns the intersection area, which is zero when the rectangles are disjoint or only touch. For
// example, spans 0–10 and 5–20 give a width of 5.
double overlap(const Rect& a, const Rect& b) {
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

} // namespace

std::string encode(const Place& place) {
    return json::encode(json::Value{{"display", place.display}, {"x", place.x}, {"y", place.y}});
}

std::optional<Place> decode(std::string_view bytes) {
    try {
        const json::Value value = json::parse(bytes);
        const json::ObjectReader reader(value);
        Place place{reader.required<std::string>("display"), reader.required<double>("x"),
                    reader.required<double>("y")};
        // Non-finite coordinates are rejected, because they would make every clamp below
        // meaningless.
        if (!std::isfinite(place.x) || !std::isfinite(place.y)) {
            return std::nullopt;
        }
        return place;
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

const Screen* mainScreen(const std::vector<Screen>& screens) {
    const auto found = std::find_if(screens.begin(), screens.end(), [](const Screen& screen) { return screen.main; });
    if (found != screens.end()) {
        return &*found;
    }
    // With no screen flagged main, the first screen is used; with no screens at all, nullptr is
    // returned and defaultOrigin() works from an empty rectangle.
    return screens.empty() ? nullptr : &screens.front();
}

Point defaultOrigin(const std::vector<Screen>& screens) {
    const Screen* screen = mainScreen(screens);
    const Rect area = screen ? screen->visibleFrame.standardized() : Rect{};
    // The window is placed rightInset in from the right edge of the visible area and bottomInset
    // from its lowest y.
    return {area.x + area.width - width - rightInset, area.y + bottomInset};
}

const Screen* screenFor(Point origin, double w, double h, const std::vector<Screen>& screens) {
    const Rect box{origin.x, origin.y, w, h};
    const Screen* best = nullptr;
    // Starting at -1 means even a screen with zero overlap is picked, so nullptr is returned only
    // when there are no screens.
    double bestArea = -1;
    for (const Screen& screen : screens) {
        const double area = overlap(screen.frame.standardized(), box);
        if (area > bestArea) { // strictly more: on a tie the earlier screen stays
            best = &screen;
            bestArea = area;
        }
    }
    return best;
}

Point kept(Point origin, double w, double h, const std::vector<Screen>& screens) {
    const Screen* screen = screenFor(origin, w, h, screens);
    if (screen == nullptr) {
        return origin;
    }
    const Rect area = screen->visibleFrame.standardized();
    // The origin is clamped into the visible frame. When the box is wider than the area, min wins
    // and the box aligns to the far edge. For example, area x 0 to 100 with w 40 and x 90 gives
    // 60.
    return {std::min(std::max(origin.x, area.x), area.x + area.width - w),
            std::min(std::max(origin.y, area.y), area.y + area.height - h)};
}

const Screen* storedScreen(const std::optional<Place>& stored, const std::vector<Screen>& screens) {
    if (!stored) {
        return nullptr;
    }
    const auto found = std::find_if(screens.begin(), screens.end(), [&](const Screen& screen) {
        return screen.uuid && *screen.uuid == stored->display;
    });
    return found == screens.end() ? nullptr : &*found;
}

Point restored(const std::optional<Place>& stored, const std::vector<Screen>& screens) {
    Point origin = defaultOrigin(screens);
    if (const Screen* screen = storedScreen(stored, screens)) {
        const Rect area = screen->visibleFrame.standardized();
        // The offset is relative to the visible frame, so the window follows its display when the
        // displays are rearranged.
        origin = {stored->x + area.x, stored->y + area.y};
    }
    return kept(origin, width, height, screens);
}

Settled settled(Point origin, const std::vector<Screen>& screens) {
    const Point at = kept(origin, width, height, screens);
    // The screen is chosen again after clamping, because clamping can move the box's largest
    // overlap.
    const Screen* screen = screenFor(at, width, height, screens);
    // A screen without a uuid yields no place to save.
    if (screen == nullptr || !screen->uuid) {
        return {at, std::nullopt};
    }
    const Rect area = screen->visibleFrame.standardized();
    return {at, Place{*screen->uuid, at.x - area.x, at.y - area.y}};
}

ChatFrame chatFrame(const Rect& mascot, const Rect& usable) {
    const Rect b = mascot.standardized();
    const Rect v = usable.standardized();
    const double midX = b.x + b.width / 2;
    const double top = b.y + b.height;
    double y = top - chatOverlapAbove;
    // The chat goes below the mascot when opening above would pass the top of the usable area.
    const bool below = v.y + v.height < y + chatHeight;
    if (below) {
        y = b.y + chatOverlapBelow - chatHeight;
    }
    // The chat extends toward the wider side of the usable area: for a mascot right of centre, it
    // ends chatReach past the mascot's middle.
    double x = v.x + v.width / 2 < midX ? midX - chatWidth + chatReach : midX - chatReach;
    x = std::min(std::max(x, v.x + chatMargin), v.x + v.width - chatWidth - chatMargin);
    y = std::min(std::max(y, v.y + chatMargin), v.y + v.height - chatHeight - chatMargin);
    // The trail offset is the mascot's middle relative to the chat's left edge, kept between
    // trailMin and trailMax.
    return {{x, y, chatWidth, chatHeight}, {std::clamp(midX - x, trailMin, trailMax), below}};
}

} // namespace ostrel::NuvoPlacement
