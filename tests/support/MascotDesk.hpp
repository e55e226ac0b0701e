#pragma once

// What the mascot's window runs on in a widget test: virtual time and its runtime, a simulated
// machine with the test's displays, preferences in memory, and frames of the test's own (PetFrames)
// that the art reads. A fixture derives from it (before its own members, which it outlives).

#include "platform/Settings.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/PetFrames.hpp"
#include "ui/assistant/NuvoArt.hpp"

#include <utility>

namespace ostrel::test {

struct MascotDesk {
    explicit MascotDesk(MachineState state) : machine(std::move(state), &time) {}

    VirtualTime time;
    VirtualRuntime runtime{time};
    SimulatedMachine machine;
    Platform platform = machine.platform();
    Settings settings{Settings::inMemory};
    PetFrames art;
    ui::NuvoArt frames{art.folder()};
};

} // namespace ostrel::test
