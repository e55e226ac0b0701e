/*
 * Serves the Wi-Fi role from the shared machine core. It reads the joined network under the core's
 * lock and subscribes callers to the core's Wi-Fi notices, which SimulatedMachine's joinWiFi() and
 * leaveWiFi() emit.
 */
#include "platform/sim/SimWiFi.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <mutex>
#include <utility>

namespace ostrel {

SimWiFi::SimWiFi(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimWiFi::availability() const {
    return core_->availability("wifi");
}

std::optional<std::string> SimWiFi::ssid() const {
    std::lock_guard guard(core_->lock);
    // If the "ssid" call is set failing, the answer is no network, the same as having left Wi-Fi.
    return core_->fails("ssid") ? std::nullopt : core_->state.wifiNetwork;
}

Subscription SimWiFi::subscribe(Executor& executor, Callback callback) {
    {
        // The lock is held only for the failure check; the subscriber is added after it is
        // released.
        std::lock_guard guard(core_->lock);
        core_->failOperation("subscribeWiFi");
    }
    return core_->wifiChanges.add(executor, std::move(callback));
}

} // namespace ostrel
