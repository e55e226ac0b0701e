// One trigger through the autopilot on the 90-day generated semester (4,000 observations a day):
// its last class start handed to the controller 5 s after it, as the app model hands it over. The
// virtual runtime's executors are wrapped so that every task's time lands on its executor: the
// main executor's share (taking the trigger, acting on the decision: the setup on the simulated
// machine, the banner and its texts, the records) is the benchmark's time; the planning pass on the
// worker is the counter pass_ms beside it. Aim: under 5 ms on the main executor per trigger, since
// that is what the student's windows wait for.

#include "AutopilotDesk.hpp"
#include "SemesterFile.hpp"
#include "core/observations/ObservationWriter.hpp"

#include <algorithm>
#include <memory>

#include <benchmark/benchmark.h>

namespace {

using namespace ostrel;

constexpr std::int64_t delay = 5'000; // ms after the class start

const bench::ClassStartSemester& generatedSemester() {
    static const bench::ClassStartSemester generated("autopilot");
    return generated;
}

// A fresh controller each time (a run of the routine 5 s before would hold it back for 600 s);
// made outside the timing, since the app makes it once. The runs it records stay in the store, as
// they would in the app.
void BM_TriggerThroughAutopilot(benchmark::State& state) {
    const bench::ClassStartSemester& semester = generatedSemester();
    double mainTotal = 0;
    double workerTotal = 0;
    double acted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Everything is made again: the writer's watchers live as long as it does and reach the
        // runtime they were made with.
        auto desk = std::make_unique<bench::AutopilotDesk>(
            semester.database(), static_cast<Date>(semester.trigger().ts + delay) / 1000.0, MachineState::withOwnApp());
        desk->autopilot->setTrace([&acted](const json::Value& effect) {
            if (effect.value("effect", "") == "run" || effect.value("effect", "") == "banner") {
                acted = 1;
            }
        });
        desk->time.settle();
        desk->runtime.mainSpent = 0;
        desk->runtime.workerSpent = 0;
        state.ResumeTiming();

        desk->autopilot->consider({semester.trigger()});
        desk->time.settle();

        state.PauseTiming();
        state.SetIterationTime(desk->runtime.mainSpent);
        mainTotal += desk->runtime.mainSpent;
        workerTotal += desk->runtime.workerSpent;
        desk->autopilot.reset();
        desk->time.settle();
        desk->writer.flush();
        desk.reset();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["main_ms"] = mainTotal / iterations * 1e3;
    state.counters["pass_ms"] = workerTotal / iterations * 1e3;
    state.counters["acted"] = acted;
}
// A fixed count: the timed share is a fraction of a millisecond beside a pass of a few hundred, so a
// minimum time would ask for thousands of passes.
BENCHMARK(BM_TriggerThroughAutopilot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
