#pragma once

#include "platform/CommandRunner.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The shortcuts tool over the state's list of shortcuts; it runs at once and never hangs.
class SimCommands final : public CommandRunner {
public:
    using Core = SimulatedMachine::Core;

    explicit SimCommands(std::shared_ptr<Core> core);

    Availability availability() const override;
    std::optional<CommandResult> run(const std::vector<std::string>& arguments, double timeLimit) override;
    void start(const std::vector<std::string>& arguments, double timeLimit) override;

private:
    // What the tool prints and how it exits. Caller holds the lock.
    CommandResult answer(const std::vector<std::string>& arguments) const;

    std::shared_ptr<Core> core_;
};

} // namespace ostrel
