#pragma once

// A simulated machine (its own app only) whose displays are given screens, for the window tests
// that need the displays role to list the screens the test's window system has.

#include "platform/sim/MachineState.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

// One display named as its connector id, with its frame in the screens' space (y up from the
// main display's bottom-left), its system number and, for one with an EDID, its identity.
inline MachineState::Display machineDisplay(const std::string& id, Rect frame, std::uint32_t number,
                                            std::optional<std::string> uuid = std::nullopt) {
    MachineState::Display display;
    display.id = id;
    display.name = id;
    display.frame = frame;
    display.number = number;
    display.uuid = std::move(uuid);
    return display;
}

// The machine with those displays, the first one main.
inline MachineState machineWithDisplays(std::vector<MachineState::Display> displays) {
    MachineState state = MachineState::withOwnApp();
    state.mainDisplay = displays.empty() ? std::nullopt : std::optional<std::string>(displays.front().id);
    state.displays = std::move(displays);
    return state;
}

} // namespace ostrel::test
