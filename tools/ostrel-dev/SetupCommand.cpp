/*
 * Runs one routine's setup on a simulated machine in virtual time, against a writable store.
 * setupCommand parses options, reads the machine and routine files, opens the database, and routes
 * every observation the writer sees into a locked list. It then builds a SetupRunner over the
 * machine's workspace, audio, accessibility, displays and shortcuts, and runs the routine. Each
 * phase settles the clock and flushes the writer before printing the run, the observations and the
 * machine state. The same pass repeats after an undo or tidy-up when --then is given. The writer,
 * ledger and runner live in an inner block, so they are gone before the store and machine.
 */
#include "CommandMachine.hpp"
#include "Commands.hpp"
#include "Options.hpp"
#include "CommandDatabase.hpp"
#include "ScratchFolder.hpp"
#include "app/autopilot/RunLedger.hpp"
#include "app/autopilot/SetupRunner.hpp"
#include "app/autopilot/Shortcuts.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Saturating.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/store/Store.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/sim/MachineState.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel::dev {

namespace {

// Seconds: a finite decimal number, 0 or more; absent gives 0.
double seconds(const Options& options, const std::string& name) {
    // An absent option gives 0. Otherwise "2.5" and "1e3" pass, while "90000", "-1", "12s" and
    // "nan" (which parses but is not finite) throw.
    const auto text = options.text(name);
    if (!text) {
        return 0;
    }
    double value = 0;
    const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (text->empty() || failure != std::errc() || end != text->data() + text->size() || !std::isfinite(value) ||
        value < 0 || value > 86'400) {
        throw options.error(name + " expects seconds from 0 to 86400, not \"" + *text + "\"");
    }
    return value;
}

struct RoutineFile {
    Routine routine;
    std::string name;
    bool automatic = false;
};

// {"key": "made:R1", "name": "Maths", "items": ["app:…", "page:…"], "edits": {…}, "automatic": false};
// only items is required.
RoutineFile routineFile(const json::Value& value) {
    // Absent fields default: key "made:setup", name "Routine", automatic false.
    const json::ObjectReader reader(value);
    const std::string keyText = reader.value<std::string>("key", "made:setup");
    const std::optional<ContextKey> key = ContextKey::fromId(keyText);
    // A key fromId rejects throws DecodingError, which setupCommand reports against the routine
    // file.
    if (!key) {
        throw json::DecodingError("\"key\": not a routine key: " + keyText);
    }
    RoutineFile file{Routine{*key}, reader.value<std::string>("name", "Routine"), reader.value("automatic", false)};
    file.routine.items = reader.required<std::vector<Item>>("items");
    // "edits": null is treated as if the field were absent.
    if (const auto found = value.find("edits"); found != value.end() && !found->is_null()) {
        file.routine.edits = RoutineEdits::fromJSON(*found);
    }
    return file;
}

json::Value instanceJSON(const AppInstance& app) {
    return json::Value{{"pid", app.pid}, {"appID", app.appID}, {"serial", app.serial}};
}

// A missing rect becomes JSON null rather than being omitted, so every entry keeps the same
// fields.
json::Value rectJSON(const std::optional<Rect>& rect) {
    if (!rect) {
        return nullptr;
    }
    return json::Value{{"x", rect->x}, {"y", rect->y}, {"width", rect->width}, {"height", rect->height}};
}

void printRun(const SetupRunner::Run& run) {
    json::Value opened = json::Value::array();
    for (const Item& item : run.opened) {
        opened.push_back(item.id());
    }
    json::Value hid = json::Value::array();
    for (const AppInstance& app : run.hid) {
        hid.push_back(instanceJSON(app));
    }
    json::Value record{{"id", run.id},       {"routine", run.routine.key.id()}, {"name", run.name},
                       {"opened", opened},   {"hid", hid},
                       {"placementStarted", run.placementStarted}};
    // wasMuted and mutedDevice print as null when the run left them unset.
    record["wasMuted"] = run.wasMuted ? json::Value(*run.wasMuted) : json::Value(nullptr);
    record["mutedDevice"] = run.mutedDevice ? json::Value(*run.mutedDevice) : json::Value(nullptr);
    std::cout << json::encode(json::Value{{"run", record}}) << '\n';
}

// Apps whose pid is the tool's own ownPid are skipped. An app with no bundleID appears as null in
// running and hidden, and every window of every other app goes into frames. launched and moved
// come from the ledger for this run id only.
void printMachine(const SimulatedMachine& machine, const RunLedger& ledger, const std::string& runID) {
    const MachineState state = machine.state();
    json::Value running = json::Value::array();
    json::Value hidden = json::Value::array();
    json::Value frames = json::Value::array();
    for (const MachineState::App& app : state.apps) {
        if (app.pid == state.ownPid) {
            continue;
        }
        const json::Value id = app.bundleID ? json::Value(*app.bundleID) : json::Value(nullptr);
        running.push_back(id);
        if (app.hidden) {
            hidden.push_back(id);
        }
        for (const MachineState::Window& window : app.windows) {
            frames.push_back(json::Value{{"app", id}, {"window", window.id}, {"frame", rectJSON(window.frame)}});
        }
    }
    // front is null when there is no front pid, when findApp finds no app, or when that app has no
    // bundleID.
    const MachineState::App* front = state.frontPid ? state.findApp(*state.frontPid) : nullptr;
    json::Value mute = json::Value::object();
    for (const MachineState::AudioDevice& device : state.audioDevices) {
        // A device whose mute state is unset maps to null.
        mute[device.id] = device.muted ? json::Value(*device.muted) : json::Value(nullptr);
    }
    json::Value launched = json::Value::array();
    for (const AppInstance& app : ledger.apps(runID)) {
        launched.push_back(instanceJSON(app));
    }
    json::Value moved = json::Value::array();
    for (const RunLedger::Move& move : ledger.moves(runID)) {
        moved.push_back(json::Value{{"pid", move.window.pid}, {"window", move.window.id}, {"from", rectJSON(move.frame)}});
    }
    json::Value machineJSON{{"running", running}, {"hidden", hidden}, {"mute", mute}, {"frames", frames},
                            {"launched", launched}, {"moved", moved}};
    machineJSON["front"] = front != nullptr && front->bundleID ? json::Value(*front->bundleID) : json::Value(nullptr);
    std::cout << json::encode(json::Value{{"machine", machineJSON}}) << '\n';
}

} // namespace

// Runs a routine's setup on a simulated machine in virtual time and prints, as JSON lines, the run
// record, each observation written and the machine afterwards; with --then, the same after the
// tidy-up or undo.
int setupCommand(const Arguments& arguments) {
    // --front is a flag; the other options take values.
    const Options options("setup", arguments, {"--open", "--ago", "--wait", "--then", "--db"}, {"--front"});
    if (options.positional().size() != 2) {
        throw options.error("needs MACHINE and ROUTINE files");
    }
    const std::string& machinePath = options.positional()[0];
    const std::string& routinePath = options.positional()[1];
    const double ago = seconds(options, "--ago");
    const double wait = seconds(options, "--wait");
    const auto then = options.text("--then");
    // With no --then there is a single pass and no second print.
    if (then && *then != "undo" && *then != "tidy") {
        throw options.error("--then expects undo or tidy, not \"" + *then + "\"");
    }
    std::vector<Item> open;
    if (const auto openText = options.text("--open")) {
        try {
            // Any exception, from parsing the JSON or decoding the items, becomes a usage error
            // naming --open.
            open = json::Decoder<std::vector<Item>>::decode(json::parse(*openText));
        } catch (const std::exception& failure) {
            throw options.error(std::string("--open expects a JSON array of item ids: ") + failure.what());
        }
    }

    MachineState state = readMachineState(options, machinePath);
    RoutineFile routine;
    try {
        // Only DecodingError is reworded with the routine path; other exceptions from reading the
        // file pass through.
        routine = routineFile(json::parse(options.readFile(routinePath, "routine")));
    } catch (const json::DecodingError& failure) {
        throw options.error("routine " + routinePath + ": " + failure.what());
    }

    const CommandDatabase commandDatabase(options.text("--db"), "ostrel-setup-");
    const std::filesystem::path& database = commandDatabase.path();
    const LogToStderr logToStderr;

    VirtualTime time;
    // The machine and runtime share this one clock, so settling or advancing it moves them all.
    VirtualRuntime runtime(time);
    SimulatedMachine machine(std::move(state), &time);
    Store store(database, Store::Access::writer);
    // seenLock guards seen both where the watcher appends and where printSeen drains it.
    std::mutex seenLock;
    std::vector<SignalObservation> seen;
    // Payloads that parse as JSON are embedded as values, and anything else as a plain string.
    // seen is cleared afterwards, so each observation prints only once.
    const auto printSeen = [&] {
        std::lock_guard guard(seenLock);
        for (const SignalObservation& observation : seen) {
            json::Value payload;
            try {
                payload = json::parse(observation.payload);
            } catch (const json::DecodingError&) {
                payload = observation.payload;
            }
            std::cout << json::encode(json::Value{
                             {"observation", {{"ts", observation.ts}, {"signal", observation.signal.rawValue}, {"payload", payload}}}})
                      << '\n';
        }
        seen.clear();
    };
    {
        ObservationWriter writer(store);
        writer.watch([&](const SignalObservation& observation) {
            std::lock_guard guard(seenLock);
            seen.push_back(observation);
        });
        // The flusher captures writer by reference, so it is valid only while writer lives in this
        // block.
        time.addFlusher([&writer] { writer.flush(); });
        RunLedger ledger;
        Shortcuts shortcuts(machine.commands());
        SecureRandom random;
        SetupRunner runner(writer, ledger,
                           {machine.workspace(), machine.audio(), machine.accessibility(), machine.displays(), shortcuts},
                           runtime.main(), random);
        // Each document opens with the app the database records it shown in, as the autopilot's runs do.
        std::vector<std::string> documents;
        std::set<std::string> apps;
        // Only document paths and app bundle IDs are gathered for DocumentApps::read; other item
        // kinds are ignored.
        for (const Item& item : routine.routine.items) {
            if (const auto* document = std::get_if<Item::Document>(&item.value())) {
                documents.push_back(document->path);
            } else if (const auto* app = std::get_if<Item::App>(&item.value())) {
                apps.insert(app->bundleID);
            }
        }
        const DocumentApps::Shown shownIn =
            DocumentApps::read(store, documents, apps, saturatingAdd(truncatedMilliseconds(time.clock().now()).value_or(0), 1));
        // The runner is given the current virtual time less the --ago value.
        SetupRunner::Run run = runner.run(routine.routine, routine.name, open, time.clock().now() - ago,
                                          routine.automatic, options.flag("--front"), shownIn);
        // Settling and then flushing puts every observation of the run into seen before it is
        // printed.
        time.settle();
        writer.flush();
        printRun(run);
        printSeen();
        // With --wait 0 nothing advances, and the machine is printed straight after the run.
        time.advance(wait);
        writer.flush();
        printMachine(machine, ledger, run.id);
        if (then) {
            // The run is refreshed with the apps the ledger recorded for it before being undone or
            // tidied up.
            run.launched = ledger.apps(run.id);
            if (*then == "undo") {
                runner.undo(run);
            } else {
                runner.tidyUp(run);
            }
            time.settle();
            // The same settle, flush, print, wait and print order as the first pass, so both
            // sections of output line up.
            writer.flush();
            printSeen();
            time.advance(wait);
            writer.flush();
            printMachine(machine, ledger, run.id);
        }
    }
    return 0;
}

} // namespace ostrel::dev
