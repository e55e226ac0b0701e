/*
 * Answers the shortcuts tool's "list" and "run" commands from the machine state's shortcut list,
 * holding the core's lock. Both run and start first check availability and return quietly when it
 * is missing. Next they record the call in core_->commandsRun, with true for run and false for
 * start, and then consult fails; only run goes on to answer.
 */
#include "platform/sim/SimCommands.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ostrel {

SimCommands::SimCommands(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimCommands::availability() const {
    return core_->availability("commands");
}

std::optional<CommandResult> SimCommands::run(const std::vector<std::string>& arguments, double timeLimit) {
    if (!availability().available) {
        return std::nullopt;
    }
    std::lock_guard guard(core_->lock);
    // The call is recorded before the failure check, so a failed call still shows up in
    // commandsRun.
    core_->commandsRun.push_back({arguments, timeLimit, true});
    if (core_->fails("commandRun")) {
        return std::nullopt;
    }
    return answer(arguments);
}

void SimCommands::start(const std::vector<std::string>& arguments, double timeLimit) {
    if (!availability().available) {
        return;
    }
    std::lock_guard guard(core_->lock);
    core_->commandsRun.push_back({arguments, timeLimit, false});
    core_->fails("commandStart");
}

CommandResult SimCommands::answer(const std::vector<std::string>& arguments) const {
    const std::vector<std::string>& shortcuts = core_->state.shortcuts;
    if (arguments.size() == 1 && arguments[0] == "list") {
        std::string output;
        for (const std::string& name : shortcuts) {
            output += name + "\n";
        }
        return {output, 0, false};
    }
    if (arguments.size() == 2 && arguments[0] == "run") {
        // "run X" exits 0 when X is a listed shortcut and 1 otherwise; for example, shortcuts
        // {"a"} make "run b" exit 1.
        return {{}, std::ranges::find(shortcuts, arguments[1]) != shortcuts.end() ? 0 : 1, false};
    }
    // Any other argument shape, including an empty list, gets exit status 64 and no output.
    return {{}, 64, false};
}

} // namespace ostrel
