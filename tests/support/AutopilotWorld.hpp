#pragma once

#include "app/autopilot/AutopilotController.hpp"
#include "app/autopilot/Banner.hpp"
#include "app/autopilot/RunLedger.hpp"
#include "app/autopilot/Shortcuts.hpp"
#include "core/foundation/Calendar.hpp"
#include "support/ObserverWorld.hpp"
#include "support/RecordingSurface.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::test {

// The autopilot over a simulated machine in virtual time with a real store, its banner recording
// what it shows: what the tests of the autopilot's users (the editor, the routines page, the
// assistant) set routines up through. A fixture derives from it, so the members keep their names;
// startAutopilot() starts the lone writer and makes the controller once the fixture has set the
// clock.
class AutopilotWorld {
protected:
    explicit AutopilotWorld(MachineState state = MachineState::withOwnApp()) : world(std::move(state)) {}

    void startAutopilot() {
        world.startWriterOnly();
        autopilot = std::make_unique<AutopilotController>(AutopilotController::Services{
            world.store, world.writer(), world.runtime, world.settings, world.platform, banner, ledger,
            shortcuts, world.random, calendar, "en_US"});
    }

    ObserverWorld world;
    const Calendar calendar{"Europe/Berlin", "en_US"};
    std::vector<std::string> bannerLog;
    RecordingSurface surface{bannerLog};
    Banner banner{surface, world.runtime.main()};
    RunLedger ledger;
    Shortcuts shortcuts{world.machine.commands()};
    std::unique_ptr<AutopilotController> autopilot;
};

} // namespace ostrel::test
