/*
 * Reads login records, the user name and the uptime from the machine state under the core's lock.
 * When a call fails, it returns an empty value of its type, which is 0 for uptime.
 */
#include "platform/sim/SimLogins.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <mutex>
#include <utility>

namespace ostrel {

SimLogins::SimLogins(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimLogins::availability() const {
    return core_->availability("logins");
}

std::vector<LoginRecord> SimLogins::records() const {
    std::lock_guard guard(core_->lock);
    return core_->fails("records") ? std::vector<LoginRecord>{} : core_->state.loginRecords;
}

std::string SimLogins::userName() const {
    std::lock_guard guard(core_->lock);
    return core_->fails("userName") ? std::string() : core_->state.userName;
}

double SimLogins::uptime() const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("uptime")) {
        return 0;
    }
    // With a virtual time attached, uptime follows its boot clock; otherwise it is the fixed
    // state.uptime.
    return core_->time != nullptr ? core_->time->clock().boot() : core_->state.uptime;
}

} // namespace ostrel
