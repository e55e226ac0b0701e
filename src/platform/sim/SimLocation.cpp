/*
 * Answers location authorisation and location requests from the machine state under the core's
 * lock, and hands subscribers the core's location events without wrapping them.
 * requestAuthorization is what moves the state off notDetermined. It copies the core's
 * authorizationAnswer into the state and emits an authorizationChanged event carrying the role's
 * view of that answer.
 */
#include "platform/sim/SimLocation.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <mutex>
#include <utility>

namespace ostrel {

SimLocation::SimLocation(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimLocation::availability() const {
    return core_->availability("location");
}

LocationAuthorization SimLocation::authorization() const {
    std::lock_guard guard(core_->lock);
    // A simulated failure reads as notDetermined rather than as the stored status.
    return core_->fails("authorization") ? LocationAuthorization::notDetermined
                                         : Core::roleAuthorization(core_->state.locationAuthorization);
}

Subscription SimLocation::subscribe(Executor& executor, Callback callback) {
    return core_->locationEvents.add(executor, std::move(callback));
}

void SimLocation::requestLocation() {
    std::lock_guard guard(core_->lock);
    core_->answerLocationRequest();
}

void SimLocation::requestAuthorization() {
    std::lock_guard guard(core_->lock);
    if (core_->fails("requestAuthorization") ||
        core_->state.locationAuthorization != MachineState::LocationAuthorization::notDetermined) {
        // When the status is already decided, or the call fails, nothing changes and no event is
        // emitted.
        return;
    }
    core_->state.locationAuthorization = core_->authorizationAnswer;
    // The event is emitted while the lock is held and carries the answer as converted by
    // roleAuthorization.
    core_->locationEvents.emit({LocationEvent::Kind::authorizationChanged,
                                Core::roleAuthorization(core_->authorizationAnswer),
                                {},
                                {}});
}

} // namespace ostrel
