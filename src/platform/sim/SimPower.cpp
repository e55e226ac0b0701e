/*
 * Builds the power summary from state.power under the core's lock and forwards power notices to
 * callbacks that take no argument.
 */
#include "platform/sim/SimPower.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <cmath>
#include <mutex>
#include <string>
#include <utility>

namespace ostrel {

SimPower::SimPower(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimPower::availability() const {
    return core_->availability("power");
}

std::optional<PowerInfo> SimPower::powerInfo() const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("powerInfo")) {
        return std::nullopt;
    }
    const MachineState::Power& power = core_->state.power;
    PowerInfo info;
    // The battery and ups sources map to their own strings; any other source reads as AC power.
    info.providingType = std::string(power.source == MachineState::PowerSource::battery ? power::batteryPower
                                     : power.source == MachineState::PowerSource::ups   ? power::upsPower
                                                                                        : power::acPower);
    // With no percentage there is no battery entry and sources stays empty. The percentage is
    // rounded to the nearest integer, so 42.5 gives 43 and 42.4 gives 42.
    if (power.percent) {
        info.sources.push_back({std::string(power::internalBattery), std::llround(*power.percent),
                                power.maxCapacity, power.charging});
    }
    return info;
}

std::optional<Subscription> SimPower::watchPower(Executor& executor, Callback callback) {
    {
        // The lock covers only the failure check and is released before the subscription is added.
        std::lock_guard guard(core_->lock);
        if (core_->fails("watchPower")) {
            return std::nullopt;
        }
    }
    return core_->powerNotices.add(
        executor, [callback = std::move(callback)](const Core::PowerNotice&) { callback(); });
}

} // namespace ostrel
