#pragma once

#include "core/foundation/Rect.hpp"
#include "platform/Displays.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the mascot sits on the screens and where its chat panel opens beside it: the default
// corner, the clamp that keeps the mascot inside a screen, the place stored per display and the
// chat panel's side, clamp and trail.
//
// Every rectangle and point here is in the screens' own space (Screen::frame): origin at the
// bottom-left of the main screen, y growing upward, so a frame's y is its bottom edge. The window
// turns the results into its toolkit's top-left space once, where it moves its widgets.
//
// Pure: no screen is read, nothing is stored; the caller passes the screens in the system's order.
namespace ostrel::NuvoPlacement {

inline constexpr double width = 128;
inline constexpr double height = 150;
// The default corner: this far in from the usable area's right edge and up from its bottom edge.
inline constexpr double rightInset = 24;
inline constexpr double bottomInset = 12;

inline constexpr double chatWidth = 330;
inline constexpr double chatHeight = 404;
// The chat panel overlaps the mascot: its bottom edge this far below the mascot's top when above,
// its top edge this far above the mascot's bottom when below.
inline constexpr double chatOverlapAbove = 24;
inline constexpr double chatOverlapBelow = 16;
// The panel's edge on the mascot's side lies this far past the mascot's centre.
inline constexpr double chatReach = 70;
// Kept between the panel and the usable area's edges.
inline constexpr double chatMargin = 4;
// The trail's x stays this far inside the panel's edges.
inline constexpr double trailMin = 40;
inline constexpr double trailMax = 290;

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

// The stored place: the panel's origin relative to the bottom-left corner of its display's usable
// area, with the display's identity. Stored as JSON {"display", "x", "y"}.
struct Place {
    std::string display;
    double x = 0;
    double y = 0;

    friend bool operator==(const Place&, const Place&) = default;
};

// The JSON bytes of a place; throws json::EncodingError for a non-finite number.
std::string encode(const Place& place);
// The place in bytes; nothing when they are not JSON, not of that shape, or hold a number that is
// not finite.
std::optional<Place> decode(std::string_view bytes);

// The screen marked main, else the first; none without screens.
const Screen* mainScreen(const std::vector<Screen>& screens);

// The mascot's default origin: rightInset from the right and bottomInset above the bottom of the
// main screen's usable area; (−152, 12) from the zero rectangle without a screen.
Point defaultOrigin(const std::vector<Screen>& screens);

// The screen whose frame overlaps the rectangle (origin, size) the most; on equal overlaps the
// earlier one. None without screens.
const Screen* screenFor(Point origin, double width, double height, const std::vector<Screen>& screens);

// origin moved fully inside the usable area of the screen it overlaps most (the right and top
// edges win where the area is smaller than the size); unchanged without screens.
Point kept(Point origin, double width, double height, const std::vector<Screen>& screens);

// The connected screen a stored place belongs to (the first with its identity); none when nothing
// is stored or its display is gone.
const Screen* storedScreen(const std::optional<Place>& stored, const std::vector<Screen>& screens);

// Where the mascot goes: the stored place on the screen with that identity when one is connected
// and the place is usable, else the default corner; kept inside either way.
Point restored(const std::optional<Place>& stored, const std::vector<Screen>& screens);

// After a drag ended at origin: the kept origin, and the place to store for it; no place when the
// screen it sits on has no identity (or there is no screen).
struct Settled {
    Point origin;
    std::optional<Place> place;

    friend bool operator==(const Settled&, const Settled&) = default;
};
Settled settled(Point origin, const std::vector<Screen>& screens);

// Where the chat's trail points: the mascot's centre measured from the panel's left edge
// (trailMin ... trailMax), and whether the panel sits below the mascot.
struct Trail {
    double x = 0;
    bool bubbleBelow = false;

    friend bool operator==(const Trail&, const Trail&) = default;
};

struct ChatFrame {
    Rect frame; // chatWidth x chatHeight, y its bottom edge
    Trail trail;

    friend bool operator==(const ChatFrame&, const ChatFrame&) = default;
};

// The chat panel beside the mascot's frame on a screen's usable area (the zero rectangle without
// a screen): above the mascot when it fits below the area's top, else below; towards the wider
// side; kept chatMargin inside the area, the top and right bounds winning on a small area.
ChatFrame chatFrame(const Rect& mascot, const Rect& usable);

} // namespace ostrel::NuvoPlacement
