#pragma once

// The autopilot on a simulated machine in virtual time, over a generated semester's database, with
// a banner that draws nothing: what the benchmarks of the autopilot and of its users (the
// assistant) set routines up through. The executors are timed (TimedRuntime), so a benchmark reads
// the main executor's and the worker's share of what it drove. Members are made in the order
// written and the controller last, once the clock flushes the writer, as the application makes
// them.

#include "app/autopilot/AutopilotController.hpp"
#include "app/autopilot/Banner.hpp"
#include "app/autopilot/BannerSurface.hpp"
#include "app/autopilot/RunLedger.hpp"
#include "app/autopilot/Shortcuts.hpp"
#include "core/foundation/Calendar.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/store/Store.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/MachineState.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "semester/TimedRuntime.hpp"

#include <filesystem>
#include <memory>
#include <utility>

namespace ostrel::bench {

class QuietSurface final : public BannerSurface {
public:
    void present(const BannerContent&) override {}
    void hide() override {}
};

struct AutopilotDesk {
    // start: the virtual clock's first moment; state: the simulated machine's desk.
    AutopilotDesk(const std::filesystem::path& database, Date start, MachineState state)
        : time(start), virtualRuntime(time), runtime(virtualRuntime), store(database), writer(store),
          machine(std::move(state), &time), platform(machine.platform()) {
        time.addFlusher([this] { writer.flush(); });
        autopilot = std::make_unique<AutopilotController>(AutopilotController::Services{
            store, writer, runtime, settings, platform, banner, ledger, shortcuts, random, calendar, "en_US"});
    }
    AutopilotDesk(const AutopilotDesk&) = delete;
    AutopilotDesk& operator=(const AutopilotDesk&) = delete;

    const Calendar calendar{"Europe/Berlin", "en_US"};
    VirtualTime time;
    VirtualRuntime virtualRuntime;
    semester::TimedRuntime runtime;
    Store store;
    ObservationWriter writer;
    SimulatedMachine machine;
    Platform platform;
    Settings settings{Settings::inMemory};
    QuietSurface surface;
    Banner banner{surface, runtime.main()};
    RunLedger ledger;
    Shortcuts shortcuts{machine.commands()};
    SecureRandom random{1};
    std::unique_ptr<AutopilotController> autopilot;
};

} // namespace ostrel::bench
