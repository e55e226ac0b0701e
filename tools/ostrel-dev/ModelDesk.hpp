#pragma once

#include "CommandDesk.hpp"
#include "ScratchFolder.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "core/foundation/Calendar.hpp"
#include "platform/Settings.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace ostrel::dev {

// A simulated machine in virtual time from `start` on, with the app model over a scratch data
// folder, for a command that plays the model: services() gives what the application hands it (the
// command may change them), start() makes the model, and the clock flushes its writer. One thread:
// the command's.
struct ModelDesk {
    // settings and calendar must outlive this; scratch names the data folder's prefix.
    ModelDesk(MachineState state, Date start, Settings& settings, const Calendar& calendar, const std::string& scratch)
        : data(std::filesystem::temp_directory_path(), scratch), time(start), machine(std::move(state), &time),
          settings(settings), calendar(calendar) {
        time.addFlusher([this] {
            if (model && model->writer() != nullptr) {
                model->writer()->flush();
            }
        });
    }
    ModelDesk(const ModelDesk&) = delete;
    ModelDesk& operator=(const ModelDesk&) = delete;
    // The model goes first, and what its worker still runs settles before the machine goes.
    ~ModelDesk() {
        model.reset();
        time.settle();
    }

    AppModel::Services services() {
        return AppModel::Services{runtime, platform, machine.loginItems(), machine.commands(), settings, random,
                                  surface, windows, calendar, "en_US", data.path() / "Quev" / "quev.sqlite", "dev"};
    }

    AppModel& start(AppModel::Services services) {
        model = std::make_unique<AppModel>(std::move(services));
        return *model;
    }

    const ScratchFolder data;
    VirtualTime time;
    VirtualRuntime runtime{time};
    SimulatedMachine machine;
    Platform platform{machine.platform()};
    Settings& settings;
    const Calendar& calendar;
    SecureRandom random;
    SilentSurface surface;
    RecordedWindows windows{runtime};
    std::unique_ptr<AppModel> model;
};

} // namespace ostrel::dev
