/*
 * Serves the machine's screens under the core's lock, giving an empty list when fails("screens")
 * is true, and forwards screen notices to callbacks that take no argument.
 */
#include "platform/sim/SimDisplays.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <mutex>
#include <utility>

namespace ostrel {

SimDisplays::SimDisplays(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimDisplays::availability() const {
    return core_->availability("displays");
}

std::vector<Screen> SimDisplays::screens() const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("screens")) {
        return {};
    }
    return core_->screens();
}

Subscription SimDisplays::subscribe(Executor& executor, Callback callback) {
    // The wrapper drops the ScreensChanged payload, so subscribers learn only that something
    // changed and must call screens() again.
    return core_->screenNotices.add(executor,
                                    [callback = std::move(callback)](const ScreensChanged&) { callback(); });
}

} // namespace ostrel
