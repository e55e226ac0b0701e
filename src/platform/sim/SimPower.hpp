#pragma once

#include "platform/PowerSources.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>
#include <optional>

namespace ostrel {

// The state's power source and battery as the system's power sources list them, and the power
// notice.
class SimPower final : public PowerSources {
public:
    using Core = SimulatedMachine::Core;

    explicit SimPower(std::shared_ptr<Core> core);

    Availability availability() const override;
    std::optional<PowerInfo> powerInfo() const override;
    std::optional<Subscription> watchPower(Executor& executor, Callback callback) override;

private:
    std::shared_ptr<Core> core_;
};

} // namespace ostrel
