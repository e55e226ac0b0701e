#pragma once

#include "core/foundation/Rect.hpp"
#include "core/observations/ExclusionList.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/sim/MachineState.hpp"

namespace ostrel {

// What a simulated machine's screen shows, for its screenshot role: the desktop in one colour and
// every shown window of every visible app as a flat rectangle over it, the front app's on top and
// each app's windows in their order. A window's colour follows from its app's id and its own id
// alone, so the same state always gives the same picture, pixel for pixel. Minimised windows,
// hidden apps and windows without a frame are not drawn.
//
// The areas to hide are the shown windows of this process (ownPid) and of the apps on the
// exclusion list, in the picture's pixels.
//
// Pure: reads the state it is given.
struct SimulatedScreen {
    static constexpr ScreenImage::Colour desktop{36, 92, 140};

    // screen: the area to draw, in window space (one point is one pixel).
    static ScreenCapture::Picture draw(const MachineState& state, const Rect& screen, const ExclusionList& exclusions);
    // The colour a window is drawn in; every channel is at least 128, so no window is ever
    // mistaken for the painted-out grey or the desktop.
    static ScreenImage::Colour windowColour(const std::optional<std::string>& appID, std::uint64_t windowID);
};

} // namespace ostrel
