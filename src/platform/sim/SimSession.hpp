#pragma once

#include "platform/SessionEvents.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>

namespace ostrel {

// Whether the session is locked, and the lock notices the driver's lock() and unlock() send.
class SimSession final : public SessionEvents {
public:
    using Core = SimulatedMachine::Core;

    explicit SimSession(std::shared_ptr<Core> core);

    Availability availability() const override;
    bool isLocked() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;

private:
    std::shared_ptr<Core> core_;
};

} // namespace ostrel
