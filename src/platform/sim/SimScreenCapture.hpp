#pragma once

#include "platform/ScreenCapture.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>

namespace ostrel {

// Pictures of the machine's screens as SimulatedScreen draws them, under the permission
// "screenCapture" (granted: allowed). A request while it is undetermined grants it, as a user who
// turns talking on agrees; one already answered changes nothing.
class SimScreenCapture final : public ScreenCapture {
public:
    using Core = SimulatedMachine::Core;

    explicit SimScreenCapture(std::shared_ptr<Core> core);

    Availability availability() const override;
    bool isAllowed() const override;
    void requestAccess() override;

protected:
    Picture capture(const ScreenshotRequest& request) const override;

private:
    // Caller holds the lock.
    MachineState::Permission permission() const;

    std::shared_ptr<Core> core_;
};

} // namespace ostrel
