#pragma once

#include "platform/Appearance.hpp"
#include "platform/Settings.hpp"

#include <string_view>

namespace ostrel::ui {

// Our own preference for less motion, beside the desktop's.
inline constexpr std::string_view reduceMotionKey = "reduceMotion";

// Whether moving pictures should keep still: the desktop asks for less motion, or the user did in
// our preference. Read afresh each time, since either may change while a window is open.
inline bool reducedMotion(const Settings& settings, const Appearance& appearance) {
    return settings.boolean(reduceMotionKey).value_or(false) || appearance.reduceMotion();
}

} // namespace ostrel::ui
