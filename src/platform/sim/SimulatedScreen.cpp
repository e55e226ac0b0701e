/*
 * Draws a simulated screen as a picture: the whole area filled with the desktop colour, then each
 * visible app's framed, non-minimised windows painted as flat rectangles. Each window's colour is
 * hashed from its app id and window id. Apps other than the front app are painted in state order,
 * and the front app is painted last so it lands on top. The areas of this process's windows and of
 * excluded apps are collected alongside for hiding.
 */
#include "platform/sim/SimulatedScreen.hpp"

#include <cmath>
#include <string>

namespace ostrel {

ScreenImage::Colour SimulatedScreen::windowColour(const std::optional<std::string>& appID, std::uint64_t windowID) {
    // FNV-1a: the same on every run and every machine, unlike std::hash.
    std::uint64_t hash = 14695981039346656037ull;
    // An absent app id hashes the same as an empty one, so the key for window 7 of such an app is
    // "/7".
    const std::string key = appID.value_or("") + "/" + std::to_string(windowID);
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // Each channel takes seven bits of the hash (bits 0–6, 8–14 and 16–22) and sets the top bit,
    // which keeps every channel between 128 and 255.
    return {static_cast<std::uint8_t>(128 | (hash & 0x7f)), static_cast<std::uint8_t>(128 | ((hash >> 8) & 0x7f)),
            static_cast<std::uint8_t>(128 | ((hash >> 16) & 0x7f))};
}

ScreenCapture::Picture SimulatedScreen::draw(const MachineState& state, const Rect& screen,
                                             const ExclusionList& exclusions) {
    ScreenCapture::Picture picture{
        ScreenImage::filled(static_cast<int>(std::lround(screen.width)), static_cast<int>(std::lround(screen.height)),
                            desktop),
        {}};
    const auto drawApp = [&](const MachineState::App& app) {
        if (app.hidden) {
            return;
        }
        // Hiding is decided per app, so every drawn window of this process or of an excluded
        // bundle is reported.
        const bool hide = app.pid == state.ownPid || exclusions.contains(app.bundleID);
        // Front to back in the state: drawn from the back.
        for (auto window = app.windows.rbegin(); window != app.windows.rend(); ++window) {
            if (window->minimized || !window->frame) {
                continue;
            }
            const Rect frame = window->frame->standardized();
            // Shifts the frame into picture pixels: a frame at x 300 on a screen starting at x 100
            // lands at pixel 200.
            const Rect area{frame.x - screen.x, frame.y - screen.y, frame.width, frame.height};
            picture.image.fill(area, windowColour(app.bundleID, window->id));
            if (hide) {
                picture.hidden.push_back(area);
            }
        }
    };
    // The front app is skipped here and painted afterwards, so its windows cover everyone else's.
    for (const MachineState::App& app : state.apps) {
        if (app.pid != state.frontPid) {
            drawApp(app);
        }
    }
    // When frontPid is unset or names no known app, nothing is painted on top.
    if (const MachineState::App* front = state.frontPid ? state.findApp(*state.frontPid) : nullptr) {
        drawApp(*front);
    }
    return picture;
}

} // namespace ostrel
