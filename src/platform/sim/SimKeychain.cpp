/*
 * Keeps secrets in the machine state's keychain list, keyed by the pair of service and account.
 * Each public method checks availability before taking the lock, then lets fails simulate an
 * error, and only after that touches the list. write updates a match in place or appends a new
 * item. remove erases every match.
 */
#include "platform/sim/SimKeychain.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ostrel {

SimKeychain::SimKeychain(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimKeychain::availability() const {
    return core_->availability("keychain");
}

std::optional<std::string> SimKeychain::read(const std::string& service, const std::string& account) {
    // Unavailable and not found look the same to callers: both give nothing.
    if (!availability().available) {
        return std::nullopt;
    }
    std::lock_guard guard(core_->lock);
    if (core_->fails("keychainRead")) {
        return std::nullopt;
    }
    const auto found = find(service, account);
    if (found == core_->state.keychain.end()) {
        return std::nullopt;
    }
    return found->secret;
}

Keychain::Status SimKeychain::write(const std::string& service, const std::string& account,
                                    const std::string& secret) {
    if (!availability().available) {
        return Status::unavailable;
    }
    std::lock_guard guard(core_->lock);
    if (core_->fails("keychainWrite")) {
        return Status::failed;
    }
    const auto found = find(service, account);
    // Updating the first match in place keeps a write from adding a second item for the same pair.
    if (found != core_->state.keychain.end()) {
        found->secret = secret;
    } else {
        core_->state.keychain.push_back({service, account, secret});
    }
    return Status::success;
}

Keychain::Status SimKeychain::remove(const std::string& service, const std::string& account) {
    if (!availability().available) {
        return Status::unavailable;
    }
    std::lock_guard guard(core_->lock);
    if (core_->fails("keychainRemove")) {
        return Status::failed;
    }
    // Removes every matching item and reports success even when none existed.
    std::erase_if(core_->state.keychain, [&](const MachineState::KeychainItem& item) {
        return item.service == service && item.account == account;
    });
    return Status::success;
}

std::vector<MachineState::KeychainItem>::iterator SimKeychain::find(const std::string& service,
                                                                    const std::string& account) {
    // Returns the first match, or end() when there is none; callers compare against
    // core_->state.keychain.end().
    return std::ranges::find_if(core_->state.keychain, [&](const MachineState::KeychainItem& item) {
        return item.service == service && item.account == account;
    });
}

} // namespace ostrel
