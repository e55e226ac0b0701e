#pragma once

#include "platform/LoginItems.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>
#include <optional>
#include <string>

namespace ostrel {

// The login items of the app of ownPid, by its id. Unavailable, the role reads notFound and refuses
// without counting, as a desktop without an autostart mechanism would.
class SimLoginItems final : public LoginItems {
public:
    using Core = SimulatedMachine::Core;

    explicit SimLoginItems(std::shared_ptr<Core> core);

    Availability availability() const override;
    LoginItemStatus status() const override;
    void registerApp() override;
    void unregisterApp() override;

private:
    void requireAvailable() const;

    // Caller holds the lock.
    std::optional<std::string> ownID() const;

    std::shared_ptr<Core> core_;
};

} // namespace ostrel
