#pragma once

#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/RecordingSurface.hpp"
#include "support/TempDir.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

// A machine with our own app and Google Chrome installed, Chrome opening web pages.
inline MachineState withChrome() {
    MachineState state = MachineState::withOwnApp();
    MachineState::InstalledApp chrome;
    chrome.appID = "com.google.Chrome";
    chrome.name = "Google Chrome";
    state.installed.push_back(chrome);
    state.defaultHandlers["https"] = "com.google.Chrome";
    return state;
}

// The machine's roles with the desktop's location and calendars in their place.
inline Platform withRoles(const Platform& p, Location& location, EventStore& events) {
    return Platform{p.workspace, p.session, p.activity, p.accessibility, p.logins, p.wifi,     location, p.audio,
                    p.displays,  p.power,   p.scripting, events,        p.keychain, p.appearance, p.screenCapture};
}

// The app model on a simulated machine in virtual time, with a store in a folder of its own,
// settings in memory and recorded windows.
struct AppWorld {
    static constexpr Date firstLaunch = 1'757'916'000; // Mon 15 Sep 2025 06:00 UTC
    static inline const std::string ownApp = "org.ostrel.Ostrel";

    // start: the moment virtual time begins at (the first launch).
    explicit AppWorld(MachineState state = MachineState::withOwnApp(), Date start = firstLaunch)
        : time(start), machine(std::move(state), &time) {
        // The writer stores on a thread of its own: each round of virtual time waits for it.
        time.addFlusher([this] {
            if (model && model->writer()) {
                model->writer()->flush();
            }
        });
    }

    AppModel& make(std::filesystem::path storeURL = {}) {
        if (storeURL.empty()) {
            storeURL = dir / "data" / "Quev" / "quev.sqlite";
        }
        AppModel::Services services{runtime, roles ? *roles : platform, loginItems != nullptr ? *loginItems : machine.loginItems(),
                                    machine.commands(), settings, random, surface, windows, calendar, "en_US",
                                    storeURL, "test"};
        if (adjust) {
            adjust(services);
        }
        model = std::make_unique<AppModel>(std::move(services));
        return *model;
    }

    // A path under a plain file: the store's folder cannot be made.
    std::filesystem::path blockedURL() {
        std::ofstream(dir / "blocker") << "not a folder";
        return dir / "blocker" / "Quev" / "quev.sqlite";
    }

    TempDir dir;
    VirtualTime time{firstLaunch};
    VirtualRuntime runtime{time};
    SimulatedMachine machine;
    Platform platform{machine.platform()};
    Settings settings{Settings::inMemory};
    SecureRandom random{3};
    std::vector<std::string> bannerLog;
    RecordingSurface surface{bannerLog};
    RecordedWindows windows{runtime};
    Calendar calendar{"UTC", "en_US"};
    LoginItems* loginItems = nullptr; // the machine's when null
    // The roles the model is made with, when some are a desktop back end under test rather than
    // the machine's (emplace before make(); see withRoles).
    std::optional<Platform> roles;
    // Changes the services before the model is made (the move, the desktop's settings, Google).
    std::function<void(AppModel::Services&)> adjust;
    std::unique_ptr<AppModel> model;
};

} // namespace ostrel::test
