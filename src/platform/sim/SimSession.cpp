/*
 * Serves the session role from the shared machine core. It reads the lock flag under the core's
 * lock and subscribes callers to the core's session notices, which SimulatedMachine's lock() and
 * unlock() emit.
 */
#include "platform/sim/SimSession.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <mutex>
#include <utility>

namespace ostrel {

SimSession::SimSession(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimSession::availability() const {
    return core_->availability("session");
}

bool SimSession::isLocked() const {
    std::lock_guard guard(core_->lock);
    // If the "isLocked" call is set failing, the session reads as unlocked; nothing is thrown.
    return !core_->fails("isLocked") && core_->state.locked;
}

Subscription SimSession::subscribe(Executor& executor, Callback callback) {
    return core_->sessionEvents.add(executor, std::move(callback));
}

} // namespace ostrel
