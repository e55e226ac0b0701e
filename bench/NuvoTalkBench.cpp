// The conversation engine on the 90-day generated semester (4,000 observations a day), at its
// last class start.
//
// What the assistant gathers before each request, off the main thread: what is known (the
// installed apps, every routine learned from the whole history with the user's edits and its
// display name, the calendar series) and the context record (the front tab, the coming events,
// the apps on screen). Beside it the planning pass over the same store at the same moment, which
// learns the same routines: the gathering should cost about what the pass does (aim: 1.5 times or
// less).
//
// Then one typed message through the real engine, answered by a stand-in agent (a shell script in
// a scratch home that writes a fixed answer) and carried out on the simulated machine: the time
// its tasks take on the main executor (the user line, the context record, the prompt, the answer
// checked into a plan, the set-up, the reply line and the chips) is the benchmark's time; the
// agent's process and the worker's reads are not counted. Aim: under 5 ms, since the mascot and
// the chat wait for it.

#include "AutopilotDesk.hpp"
#include "SemesterFile.hpp"
#include "Timing.hpp"
#include "app/assistant/NuvoGather.hpp"
#include "app/assistant/NuvoTalk.hpp"
#include "core/assistant/NuvoAsk.hpp"
#include "core/foundation/Calendar.hpp"
#include "core/routines/PlanningPass.hpp"
#include "core/store/Store.hpp"
#include "platform/BrokenPipes.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/sim/MachineState.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

// How long after the class start the student asks.
constexpr std::int64_t delay = 5'000;
constexpr int installedCount = 300;

const bench::ClassStartSemester& generatedSemester() {
    static const bench::ClassStartSemester generated("talk");
    return generated;
}

std::int64_t now() {
    return generatedSemester().trigger().ts + delay;
}

const Calendar& berlin() {
    static const Calendar calendar("Europe/Berlin", "en_US");
    return calendar;
}

// A student's computer: 300 installed apps (the scan of the applications folders is measured on
// its own, in bench_installedapps).
std::vector<InstalledApps::App> installedApps() {
    std::vector<InstalledApps::App> apps;
    for (int i = 0; i < installedCount; ++i) {
        apps.push_back({"App " + std::to_string(i), "org.example.App" + std::to_string(i)});
    }
    return apps;
}

// A dozen of them running, each with a titled window.
MachineState studentDesk() {
    MachineState state = MachineState::withOwnApp();
    for (int i = 0; i < 12; ++i) {
        MachineState::App app;
        app.pid = 2000 + i;
        app.bundleID = "org.example.App" + std::to_string(i);
        app.name = "App " + std::to_string(i);
        MachineState::Window window;
        window.id = static_cast<std::uint64_t>(100 + i);
        window.frame = {10.0 * i, 10.0 * i, 800, 600};
        window.title = "Window " + std::to_string(i);
        app.windows = {window};
        state.apps.push_back(app);
    }
    state.frontPid = 2000;
    state.nextPid = 3000;
    state.nextWindowID = 200;
    MachineState::InstalledApp files;
    files.appID = "org.example.Files";
    state.installed = {files};
    state.trusted = true;
    return state;
}

void BM_KnownAndContext(benchmark::State& state) {
    Store store(generatedSemester().database(), Store::Access::reader);
    VirtualTime time(static_cast<Date>(now()) / 1000.0);
    SimulatedMachine machine(studentDesk(), &time);
    Platform platform = machine.platform();
    const Settings settings(Settings::inMemory);
    const auto apps = [] { return installedApps(); };
    std::size_t routines = 0;
    bench::timed(state, "gather", [&] {
        const NuvoKnown known = NuvoGather::known(&store, now(), berlin(), settings, apps);
        NuvoGather::Stored stored = NuvoGather::stored(&store, now(), berlin());
        const NuvoContext context =
            NuvoGather::context(known, false, std::move(stored), platform.workspace.frontmost(), platform.workspace,
                                platform.accessibility, ExclusionList::defaultList(),
                                static_cast<Date>(now()) / 1000.0, berlin());
        routines = known.routines.size();
        benchmark::DoNotOptimize(context);
    });
    state.counters["routines"] = static_cast<double>(routines);
}
BENCHMARK(BM_KnownAndContext)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void BM_PlanningPass(benchmark::State& state) {
    Store store(generatedSemester().database(), Store::Access::reader);
    bench::timed(state, "pass", [&] {
        benchmark::DoNotOptimize(PlanningPass::run(store, generatedSemester().trigger(), now(), berlin(), {}));
    });
}
BENCHMARK(BM_PlanningPass)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The stand-in agent: signed in, and every request answered with a reply that opens an app and
// suggests two things.
const char* const agentScript = R"(#!/bin/sh
if [ "$1" = "login" ]; then echo "Logged in using ChatGPT"; exit 0; fi
out=""; previous=""
for argument in "$@"; do
  if [ "$previous" = "-o" ]; then out="$argument"; fi
  previous="$argument"
done
cat > /dev/null
printf '%s' '{"reply": "Your files are open.", "actions": [{"kind": "open_app", "app": "org.example.Files"}], "handoff": null, "suggestions": [{"label": "Mute", "actions": [{"kind": "mute"}], "handoff": null}, {"label": "Open App 3", "actions": [{"kind": "open_app", "app": "org.example.App3"}], "handoff": null}]}' > "$out"
)";

// A scratch home with the agent in it, removed at the end.
class AgentHome {
public:
    AgentHome() : path_(fs::temp_directory_path() / ("ostrel-bench-talk-home-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_ / ".local" / "bin");
        fs::create_directories(path_ / "tmp");
        std::ofstream(path_ / ".local" / "bin" / "codex") << agentScript;
        fs::permissions(path_ / ".local" / "bin" / "codex", fs::perms::owner_all);
    }
    ~AgentHome() { fs::remove_all(path_); }
    AgentHome(const AgentHome&) = delete;
    AgentHome& operator=(const AgentHome&) = delete;

    Codex::Setup setup() const {
        Codex::Setup setup;
        setup.environment = {{"HOME", path_.string()}, {"TMPDIR", (path_ / "tmp").string()}, {"PATH", "/usr/bin:/bin"}};
        return setup;
    }

private:
    fs::path path_;
};

void BM_MessageOnMain(benchmark::State& state) {
    ignoreBrokenPipes();
    const AgentHome home;
    // The runs the messages set up are stored as the application would store them.
    bench::AutopilotDesk desk(generatedSemester().database(), static_cast<Date>(now()) / 1000.0, studentDesk());
    NuvoTalk::Services services{&desk.store, desk.autopilot.get(), desk.runtime, desk.platform, desk.settings,
                                desk.calendar, desk.random};
    services.codex = home.setup();
    services.installedApps = [] { return installedApps(); };
    NuvoTalk talk(std::move(services));
    talk.setEnabled(true);
    talk.refreshCodex();
    const auto settle = [&](const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            desk.time.settle();
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        desk.time.settle();
        return true;
    };
    if (!settle([&] { return talk.codex() == Codex::Status::ready; })) {
        state.SkipWithError("the stand-in agent did not answer its status check");
        return;
    }

    double mainTotal = 0;
    double mainCpuTotal = 0;
    double workerTotal = 0;
    for (auto _ : state) {
        desk.runtime.mainSpent = 0;
        desk.runtime.mainCpu = 0;
        desk.runtime.workerSpent = 0;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = semester::threadCpuSeconds();
        talk.send("open my files please", std::nullopt);
        const double sending = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double sendingCpu = semester::threadCpuSeconds() - cpuStart;
        if (!settle([&] { return !talk.thinking(); })) {
            state.SkipWithError("the stand-in agent did not answer");
            return;
        }
        const double main = sending + desk.runtime.mainSpent;
        state.SetIterationTime(main);
        mainTotal += main;
        mainCpuTotal += sendingCpu + desk.runtime.mainCpu;
        workerTotal += desk.runtime.workerSpent;
        // The next message comes a minute later, into the same conversation.
        desk.time.advance(60);
    }
    const double iterations = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["main_ms"] = mainTotal / iterations * 1e3;
    state.counters["main_cpu_ms"] = mainCpuTotal / iterations * 1e3;
    state.counters["worker_ms"] = workerTotal / iterations * 1e3;
    state.counters["lines"] = static_cast<double>(talk.lines().size());
    bench::means()["message"].push_back({state.iterations(), mainTotal / iterations});
}
// A fixed count: each message waits for the agent's process, which the timing leaves out.
BENCHMARK(BM_MessageOnMain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return ostrel::bench::runBenchmarks(argc, argv, [] {
        ostrel::bench::printRatio("what is known and the context over the planning pass (aim: 1.5 or less)",
                                  "gather", "pass");
        const auto& messages = ostrel::bench::means()["message"];
        if (!messages.empty()) {
            std::printf("one message on the main executor: %.2f ms, median of %zu repetitions (aim: under 5 ms)\n",
                        ostrel::bench::median(ostrel::bench::repetitions(messages)) * 1e3, messages.size());
        }
    });
}
