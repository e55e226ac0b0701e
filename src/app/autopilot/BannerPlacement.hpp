#pragma once

#include "core/foundation/Rect.hpp"

// Where the banner's panel goes on its screen: at the top right of the screen's usable area (the
// screen less the desktop's panels and docks), so it never covers a top panel, a dock or the
// edge of the screen. The panel's cloud art has a soft transparent margin of its own, which is
// the only gap kept from the area's top edge.
//
// Global coordinates, y downward, as the window system reports screens. Pure: no screen is read.
namespace ostrel::BannerPlacement {

inline constexpr double width = 420;
// The panel's height: this, or taller up to maxHeight where its texts need the room (a detail of
// several lines), so a sentence is never cut while it fits at all.
inline constexpr double height = 150;
inline constexpr double maxHeight = 230;
// The least room kept above and below the texts, so they stay on the cloud's face, clear of the
// puffs along its edge.
inline constexpr double textMargin = 34;
// From the usable area's right edge.
inline constexpr double rightInset = 6;

// The panel's frame on a screen whose usable area is available: its right edge rightInset in
// from the area's right edge, its top on the area's top. An area narrower or shorter than the
// panel keeps the panel's top-left corner inside it, so the title and the sun stay in sight.
Rect frame(const Rect& available, double panelHeight = height);

// The panel's height for texts of textsHeight: the texts and their margins, at least height and at
// most maxHeight.
double heightFor(double textsHeight);

} // namespace ostrel::BannerPlacement
