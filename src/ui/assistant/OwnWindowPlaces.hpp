#pragma once

#include "core/foundation/Rect.hpp"
#include "platform/Subscription.hpp"

#include <functional>
#include <optional>
#include <string>

namespace ostrel::ui {

// Where our compositor helper reads and sets the place of our own windows (a Wayland session,
// where no client can): each named by its title, frames with a top-left origin, y downward, as
// Qt's. Every member empty elsewhere, where a window reads and sets its own place.
struct OwnWindowPlaces {
    // Keeps the window above every other window, each time it is shown.
    std::function<void(const std::string& title)> keepAbove;
    // Where the compositor shows the window now; nothing when it cannot tell.
    std::function<std::optional<Rect>(const std::string& title)> frame;
    // Tells of the window's frame as the compositor moves it, on the GUI thread.
    std::function<Subscription(const std::string& title, std::function<void(const Rect& frame)>)> watch;
    // Asks the compositor to put the window at frame (once it is shown).
    std::function<void(const std::string& title, const Rect& frame)> place;
};

} // namespace ostrel::ui
