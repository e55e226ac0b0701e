// One trigger through the autopilot on the 90-day generated semester (4,000 observations a day):
// its last class start at which the planner chooses the class's routine, handed to the controller
// 5 s after it, as the app model hands it over. The student has said yes to that routine three
// times in a row, so the autopilot sets it up without asking, and its apps are installed on the
// simulated machine, so the trigger acts: the setup opens them there. The
// virtual runtime's executors are wrapped so that every task's time lands on its executor: the
// main executor's share (taking the trigger, acting on the decision: the setup on the simulated
// machine, the banner and its texts, the records) is the benchmark's time; the planning pass on the
// worker is the counter pass_ms beside it. Aim: under 5 ms on the main executor per trigger, since
// that is what the student's windows wait for.

#include "AutopilotDesk.hpp"
#include "SemesterFile.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/learning/AnswerPayload.hpp"
#include "core/routines/PlanningPass.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <variant>

#include <benchmark/benchmark.h>

namespace {

using namespace ostrel;

constexpr std::int64_t delay = 5'000; // ms after the class start

// The semester with a routine trusted to act alone at the trigger: of its class starts, the last
// at which the planner chooses the class's routine; the student said yes to it as often as the
// autopilot needs to set it up without asking (three yeses in a row just before), and the simulated
// machine has its apps installed (one window each), so the setup really opens them.
class ActingSemester {
public:
    ActingSemester() {
        Store store(semester_.database());
        const Calendar calendar{"Europe/Berlin", "en_US"};
        std::vector<Trigger> triggers = store.triggers(semester_.summary().from, semester_.summary().to);
        std::erase_if(triggers, [](const Trigger& trigger) { return trigger.kind != Trigger::Kind::eventStart; });
        // The last few class starts are enough: most of them have a learned routine. One that
        // opens a video meeting is asked about however often the student said yes, so it is
        // passed over (the yeses stored for it stay, and concern no other routine).
        for (auto at = triggers.rbegin(); at != triggers.rend() && at - triggers.rbegin() < 20; ++at) {
            const auto result = PlanningPass::run(store, *at, at->ts + delay, calendar, {});
            if (!result || !result->choice || !result->choice->routine.key.isCalendar()) continue;
            const std::string key = result->choice->routine.key.id();
            std::vector<SignalObservation> yeses;
            for (std::int64_t before = Autopilot::confident; before > 0; --before) {
                yeses.push_back({at->ts - before * 1000, Signal::quevAnswer,
                                 json::encodeRecord(AnswerPayload{key, AnswerPayload::Answer::yes})});
            }
            store.append(yeses);
            const auto trusted = PlanningPass::run(store, *at, at->ts + delay, calendar, {});
            if (trusted && std::holds_alternative<Autopilot::Action::Run>(trusted->action.value)) {
                trigger_ = *at;
                routine_ = trusted->choice->routine;
                return;
            }
        }
        throw std::runtime_error("no routine chosen at the last class starts would set up by itself");
    }

    std::filesystem::path database() const { return semester_.database(); }
    const Trigger& trigger() const { return trigger_; }

    // The student's computer as the trigger finds it: only our app running, the routine's apps
    // installed.
    MachineState machine() const {
        MachineState state = MachineState::withOwnApp();
        std::uint64_t window = 1000;
        for (const Item& item : routine_->items) {
            if (const auto* app = std::get_if<Item::App>(&item.value())) {
                MachineState::InstalledApp installed;
                installed.appID = app->bundleID;
                installed.name = app->bundleID;
                MachineState::Window shown;
                shown.id = ++window;
                shown.title = app->bundleID;
                shown.frame = Rect{100, 100, 800, 600};
                installed.windows.push_back(shown);
                state.installed.push_back(std::move(installed));
            }
        }
        return state;
    }

private:
    bench::SemesterFile semester_{"autopilot", bench::ClassStartSemester::options()};
    Trigger trigger_;
    std::optional<Routine> routine_;
};

const ActingSemester& actingSemester() {
    static const ActingSemester acting;
    return acting;
}

// Apps running on the machine, this process included.
std::size_t runningApps(const SimulatedMachine& machine) {
    return machine.state().apps.size();
}

// A fresh controller each time (a run of the routine 5 s before would hold it back for 600 s);
// made outside the timing, since the app makes it once. The runs it records stay in the store, as
// they would in the app.
void BM_TriggerThroughAutopilot(benchmark::State& state) {
    const ActingSemester& semester = actingSemester();
    double mainTotal = 0;
    double workerTotal = 0;
    double acted = 0;
    double opened = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Everything is made again: the writer's watchers live as long as it does and reach the
        // runtime they were made with.
        auto desk = std::make_unique<bench::AutopilotDesk>(
            semester.database(), static_cast<Date>(semester.trigger().ts + delay) / 1000.0, semester.machine());
        desk->autopilot->setTrace([&acted](const json::Value& effect) {
            if (effect.value("effect", "") == "run") {
                acted += 1;
            }
        });
        const std::size_t appsBefore = runningApps(desk->machine);
        desk->time.settle();
        desk->runtime.mainSpent = 0;
        desk->runtime.workerSpent = 0;
        state.ResumeTiming();

        desk->autopilot->consider({semester.trigger()});
        desk->time.settle();

        state.PauseTiming();
        state.SetIterationTime(desk->runtime.mainSpent);
        opened += static_cast<double>(runningApps(desk->machine)) - static_cast<double>(appsBefore);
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
    state.counters["acted"] = acted / iterations;
    state.counters["opened"] = opened / iterations;
    // A trigger that decides nothing times nothing of what the student waits for.
    if (acted < iterations || opened == 0) {
        state.SkipWithError("the trigger did not set the routine up");
    }
}
// A fixed count: the timed share is a fraction of a millisecond beside a pass of a few hundred, so a
// minimum time would ask for thousands of passes.
BENCHMARK(BM_TriggerThroughAutopilot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
