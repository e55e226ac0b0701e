#pragma once

#include "platform/LoginRecords.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>
#include <string>
#include <vector>

namespace ostrel {

// The state's login records and user name, and the uptime: the virtual time's boot clock when
// there is one.
class SimLogins final : public LoginRecords {
public:
    using Core = SimulatedMachine::Core;

    explicit SimLogins(std::shared_ptr<Core> core);

    Availability availability() const override;
    std::vector<LoginRecord> records() const override;
    std::string userName() const override;
    double uptime() const override;

private:
    std::shared_ptr<Core> core_;
};

} // namespace ostrel
