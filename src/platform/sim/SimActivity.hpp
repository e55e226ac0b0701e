#pragma once

#include "platform/UserActivity.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

// The idle time the driver sets, with next-input watches told when it goes back, and the wake
// locks held, kept in the state's wakeLocks until their WakeLock goes.
class SimActivity final : public UserActivity {
public:
    using Core = SimulatedMachine::Core;

    explicit SimActivity(std::shared_ptr<Core> core);

    Availability availability() const override;
    std::optional<double> idleSeconds() const override;
    Availability nextInputAvailability() const override;
    Subscription watchNextInput(Executor& executor, std::function<void()> callback) override;
    bool displayKeptAwake() const override;
    WakeLock keepAwake(const std::string& reason) override;

private:
    std::shared_ptr<Core> core_;
};

} // namespace ostrel
