/*
 * Reads the reduce-motion setting from the shared state under the core's lock, and hands
 * subscriptions to the core's appearance notices; neither call is counted or can fail.
 */
#include "platform/sim/SimAppearance.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <mutex>
#include <utility>

namespace ostrel {

SimAppearance::SimAppearance(std::shared_ptr<Core> core) : core_(std::move(core)) {}

bool SimAppearance::reduceMotion() const {
    std::lock_guard guard(core_->lock);
    return core_->state.reduceMotion;
}

Subscription SimAppearance::subscribe(Executor& executor, Callback callback) {
    return core_->appearanceChanges.add(executor, std::move(callback));
}

} // namespace ostrel
