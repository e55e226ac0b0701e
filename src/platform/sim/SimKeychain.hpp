#pragma once

#include "platform/Keychain.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The user's secret store over the machine's keychain items. A write replaces the item in one step,
// so a failed write leaves the earlier secret as it was.
class SimKeychain final : public Keychain {
public:
    using Core = SimulatedMachine::Core;

    explicit SimKeychain(std::shared_ptr<Core> core);

    Availability availability() const override;
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    Status write(const std::string& service, const std::string& account, const std::string& secret) override;
    Status remove(const std::string& service, const std::string& account) override;

private:
    // Caller holds the lock.
    std::vector<MachineState::KeychainItem>::iterator find(const std::string& service,
                                                           const std::string& account);

    std::shared_ptr<Core> core_;
};

} // namespace ostrel
