#pragma once

#include "platform/WiFi.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>
#include <optional>
#include <string>

namespace ostrel {

// The joined network. Subscribing is the call "subscribeWiFi", which a test may make refuse.
class SimWiFi final : public WiFi {
public:
    using Core = SimulatedMachine::Core;

    explicit SimWiFi(std::shared_ptr<Core> core);

    Availability availability() const override;
    std::optional<std::string> ssid() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;

private:
    std::shared_ptr<Core> core_;
};

} // namespace ostrel
