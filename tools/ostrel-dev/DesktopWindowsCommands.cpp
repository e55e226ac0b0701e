// Other apps' windows (on X11, or on Wayland through our compositor helper) as the window source and the placement see them: every
// window of an app (or of all apps) with its kind, frame and state, and one placement carried out
// and read back.
//
// The commands act with the developer's consent given by running them: the window consent is
// granted in memory only, and the user's own setting is neither read nor changed.
#include "Commands.hpp"
#include "DesktopWorkspace.hpp"
#include "Options.hpp"
#include "app/autopilot/Windows.hpp"
#include "core/foundation/Json.hpp"
#include "platform/AppInfo.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/linux/x11/RandRDisplays.hpp"
#include "platform/linux/x11/X11Connection.hpp"
#include "platform/linux/wayland/CompositorDisplays.hpp"
#include "platform/linux/wayland/CompositorWindows.hpp"
#include "platform/linux/x11/X11WindowAccessibility.hpp"
#include "core/routines/PlacementSide.hpp"

#include <chrono>
#include <iostream>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

namespace ostrel::dev {

namespace {

// How long place waits for the window manager to settle the window where it was asked.
constexpr auto settleLimit = std::chrono::seconds(2);

// The session's window role and what it is built on (the X server, or in a Wayland session our
// compositor helper), or the reason there is none.
struct WindowDesktop {
    explicit WindowDesktop(const std::string& command) {
        const AppInfo::Environment environment = AppInfo::processEnvironment();
        const X11Connection::Display display = X11Connection::displayFrom(environment);
        connection =
            display.name ? std::make_unique<X11Connection>(*display.name) : X11Connection::unavailable(display.reason);
        consent.set(settingsKeys::windowConsent, true);
        if (X11Connection::waylandSession(environment)) {
            compositor = std::make_unique<CompositorDesktop>(environment);
            accessibility = std::make_unique<CompositorWindows>(compositor->link, consent);
        } else {
            accessibility = std::make_unique<X11WindowAccessibility>(*connection, consent);
        }
        const Availability availability = accessibility->availability();
        if (!availability.available) {
            throw std::runtime_error("ostrel-dev " + command + ": " + availability.reason);
        }
    }

    // The pids with a window, in the order of their first window.
    std::vector<int> owners() const {
        std::vector<int> pids;
        std::set<int> seen;
        if (compositor) {
            const CompositorPicture picture = compositor->link.picture();
            for (auto window = picture.windows.rbegin(); window != picture.windows.rend(); ++window) {
                if (seen.insert(window->pid).second) {
                    pids.push_back(window->pid);
                }
            }
            return pids;
        }
        for (const xcb_window_t window : connection->clientList()) {
            if (const auto pid = connection->windowPid(window); pid && seen.insert(*pid).second) {
                pids.push_back(*pid);
            }
        }
        return pids;
    }

    std::unique_ptr<X11Connection> connection;
    std::unique_ptr<CompositorDesktop> compositor; // Wayland only
    Settings consent{Settings::inMemory};
    std::unique_ptr<WindowAccessibility> accessibility;
};

json::Value frameJSON(const std::optional<Rect>& frame) {
    if (!frame) {
        return nullptr;
    }
    return {{"x", frame->x}, {"y", frame->y}, {"width", frame->width}, {"height", frame->height}};
}

} // namespace

int desktopWindowsCommand(const std::vector<std::string>& arguments) {
    const Options options("desktop windows", arguments, {"--pid"});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments");
    }
    WindowDesktop desktop("desktop windows");
    WindowAccessibility& accessibility = *desktop.accessibility;
    std::vector<int> pids;
    if (const auto pid = options.integer("--pid", 1, std::numeric_limits<int>::max())) {
        pids.push_back(static_cast<int>(*pid));
    } else {
        pids = desktop.owners();
    }
    for (const int pid : pids) {
        const auto windows = accessibility.windows(pid);
        if (!windows) {
            if (options.text("--pid")) {
                throw std::runtime_error("ostrel-dev desktop windows: no process " + std::to_string(pid) +
                                         " or its windows cannot be read");
            }
            continue;
        }
        const auto focused = accessibility.focusedWindow(pid);
        for (const WindowElement& window : *windows) {
            const auto subrole = accessibility.subrole(window);
            const auto title = accessibility.title(window);
            json::Value line{{"pid", pid}, {"id", static_cast<std::int64_t>(window.id)}};
            line["title"] = title ? json::Value(*title) : json::Value(nullptr);
            line["subrole"] = subrole ? json::Value(*subrole) : json::Value(nullptr);
            line["standard"] = Windows::isStandard(accessibility, window);
            line["frame"] = frameJSON(accessibility.frame(window));
            const auto minimized = accessibility.minimized(window);
            line["minimized"] = minimized ? json::Value(*minimized) : json::Value(nullptr);
            line["focused"] = focused == window;
            std::cout << json::encode(line) << '\n';
        }
    }
    return 0;
}

int desktopPlaceCommand(const std::vector<std::string>& arguments) {
    const Options options("desktop place", arguments, {"--pid", "--placement"});
    if (!options.positional().empty()) {
        throw options.error("takes no arguments");
    }
    const auto pid = options.integer("--pid", 1, std::numeric_limits<int>::max());
    if (!pid) {
        throw options.error("needs --pid P");
    }
    const auto placementText = options.text("--placement");
    if (!placementText) {
        throw options.error("needs --placement left|right|full");
    }
    const auto side = placementSide(*placementText);
    if (!side) {
        throw options.error("--placement expects left, right or full, not \"" + *placementText + "\"");
    }
    const RoutineEdits::Placement placement = *side;

    WindowDesktop desktop("desktop place");
    // The placement is worked out on the screens' usable areas: RandR's on X11, the compositor
    // helper's monitors on Wayland.
    std::unique_ptr<Displays> displays;
    if (desktop.compositor) {
        displays = std::make_unique<CompositorDisplays>(desktop.compositor->link);
        if (const Availability screens = displays->availability(); !screens.available) {
            throw std::runtime_error("ostrel-dev desktop place: " + screens.reason);
        }
    } else {
        displays = std::make_unique<RandRDisplays>(*desktop.connection);
    }
    WindowAccessibility& accessibility = *desktop.accessibility;
    const auto window = Windows::front(accessibility, static_cast<int>(*pid));
    if (!window) {
        throw std::runtime_error("ostrel-dev desktop place: process " + std::to_string(*pid) +
                                 " has no standard window");
    }
    const auto before = Windows::frame(accessibility, *window);
    const auto target = Windows::target(placement, before, usableAreas(displays->screens()));
    if (!target) {
        throw std::runtime_error("ostrel-dev desktop place: no screen to place the window on");
    }
    // As the setup runner does: size, place, and size again (a manager may clamp the first size
    // to the screen the window was on).
    const bool set = accessibility.setSize(*window, target->width, target->height) &&
                     accessibility.setPosition(*window, target->x, target->y) &&
                     accessibility.setSize(*window, target->width, target->height);
    if (!set) {
        throw std::runtime_error("ostrel-dev desktop place: the window went or the display was lost");
    }
    // The manager applies the request on its own time; read back once it settled there, or what
    // it settled on by the limit.
    const auto deadline = std::chrono::steady_clock::now() + settleLimit;
    std::optional<Rect> after = Windows::frame(accessibility, *window);
    while (after != target && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = Windows::frame(accessibility, *window);
    }
    json::Value line{{"pid", static_cast<int>(*pid)}, {"id", static_cast<std::int64_t>(window->id)}};
    line["before"] = frameJSON(before);
    line["target"] = frameJSON(target);
    line["after"] = frameJSON(after);
    std::cout << json::encode(line) << '\n';
    return after == target ? 0 : 1;
}

} // namespace ostrel::dev
