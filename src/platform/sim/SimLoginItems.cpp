/*
 * Registers the own app, meaning the state's app for ownPid, as a login item by its bundle id.
 * status only reports. registerApp and unregisterApp throw OperationError when unavailable.
 * Otherwise they call failOperation under the lock before touching state.loginItems.
 */
#include "platform/sim/SimLoginItems.hpp"

#include "platform/OperationError.hpp"
#include "platform/sim/SimulatedMachineCore.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ostrel {

SimLoginItems::SimLoginItems(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimLoginItems::availability() const {
    return core_->availability("loginItems");
}

LoginItemStatus SimLoginItems::status() const {
    // Availability is checked before the lock and before fails, so an unavailable role never
    // consults fails.
    if (!availability().available) {
        return LoginItemStatus::notFound;
    }
    std::lock_guard guard(core_->lock);
    if (core_->fails("loginItemStatus")) {
        // A simulated failure reads as notRegistered, not notFound.
        return LoginItemStatus::notRegistered;
    }
    const auto id = ownID();
    // No app for ownPid, or an app without an id, reads as notFound.
    if (!id) {
        return LoginItemStatus::notFound;
    }
    const bool listed = std::ranges::find(core_->state.loginItems, *id) != core_->state.loginItems.end();
    return listed ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

void SimLoginItems::registerApp() {
    requireAvailable();
    std::lock_guard guard(core_->lock);
    // failOperation gets its chance before the id check.
    core_->failOperation("registerLoginItem");
    const auto id = ownID();
    if (!id) {
        throw OperationError("this app has no id to start at login");
    }
    // Registering twice leaves a single entry.
    if (std::ranges::find(core_->state.loginItems, *id) == core_->state.loginItems.end()) {
        core_->state.loginItems.push_back(*id);
    }
}

void SimLoginItems::unregisterApp() {
    requireAvailable();
    std::lock_guard guard(core_->lock);
    core_->failOperation("unregisterLoginItem");
    // Without an id, unregistering does nothing and raises no error.
    if (const auto id = ownID()) {
        std::erase(core_->state.loginItems, *id);
    }
}

void SimLoginItems::requireAvailable() const {
    if (const Availability availability = this->availability(); !availability.available) {
        throw OperationError("login items are not available: " + availability.reason);
    }
}

std::optional<std::string> SimLoginItems::ownID() const {
    const MachineState::App* own = core_->state.findApp(core_->state.ownPid);
    // findApp can give null, which becomes nothing; otherwise the app's bundleID is returned as it
    // is.
    return own == nullptr ? std::nullopt : own->bundleID;
}

} // namespace ostrel
