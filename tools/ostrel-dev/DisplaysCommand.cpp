// The screens of this X session as the display source reads them, and the usable areas windows
// are placed in.
#include "Commands.hpp"
#include "Options.hpp"
#include "app/signals/DisplaySignal.hpp"
#include "core/foundation/Json.hpp"
#include "platform/AppInfo.hpp"
#include "platform/linux/x11/RandRDisplays.hpp"
#include "platform/linux/x11/X11Connection.hpp"

#include <iostream>
#include <memory>
#include <stdexcept>

namespace ostrel::dev {

int displaysCommand(const Arguments& arguments) {
    const Options options("displays", arguments, {});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments");
    }
    const X11Connection::Display display = X11Connection::displayFrom(AppInfo::processEnvironment());
    const std::unique_ptr<X11Connection> connection = display.name
                                                          ? std::make_unique<X11Connection>(*display.name)
                                                          : X11Connection::unavailable(display.reason);
    const RandRDisplays displays(*connection);
    const Availability availability = displays.availability();
    if (!availability.available) {
        throw std::runtime_error("ostrel-dev displays: " + availability.reason);
    }
    // The payload as the source writes it, then every screen's usable area in window space
    // (top-left origin), in the same order.
    json::Value line = DisplaySignal::read(displays).toJSON();
    json::Value usable = json::Value::array();
    for (const Rect& area : usableAreas(displays.screens())) {
        usable.push_back({{"x", area.x}, {"y", area.y}, {"width", area.width}, {"height", area.height}});
    }
    line["usable"] = std::move(usable);
    std::cout << json::encode(line) << '\n';
    return 0;
}

} // namespace ostrel::dev
