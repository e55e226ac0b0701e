#pragma once

#include "platform/Location.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>

namespace ostrel {

// Location requests, each answered by one event (SimulatedMachine::Core::answerLocationRequest),
// and the authorisation: a request asks the user only while it is undetermined.
class SimLocation final : public Location {
public:
    using Core = SimulatedMachine::Core;

    explicit SimLocation(std::shared_ptr<Core> core);

    Availability availability() const override;
    LocationAuthorization authorization() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;
    void requestLocation() override;

    // As the system asks: only an undetermined status is asked about.
    void requestAuthorization() override;

private:
    std::shared_ptr<Core> core_;
};

} // namespace ostrel
