// Where the mascot and its chat go on given screens: the window's placement maths alone, no
// display touched.
#include "Commands.hpp"
#include "Options.hpp"
#include "app/assistant/NuvoPlacement.hpp"
#include "core/foundation/Json.hpp"
#include "platform/sim/MachineState.hpp"

#include <iostream>

namespace ostrel::dev {

namespace {

json::Value areaJSON(const Rect& rect) {
    return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

// The displays of a machine state file's form as the system would list them: the first is main.
std::vector<Screen> listedScreens(const json::Value& displays) {
    // The DecodingError thrown here or by Display::fromJSON is caught by the command and reported
    // with the file name.
    if (!displays.is_array()) throw json::DecodingError("the screens are a JSON array of displays");
    std::vector<Screen> screens;
    for (const json::Value& value : displays) {
        const MachineState::Display display = MachineState::Display::fromJSON(value);
        // Only the first display is main, because screens is still empty when it is pushed. A
        // display without a usable frame uses its whole frame as the visible one.
        screens.push_back({display.number, display.uuid, display.name, display.frame, display.builtIn,
                           screens.empty(), display.usableFrame.value_or(display.frame)});
    }
    return screens;
}

} // namespace

int mascotPlaceCommand(const Arguments& arguments) {
    const Options options("mascot-place", arguments, {"--screens", "--place"});
    if (!options.positional().empty()) throw options.error("takes no arguments");
    const auto file = options.text("--screens");
    if (!file) throw options.error("--screens FILE is required");
    std::vector<Screen> screens;
    try {
        screens = listedScreens(json::parse(options.readFile(*file, "screens")));
    } catch (const json::DecodingError& e) {
        throw options.error(*file + ": " + e.what());
    }
    // Stays empty without --place; a place that decodes to nothing is passed on empty the same
    // way.
    std::optional<NuvoPlacement::Place> stored;
    if (const auto place = options.text("--place")) {
        stored = NuvoPlacement::decode(*place); // unusable: the default corner, as the window does
    }

    const NuvoPlacement::Point origin = NuvoPlacement::restored(stored, screens);
    const Rect mascot{origin.x, origin.y, NuvoPlacement::width, NuvoPlacement::height};
    // When no listed screen holds the mascot, screenFor gives null and the chat is framed against
    // an empty rectangle.
    const Screen* on = NuvoPlacement::screenFor(origin, NuvoPlacement::width, NuvoPlacement::height, screens);
    const NuvoPlacement::ChatFrame chat = NuvoPlacement::chatFrame(mascot, on ? on->visibleFrame : Rect{});
    // True only when the stored place names one of the listed screens, so a missing or unknown
    // place prints false.
    const bool used = NuvoPlacement::storedScreen(stored, screens) != nullptr;
    // One JSON line: the origin, the mascot and chat frames both as given and as flippedSpace maps
    // them over all screens, and the chat trail.
    const json::Value line{
        {"origin", {{"x", origin.x}, {"y", origin.y}}},
        {"window", areaJSON(flippedSpace(mascot, screens))},
        {"stored", used},
        {"chat",
         {{"frame", areaJSON(chat.frame)},
          {"window", areaJSON(flippedSpace(chat.frame, screens))},
          {"trail", {{"x", chat.trail.x}, {"bubbleBelow", chat.trail.bubbleBelow}}}}},
    };
    std::cout << json::encode(line) << '\n';
    return 0;
}

} // namespace ostrel::dev
