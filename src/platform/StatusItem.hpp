#pragma once

#include "core/foundation/Rect.hpp"
#include "platform/Availability.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The application's icon in the desktop's tray (the system menu bar on other desktops): it shows
// an image and a tooltip and reports clicks. Geometry is in global screen coordinates, origin at
// the top-left of the primary screen, y downward.
//
// Threading: main executor only.
class StatusItem {
public:
    struct Click {
        // The icon's frame on screen, when the tray says where it is.
        std::optional<Rect> anchor;
        // The pointer at the click, when known: x and y of a zero-sized rect.
        std::optional<Rect> pointer;
    };
    using OnClick = std::function<void(const Click&)>;
    // One entry of the small menu a right click on the icon opens.
    struct MenuEntry {
        std::string title;
        std::function<void()> choose;
    };

    virtual ~StatusItem() = default;

    // Whether the desktop shows tray icons now. A tray may appear later (a panel that starts after
    // the application) or go and come back: the item shows itself in whichever tray is there.
    virtual Availability availability() const = 0;

    // image: a PNG or SVG file's bytes; the item shows it at the tray's size.
    virtual void setIcon(const std::string& image) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    virtual void setAccessibleName(const std::string& name) = 0;
    virtual void setOnClick(OnClick onClick) = 0;
    // The right click's menu, in this order; replaces the entries set before.
    virtual void setMenu(std::vector<MenuEntry> entries) = 0;
    // The icon's frame on screen, when a tray shows it and says where.
    virtual std::optional<Rect> frame() const = 0;
    // Shows the icon now, or as soon as a tray appears.
    virtual void show() = 0;
};

} // namespace ostrel
