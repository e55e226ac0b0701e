#include "CommandMachine.hpp"
#include "Commands.hpp"
#include "MachineScript.hpp"
#include "Options.hpp"
#include "CommandDatabase.hpp"
#include "ScratchFolder.hpp"
#include "app/signals/Observer.hpp"
#include "core/foundation/Logger.hpp"
#include "core/store/Store.hpp"
#include "core/store/WriteFailure.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>

namespace ostrel::dev {

namespace {

// Virtual seconds the machine keeps running after the last step, so settle timers and the
// launch watches it started come to an end.
constexpr double tail = 5.0;

// Observations and triggers in store order, merged by time (an observation before a trigger of
// the same moment, since triggers are found from observations).
void printRows(Store& store) {
    constexpr auto first = std::numeric_limits<std::int64_t>::min();
    constexpr auto last = std::numeric_limits<std::int64_t>::max();
    const auto observations = store.observations(first, last);
    const auto triggers = store.triggers(first, last);
    std::size_t o = 0;
    std::size_t t = 0;
    while (o < observations.size() || t < triggers.size()) {
        if (t == triggers.size() || (o < observations.size() && observations[o].ts <= triggers[t].ts)) {
            const SignalObservation& row = observations[o++];
            json::Value payload;
            try {
                payload = json::parse(row.payload);
            } catch (const json::DecodingError&) {
                payload = row.payload; // shown as stored
            }
            std::cout << json::encode(json::Value{
                             {"ts", row.ts}, {"signal", row.signal.rawValue}, {"payload", payload}})
                      << '\n';
        } else {
            const Trigger& trigger = triggers[t++];
            std::cout << json::encode(json::Value{
                             {"trigger", json::Value{{"ts", trigger.ts},
                                                     {"kind", std::string(toString(trigger.kind))}}}})
                      << '\n';
        }
    }
}

// A run that lost observations failed: it says how many and why, and exits non-zero. The rows are
// counted in the file, so those a later commit took back are counted too.
int reportUnwritten(std::int64_t recorded, std::int64_t stored, const std::optional<WriteFailure>& failure) {
    const std::int64_t unwritten = recorded - stored;
    if (unwritten <= 0) {
        return 0;
    }
    std::cerr << "ostrel-dev observe: " << unwritten << " of " << recorded << " observations were not written";
    if (failure) {
        std::cerr << ": " << failure->reason;
    }
    std::cerr << '\n';
    return 1;
}

} // namespace

// Plays a script of machine operations through the observer in virtual time and prints every
// stored row.
int observeCommand(const Arguments& arguments) {
    const Options options("observe", arguments,
                          {"--machine", "--script", "--tz", "--db", "--config", "--google", "--token"});
    if (!options.positional().empty()) {
        throw options.error("takes no database path; use --db");
    }
    const auto machinePath = options.text("--machine");
    const auto scriptPath = options.text("--script");
    if (!machinePath || !scriptPath) {
        throw options.error("needs --machine STATE and --script FILE");
    }
    // The Google path: the client talks to a local server (a fake Google) with a refresh token
    // seeded into the machine's keychain. Never the real service: the token would leave.
    const auto googleBase = options.text("--google");
    const auto googleToken = options.text("--token");
    if (googleBase.has_value() != googleToken.has_value()) {
        throw options.error("--google URL and --token T go together");
    }
    if (googleBase && googleBase->rfind("http://127.0.0.1:", 0) != 0) {
        throw options.error("--google must be http://127.0.0.1:PORT");
    }
    GoogleCalendar::Configuration google;
    if (googleBase) {
        google.endpoints = GoogleEndpoints::local(*googleBase);
        google.clientID = "ostrel-dev";
    }
    const Calendar calendar = options.calendar();
    (void)calendar; // checked now; the calendar source will read it
    const std::unique_ptr<Settings> settings = commandSettings(options);
    SecureRandom random;

    MachineState state = readMachineState(options, *machinePath);
    MachineScript script;
    try {
        script = MachineScript::parse(options.readFile(*scriptPath, "script"));
    } catch (const MachineScript::Error& failure) {
        throw options.error(*scriptPath + " " + failure.what());
    }

    const CommandDatabase commandDatabase(options.text("--db"), "ostrel-observe-");
    const std::filesystem::path& database = commandDatabase.path();
    const LogToStderr logToStderr;

    VirtualTime time(script.start());
    VirtualRuntime runtime(time);
    SimulatedMachine machine(std::move(state), &time);
    if (googleToken) {
        machine.setKeychainItem({GoogleCalendar::keychainService, GoogleCalendar::keychainAccount, *googleToken});
    }
    Platform platform = machine.platform();
    Store store(database, Store::Access::writer);
    constexpr auto always = std::numeric_limits<std::int64_t>::min();
    const std::int64_t storedBefore = store.observationCount(always);
    // Every observation the writer took reaches the watchers once, written or lost.
    std::int64_t taken = 0;
    std::int64_t dropped = 0;
    std::optional<WriteFailure> failure;
    {
        Observer observer(store, runtime, platform, *settings, random, "", ExclusionList::defaultList(), {},
                          std::move(google));
        observer.writer().watch([&taken](const SignalObservation&) { ++taken; });
        time.addFlusher([&observer, &failure] {
            observer.writer().flush();
            if (auto now = observer.writer().failure()) {
                failure = std::move(now);
            }
        });
        observer.start();
        time.settle();
        for (const auto& step : script.steps()) {
            time.advanceTo(static_cast<Date>(step.at) / 1000.0);
            try {
                script.play(step, machine);
            } catch (const MachineScript::Error& failure) {
                throw options.error(*scriptPath + " " + failure.what());
            }
            // The application's side of calendar access: it asks, and it starts the calendar
            // source again when the user changed the permission, as the app model does.
            if (step.name == "requestCalendarAccess") {
                observer.calendar().requestAccess({});
            } else if (step.name == "setCalendarAccess") {
                observer.calendar().start();
            }
            time.settle();
        }
        time.advance(tail);
        time.settle();
        dropped = observer.writer().dropped();
    }
    // The last rows commit at the store's next use; a commit that fails takes them back.
    try {
        (void)store.observationCount(always);
    } catch (const std::exception& error) {
        failure = WriteFailure::of(error, database.parent_path());
    }
    printRows(store);
    return reportUnwritten(taken + dropped, store.observationCount(always) - storedBefore, failure);
}

} // namespace ostrel::dev
