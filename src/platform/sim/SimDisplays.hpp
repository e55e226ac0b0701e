#pragma once

#include "platform/Displays.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>
#include <vector>

namespace ostrel {

// The connected displays as the system lists them, and the screens notice.
class SimDisplays final : public Displays {
public:
    using Core = SimulatedMachine::Core;

    explicit SimDisplays(std::shared_ptr<Core> core);

    Availability availability() const override;
    std::vector<Screen> screens() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;

private:
    std::shared_ptr<Core> core_;
};

} // namespace ostrel
