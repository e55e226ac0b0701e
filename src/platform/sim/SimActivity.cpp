/*
 * Answers user-activity queries from the shared machine state under the core's lock. Idle time
 * comes straight from the state, and a failed call gives nullopt. Next-input watches go into
 * core_->inputWaiters while the role is available. Each keepAwake appends its reason to
 * state.wakeLocks, and releasing the WakeLock removes one matching entry.
 */
#include "platform/sim/SimActivity.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ostrel {

SimActivity::SimActivity(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimActivity::availability() const {
    return core_->availability("activity");
}

std::optional<double> SimActivity::idleSeconds() const {
    std::lock_guard guard(core_->lock);
    return core_->fails("idleSeconds") ? std::nullopt : core_->state.idleSeconds;
}

Availability SimActivity::nextInputAvailability() const {
    return core_->availability("activity");
}

Subscription SimActivity::watchNextInput(Executor& executor, std::function<void()> callback) {
    // While the role is unavailable, the watch goes to InputWaiters::now instead of being queued
    // with the core's waiters.
    if (!nextInputAvailability().available) {
        return InputWaiters::now(executor, std::move(callback));
    }
    return core_->inputWaiters.add(executor, std::move(callback));
}

bool SimActivity::displayKeptAwake() const {
    std::lock_guard guard(core_->lock);
    return !core_->fails("displayKeptAwake") && core_->state.displayKeptAwake;
}

WakeLock SimActivity::keepAwake(const std::string& reason) {
    std::lock_guard guard(core_->lock);
    // A failed call returns an empty WakeLock and records nothing.
    if (core_->fails("keepAwake")) {
        return {};
    }
    core_->state.wakeLocks.push_back(reason);
    // The release holds the core by shared pointer and erases only the first equal reason. With
    // two locks both named "video", releasing one leaves the other.
    return WakeLock([core = core_, reason] {
        std::lock_guard guard(core->lock);
        auto& locks = core->state.wakeLocks;
        if (const auto found = std::ranges::find(locks, reason); found != locks.end()) {
            locks.erase(found);
        }
    });
}

} // namespace ostrel
