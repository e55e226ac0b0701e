#pragma once

#include "app/autopilot/Banner.hpp"
#include "app/autopilot/BannerSurface.hpp"
#include "app/autopilot/RunLedger.hpp"
#include "app/autopilot/Shortcuts.hpp"
#include "core/foundation/Date.hpp"
#include "core/store/Store.hpp"
#include "platform/Platform.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/sim/MachineState.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <filesystem>
#include <utility>

namespace ostrel::dev {

// The banner of a command that acts through the autopilot draws nothing: the autopilot's trace
// says what it showed.
class SilentSurface final : public BannerSurface {
public:
    void present(const BannerContent&) override {}
    void hide() override {}
};

// A simulated machine in virtual time from `start` on, and what the autopilot acts through for a
// command that plays it: the store of the database (written), a banner that draws nothing, the
// run ledger and the shortcuts tool. One thread: the command's.
struct CommandDesk {
    CommandDesk(MachineState state, Date start, const std::filesystem::path& database)
        : time(start), machine(std::move(state), &time), store(database, Store::Access::writer) {}

    VirtualTime time;
    VirtualRuntime runtime{time};
    SimulatedMachine machine;
    Platform platform{machine.platform()};
    Store store;
    SecureRandom random;
    SilentSurface surface;
    Banner banner{surface, runtime.main()};
    RunLedger ledger;
    Shortcuts shortcuts{machine.commands()};
};

} // namespace ostrel::dev
