#pragma once

// A simulated machine's state written as the JSON that `ostrel-dev` reads, for tests that spell a
// desktop out as text.

#include "core/foundation/Json.hpp"
#include "platform/sim/MachineState.hpp"

#include <string>

namespace ostrel::test {

inline MachineState machineFrom(const std::string& text) {
    return MachineState::fromJSON(json::parse(text));
}

} // namespace ostrel::test
