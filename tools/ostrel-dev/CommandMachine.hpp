#pragma once

#include "CommandSettings.hpp"
#include "Options.hpp"
#include "core/foundation/Json.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/MachineState.hpp"

#include <exception>
#include <memory>
#include <string>

namespace ostrel::dev {

// The simulated machine's state file at path, for the commands that play a machine; a file that
// cannot be read or decoded is the command's error.
inline MachineState readMachineState(const Options& options, const std::string& path) {
    try {
        return MachineState::fromJSON(json::parse(options.readFile(path, "machine state")));
    } catch (const CommandError&) {
        throw;
    } catch (const std::exception& failure) {
        throw options.error("machine state " + path + ": " + failure.what());
    }
}

} // namespace ostrel::dev
