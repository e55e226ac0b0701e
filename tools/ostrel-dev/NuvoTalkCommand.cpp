#include "CommandDatabase.hpp"
#include "CommandDesk.hpp"
#include "CommandMachine.hpp"
#include "CommandSettings.hpp"
#include "Commands.hpp"
#include "Options.hpp"
#include "ScratchFolder.hpp"
#include "StepScript.hpp"
#include "app/assistant/NuvoMood.hpp"
#include "app/assistant/NuvoTalk.hpp"
#include "app/autopilot/AutopilotController.hpp"
#include "core/foundation/Json.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/store/Store.hpp"
#include "platform/BrokenPipes.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::dev {
namespace {
// A namespace of its own: the tool's sources are compiled in batches, where helpers of the same
// name in other commands would meet these.
namespace talk {

namespace fs = std::filesystem;

// How long one step may wait for the agent's runs to end, in real time.
constexpr auto agentDeadline = std::chrono::seconds(60);
// Where virtual time starts: Monday 15 September 2025, 06:00 UTC, as the other machine commands.
constexpr Date defaultStart = 1'757'916'000;

// One line of the script, read and checked.
struct TalkStep {
    int line = 0;
    std::string name;
    std::string text;       // send
    std::int64_t count = 0; // tap, depth
    bool on = false;        // enable
    double seconds = 0;     // jumpClock
};

// The steps whose only value is true ({"open": true}).
TalkStep onlyTrue(const json::Value& value, const char* name) {
    if (!script::yes(value, name)) {
        throw std::invalid_argument(std::string(name) + " takes true");
    }
    return {};
}

std::int64_t integerOf(const json::Value& value, const char* name, std::int64_t min, std::int64_t max) {
    return script::integer(json::Value{{name, value}}, name, min, max);
}

using Reader = std::function<TalkStep(const json::Value&)>;

// Each step by the name of its one member; the step keeps its name.
std::map<std::string, Reader> readers() {
    const auto plain = [](const char* name) -> Reader {
        return [name](const json::Value& value) { return onlyTrue(value, name); };
    };
    std::map<std::string, Reader> table = {
        {"open", plain("open")},
        {"close", plain("close")},
        {"save", plain("save")},
        {"handoff", plain("handoff")},
        {"stop", plain("stop")},
        {"install", plain("install")},
        {"signIn", plain("signIn")},
        {"send",
         [](const json::Value& value) {
             TalkStep step;
             step.text = script::text(value, "the message");
             return step;
         }},
        {"tap",
         [](const json::Value& value) {
             TalkStep step;
             step.count = integerOf(value, "tap", 0, 3);
             return step;
         }},
        {"depth",
         [](const json::Value& value) {
             TalkStep step;
             step.count = integerOf(value, "depth", 0, 2);
             return step;
         }},
        {"enable",
         [](const json::Value& value) {
             TalkStep step;
             step.on = script::yes(value, "enable");
             return step;
         }},
        {"jumpClock",
         [](const json::Value& value) {
             if (!value.is_number() || !std::isfinite(value.get<double>())) {
                 throw std::invalid_argument("takes a number of seconds (negative sets the clock back)");
             }
             TalkStep step;
             step.seconds = value.get<double>();
             return step;
         }},
    };
    for (auto& [name, reader] : table) {
        reader = [name, read = std::move(reader)](const json::Value& value) {
            TalkStep step = read(value);
            step.name = name;
            return step;
        };
    }
    return table;
}

// Text in single quotes for /bin/sh.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The agent as the bridge finds it, at HOME/.local/bin/codex: a shell script that keeps each
// run's arguments and input in a folder of its own under runs, then becomes the given agent with
// that input.
std::string agentWrapper(const fs::path& agent, const fs::path& runs) {
    return "#!/bin/sh\n"
           "run=" + quoted(runs.string()) + "/$(date +%s%N)-$$\n"
           "mkdir \"$run\" || exit 70\n"
           "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > \"$run/arguments\"\n"
           "cat > \"$run/input\"\n"
           "exec " + quoted(agent.string()) + " \"$@\" < \"$run/input\"\n";
}

void writeExecutable(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every run of the agent in the order they started: its arguments and what it was given to read
// (none when nothing).
json::Value agentRuns(const fs::path& runs) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(runs, error)) {
        folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    json::Value all = json::Value::array();
    for (const fs::path& folder : folders) {
        json::Value arguments = json::Value::array();
        std::istringstream packed(readWhole(folder / "arguments"));
        for (std::string argument; std::getline(packed, argument, '\0');) {
            arguments.push_back(argument);
        }
        const std::string input = readWhole(folder / "input");
        all.push_back({{"arguments", std::move(arguments)}, {"input", input.empty() ? json::Value() : json::Value(input)}});
    }
    return all;
}

// Threads of this process: the bridge runs each child on a thread of its own, which hands the
// result to the main executor and ends once the child and everything it started are gone.
std::size_t threads() {
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator entry("/proc/self/task", error), end; !error && entry != end; entry.increment(error)) {
        ++count;
    }
    return count;
}

json::Value linesJSON(const std::vector<NuvoTalk::Line>& lines) {
    json::Value all = json::Value::array();
    for (const NuvoTalk::Line& line : lines) {
        json::Value one{{"who", line.who == NuvoTalk::Line::Who::user ? "user" : "nuvo"}, {"text", line.text}};
        if (line.draft) {
            one["draft"] = line.draft->toJSON();
            one["saved"] = line.saved;
        }
        if (line.handoff) {
            one["handoff"] = {{"task", line.handoff->task}, {"said", line.handoff->said}};
        }
        all.push_back(std::move(one));
    }
    return all;
}

json::Value chipsJSON(const std::vector<NuvoTalk::Chip>& chips) {
    json::Value all = json::Value::array();
    for (const NuvoTalk::Chip& chip : chips) {
        json::Value one{{"label", chip.label}};
        if (const auto* routine = std::get_if<LearnedRoutine>(&chip.action)) {
            one["action"] = "routine";
            one["routine"] = routine->id();
        } else if (std::holds_alternative<NuvoTalk::Chip::Undo>(chip.action)) {
            one["action"] = "undo";
        } else {
            one["action"] = "plan";
        }
        all.push_back(std::move(one));
    }
    return all;
}

// What the chat would show and what happened since the last line, after one step.
json::Value stateJSON(const NuvoTalk& talk, const NuvoMood& mood) {
    const auto orNull = [](const std::optional<std::string>& text) {
        return text ? json::Value(*text) : json::Value();
    };
    json::Value running;
    if (const auto& now = talk.running()) {
        running = {{"task", now->task}, {"step", now->step}};
    }
    const auto codex = talk.codex();
    return {{"lines", linesJSON(talk.lines())},
            {"chips", chipsJSON(talk.chips())},
            {"confirming", orNull(talk.confirming())},
            {"running", std::move(running)},
            {"thinking", talk.thinking()},
            {"codex", codex ? json::Value(std::string(Codex::statusName(*codex))) : json::Value()},
            {"signingIn", talk.signingIn()},
            {"installing", talk.installing()},
            {"installProblem", orNull(talk.installProblem())},
            {"enabled", talk.enabled()},
            {"depth", static_cast<int>(talk.depth())},
            {"mood", std::string(toString(mood.state()))}};
}

// The last line of the conversation that carries what `has` looks for.
template <class Has>
std::optional<NuvoTalk::Line> lastLine(const NuvoTalk& talk, Has has) {
    const auto& lines = talk.lines();
    const auto found = std::find_if(lines.rbegin(), lines.rend(), has);
    return found == lines.rend() ? std::nullopt : std::optional(*found);
}

} // namespace talk
} // namespace

// The conversation engine on a simulated machine in virtual time, answering through the agent at
// --agent PATH in a scratch home, driven by a script of the chat's own steps; one JSON line of
// the chat's state and effects after each step, and the machine and the agent's runs in --trace.
int nuvoTalkCommand(const Arguments& arguments) {
    using namespace talk;
    namespace fs = std::filesystem;
    const Options options("nuvo talk", arguments, {"--tz", "--machine", "--agent", "--script", "--config", "--trace"});
    const std::string& database = options.single("one database");
    const auto machinePath = options.text("--machine");
    const auto agent = options.text("--agent");
    const auto scriptPath = options.text("--script");
    if (!options.text("--tz") || !machinePath || !agent || !scriptPath) {
        throw options.error("expects --tz ZONE --machine MACHINE --agent PATH --script FILE");
    }
    const Calendar calendar = options.calendar();
    MachineState state = readMachineState(options, *machinePath);
    const fs::path agentPath = fs::absolute(options.existingFile(*agent));
    const std::vector<TalkStep> steps = readSteps<TalkStep>(options, *scriptPath, readers());
    const std::unique_ptr<Settings> settings = commandSettings(options);
    const auto tracePath = options.text("--trace");

    // A child that stops reading must not end us, as in the application.
    ignoreBrokenPipes();
    const LogToStderr logToStderr(LogLevel::notice);
    const ScratchFolder scratch(fs::temp_directory_path(), "ostrel-nuvo-talk-");
    const fs::path home = scratch.path() / "home";
    const fs::path runs = scratch.path() / "runs";
    fs::create_directories(runs);
    fs::create_directories(scratch.path() / "tmp");
    const std::string wrapper = agentWrapper(agentPath, runs);
    writeExecutable(home / ".local" / "bin" / "codex", wrapper);
    writeExecutable(scratch.path() / "installer" / "codex", wrapper);

    Codex::Setup codex;
    codex.environment = {{"HOME", home.string()},
                         {"TMPDIR", (scratch.path() / "tmp").string()},
                         {"PATH", "/usr/bin:/bin"},
                         {"LANG", "C.UTF-8"}};
    // Installing puts the same agent in place again, from our folder: nothing is downloaded.
    codex.installCommand = {"/bin/sh", "-c",
                            "mkdir -p \"$HOME/.local/bin\" && cp " +
                                quoted((scratch.path() / "installer" / "codex").string()) +
                                " \"$HOME/.local/bin/codex\""};

    std::vector<InstalledApps::App> installed;
    for (const MachineState::InstalledApp& app : state.installed) {
        installed.push_back({app.name.value_or(app.appID), app.appID});
    }

    CommandDesk desk(std::move(state), defaultStart, database);
    VirtualTime& time = desk.time;
    Runtime& runtime = desk.runtime;
    Store& store = desk.store;

    // Effects since the last printed line; the writer's watcher adds to them on its own queue.
    std::mutex effectsLock;
    json::Value effects = json::Value::array();
    const auto effect = [&effectsLock, &effects](json::Value line) {
        std::lock_guard guard(effectsLock);
        effects.push_back(std::move(line));
    };
    ObservationWriter writer(store);
    writer.watch([&effect](const SignalObservation& observation) {
        effect({{"effect", "stored"}, {"signal", observation.signal.rawValue}, {"ts", observation.ts}});
    });
    time.addFlusher([&writer] { writer.flush(); });

    AutopilotController autopilot(AutopilotController::Services{store, writer, runtime, *settings, desk.platform,
                                                                desk.banner, desk.ledger, desk.shortcuts, desk.random,
                                                                calendar, "en_US"});
    autopilot.setTrace([&effect](const json::Value& line) { effect(line); });
    NuvoTalk::Services services{&store, &autopilot, runtime, desk.platform, *settings, calendar, desk.random};
    services.codex = codex;
    services.installedApps = [installed] { return installed; };
    services.beep = [&effect] { effect({{"effect", "beep"}}); };
    services.routinesChanged = [&effect, &store] {
        effect({{"effect", "notification"}, {"name", "quevRoutinesChanged"}, {"routines", store.routineEdits().size()}});
    };
    auto talk = std::make_unique<NuvoTalk>(std::move(services));
    auto mood = std::make_unique<NuvoMood>(NuvoMood::Services{runtime, &writer, talk.get()});
    time.settle();
    const std::size_t quietThreads = threads();

    // Runs virtual time until the engine has settled: every run of the agent over (its thread
    // gone after handing back its result), no message, install or sign-in under way and no
    // hand-off running, and what they handed back played.
    const auto settle = [&](const TalkStep& step) {
        const auto deadline = std::chrono::steady_clock::now() + agentDeadline;
        for (;;) {
            // Quiet on both sides of the settle: no run of the agent was left to hand something
            // back, and none was started by what the settle played (a suggestion asked once the
            // agent's status came back sets no "thinking").
            const bool quietBefore = threads() <= quietThreads;
            time.settle();
            writer.flush();
            time.settle();
            const bool agentDone = quietBefore && threads() <= quietThreads;
            if (agentDone && !talk->thinking() && !talk->installing() && !talk->signingIn() && !talk->running()) {
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                throw stepError(options, *scriptPath, step.line,
                                step.name + ": the agent did not finish within " +
                                    std::to_string(agentDeadline.count()) + " s");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };

    for (const TalkStep& step : steps) {
        const auto fail = [&](const std::string& message) {
            return stepError(options, *scriptPath, step.line, step.name + ": " + message);
        };
        if (step.name == "open") {
            mood->setListening(true);
            talk->opened(std::nullopt);
        } else if (step.name == "close") {
            mood->setListening(false);
        } else if (step.name == "send") {
            talk->send(step.text, std::nullopt);
        } else if (step.name == "tap") {
            if (static_cast<std::size_t>(step.count) >= talk->chips().size()) {
                throw fail("no chip " + std::to_string(step.count) + " among " + std::to_string(talk->chips().size()));
            }
            const NuvoTalk::Chip chip = talk->chips()[static_cast<std::size_t>(step.count)];
            talk->tap(chip);
        } else if (step.name == "save") {
            const auto line = lastLine(*talk, [](const NuvoTalk::Line& l) { return l.draft && !l.saved; });
            if (!line) {
                throw fail("no line with an unsaved routine");
            }
            talk->save(*line);
        } else if (step.name == "handoff") {
            const auto line = lastLine(*talk, [](const NuvoTalk::Line& l) { return l.handoff.has_value(); });
            if (!line) {
                throw fail("no line with a task for the agent");
            }
            talk->setConfirming(line->id);
            talk->startHandoff(*line);
        } else if (step.name == "stop") {
            talk->stopHandoff();
        } else if (step.name == "jumpClock") {
            time.setWall(time.clock().now() + step.seconds);
        } else if (step.name == "enable") {
            talk->setEnabled(step.on);
        } else if (step.name == "depth") {
            talk->setDepth(*Codex::depthFromRaw(static_cast<int>(step.count)));
        } else if (step.name == "install") {
            talk->install();
        } else if (step.name == "signIn") {
            talk->signIn();
        }
        // A hand-off is shown as it starts; the next step waits for it (a stop ends it).
        if (step.name != "handoff") {
            settle(step);
        }
        json::Value line{{"line", step.line}, {"step", step.name}, {"at", *truncatedMilliseconds(time.clock().now())}};
        line.update(stateJSON(*talk, *mood));
        {
            std::lock_guard guard(effectsLock);
            line["effects"] = std::exchange(effects, json::Value::array());
        }
        std::cout << json::encode(line) << '\n' << std::flush;
    }
    if (!steps.empty()) {
        settle(steps.back());
    }
    mood.reset();
    talk.reset();
    time.settle();
    writer.flush();

    if (tracePath) {
        const json::Value trace{{"machine", desk.machine.state().toJSON()}, {"agentRuns", agentRuns(runs)}};
        std::ofstream out(*tracePath, std::ios::binary | std::ios::trunc);
        out << json::encode(trace) << '\n';
        if (!out) {
            throw options.error("cannot write the trace " + *tracePath);
        }
    }
    return 0;
}

} // namespace ostrel::dev
