// The app model's refresh on the 90-day generated semester (4,000 observations a day), as the menu
// runs it each time its panel opens: today's count, the calendar series and the next event. The
// store's share runs on the worker and its values are set on main when it is back. Measured whole
// (the work wherever it runs, what the main thread alone paid before the store's share moved to
// the worker), as the main executor's share alone, and as the main executor's share while
// planning passes run on another thread over the same store and hold its lock, as the autopilot's
// worker would at a class start. Aim: under 16 ms on the main executor, one frame of the panel
// opening.

#include "SemesterFile.hpp"
#include "TimedRuntime.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "core/foundation/Calendar.hpp"
#include "core/routines/PlanningPass.hpp"
#include "core/store/Store.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/MachineState.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

namespace {

using namespace ostrel;

class QuietSurface final : public BannerSurface {
public:
    void present(const BannerContent&) override {}
    void hide() override {}
};

const bench::ClassStartSemester& generatedSemester() {
    static const bench::ClassStartSemester generated("appmodel");
    return generated;
}

const Calendar& berlin() {
    static const Calendar calendar("Europe/Berlin", "en_US");
    return calendar;
}

// The application's model at the semester's last class start, with the calendar readable.
struct Application {
    Application()
        : time(static_cast<Date>(generatedSemester().trigger().ts) / 1000.0 + 60), machine(MachineState::withOwnApp(), &time) {
        machine.setPermission("calendar", MachineState::Permission::granted);
        machine.addLoginItem("org.ostrel.Ostrel");
        model = std::make_unique<AppModel>(AppModel::Services{runtime, platform, machine.loginItems(), machine.commands(), settings,
                                                              random, surface, windows, berlin(), "en_US",
                                                              generatedSemester().database(), "bench"});
        time.addFlusher([this] {
            if (model->writer() != nullptr) {
                model->writer()->flush();
            }
        });
        time.settle();
    }
    ~Application() {
        model.reset();
    }

    VirtualTime time;
    bench::TimedRuntime runtime{time};
    SimulatedMachine machine;
    Platform platform{machine.platform()};
    Settings settings{Settings::inMemory};
    SecureRandom random{1};
    QuietSurface surface;
    RecordedWindows windows{runtime};
    std::unique_ptr<AppModel> model;
};

// The main thread's share of one refresh: the call itself, then every main task run until the
// store's values are set, leaving out the worker's read.
double mainSeconds(Application& app, bool settle) {
    bench::TimedExecutor& main = app.runtime.timedMain();
    const auto start = std::chrono::steady_clock::now();
    app.model->refresh();
    const double call = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double before = main.seconds;
    if (settle) {
        app.time.settle();
    }
    return call + (main.seconds - before);
}

void BM_Refresh(benchmark::State& state) {
    Application app;
    for (auto _ : state) {
        app.model->refresh();
        app.time.settle();
    }
    state.counters["today"] = static_cast<double>(app.model->observationsToday());
    state.counters["next"] = app.model->nextUp().has_value() ? 1 : 0;
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

void BM_RefreshOnMain(benchmark::State& state) {
    Application app;
    double longest = 0;
    for (auto _ : state) {
        const double seconds = mainSeconds(app, true);
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["longest_main_ms"] = longest * 1e3;
    state.counters["today"] = static_cast<double>(app.model->observationsToday());
}
BENCHMARK(BM_RefreshOnMain)->Unit(benchmark::kMillisecond)->UseManualTime();

// The worker's read is left waiting for the planning thread's statements (its turn comes at the
// end): here only the main thread's call is timed, which no longer waits for the store.
void BM_RefreshWhilePlanning(benchmark::State& state) {
    Application app;
    std::atomic<bool> stop = false;
    std::atomic<int> passes = 0;
    const bench::ClassStartSemester& semester = generatedSemester();
    std::thread planner([&] {
        while (!stop) {
            PlanningPass::run(*app.model->store(), semester.trigger(), semester.trigger().ts + 5'000, berlin(), {});
            ++passes;
        }
    });
    for (auto _ : state) {
        state.SetIterationTime(mainSeconds(app, false));
    }
    stop = true;
    planner.join();
    app.time.settle();
    state.counters["passes"] = passes.load();
}
BENCHMARK(BM_RefreshWhilePlanning)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

} // namespace
