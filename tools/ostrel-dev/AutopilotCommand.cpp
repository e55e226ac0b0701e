/*
 * Replays a script against the autopilot controller and the observer on a simulated machine in
 * virtual time, printing one JSON line per effect. autopilotCommand parses the script with
 * controllerSteps, which checks each application step's fields up front, then builds the store,
 * banner, observer and controller around one VirtualTime. The observer posts new triggers to the
 * main queue for the controller. The writer's recorded observations are gathered and printed when
 * virtual time flushes, while the controller's trace and the banner's hide print directly. Each
 * step advances time to its moment, lets the script play the machine's part, applies the
 * application's part, then flushes and settles.
 */
#include "CommandDatabase.hpp"
#include "CommandMachine.hpp"
#include "Commands.hpp"
#include "MachineScript.hpp"
#include "Options.hpp"
#include "app/autopilot/AutopilotController.hpp"
#include "app/autopilot/Banner.hpp"
#include "app/autopilot/BannerSurface.hpp"
#include "app/autopilot/RunLedger.hpp"
#include "app/autopilot/Shortcuts.hpp"
#include "app/editor/EditorController.hpp"
#include "app/editor/RoutineDraft.hpp"
#include "app/signals/Observer.hpp"
#include "core/foundation/SerialQueue.hpp"
#include "core/foundation/EnumText.hpp"
#include "core/foundation/Json.hpp"
#include "core/learning/RoutineName.hpp"
#include "core/routines/PlanningPass.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/MachineState.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <cmath>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::dev {
namespace {

// Prints each effect as one JSON line stamped with the virtual moment it happened at.
class EffectPrinter {
public:
    explicit EffectPrinter(const Clock& clock) : clock_(clock) {}

    void print(json::Value effect) const {
        // The clock gives seconds; multiplying by 1000 and truncating gives integer milliseconds,
        // so 12.3456 s prints as 12345.
        json::Value line{{"at", static_cast<std::int64_t>(clock_.now() * 1000)}};
        // The effect's own keys are merged into the line after the at stamp.
        line.update(effect);
        std::cout << json::encode(line) << '\n';
    }

private:
    // The clock is held by reference, so it must outlive the printer.
    const Clock& clock_;
};

// The banner as a line each time it goes up or comes down; what it showed comes from the
// controller's own trace, which also names its kind.
class PrintedSurface final : public BannerSurface {
public:
    explicit PrintedSurface(const EffectPrinter& printer) : printer_(printer) {}

    void present(const BannerContent&) override {}
    // Each hide prints one bannerClosed line stamped with the virtual moment.
    void hide() override { printer_.print({{"effect", "bannerClosed"}}); }

private:
    const EffectPrinter& printer_;
};

// A failed check throws std::invalid_argument carrying the message that describes the bad step.
void require(bool holds, const std::string& message) {
    if (!holds) {
        throw std::invalid_argument(message);
    }
}

// A missing key and an explicit null are treated alike and both give nullptr, so optional fields
// may be written as null.
const json::Value* field(const json::Value& line, const char* key) {
    const auto found = line.find(key);
    return found == line.end() || found->is_null() ? nullptr : &*found;
}

// The steps the application itself takes, beside the machine's own.
MachineScript::CallerSteps controllerSteps() {
    // Each entry pairs a step name with a check run when the script is parsed; the check throws on
    // a malformed line, so the replay loop can read those fields with at() and dereference
    // conversions without checking again.
    return {
        {"trigger",
         [](const json::Value& line) {
             const json::Value* kind = field(line, "kind");
             // The kind must be a string that fromString maps to a Trigger::Kind; an unknown word
             // fails at parse rather than during replay.
             require(kind != nullptr && kind->is_string() && fromString<Trigger::Kind>(kind->get<std::string>()),
                     "trigger needs \"kind\": wake, unlock, login or event_start");
             const json::Value* ts = field(line, "ts");
             // ts is optional; when it is absent, the replay uses the step's own moment.
             require(ts == nullptr || ts->is_number_integer(), "\"ts\" must be milliseconds since 1970, an integer");
         }},
        {"observation",
         [](const json::Value& line) {
             const json::Value* signal = field(line, "signal");
             require(signal != nullptr && signal->is_string() && !signal->get<std::string>().empty(),
                     "observation needs \"signal\", a signal name");
             // Any non-null JSON payload passes; during replay it is encoded back to text.
             require(field(line, "payload") != nullptr, "observation needs \"payload\", its JSON payload");
         }},
        {"press",
         [](const json::Value& line) {
             const json::Value* button = field(line, "button");
             // The button is compared with string literals, so any other value, including a
             // non-string, fails.
             require(button != nullptr && (*button == "primary" || *button == "secondary"),
                     "press needs \"button\": primary or secondary");
         }},
        {"undo", [](const json::Value&) {}},
        {"pause",
         [](const json::Value& line) {
             const json::Value* until = field(line, "until");
             require(until != nullptr && until->is_number_integer(),
                     "pause needs \"until\", milliseconds since 1970, an integer");
         }},
        {"resume", [](const json::Value&) {}},
        {"setUpNow",
         [](const json::Value& line) {
             const json::Value* key = field(line, "key");
             require(key != nullptr && key->is_string(), "setUpNow needs \"key\", a routine's key id");
         }},
        {"edit",
         [](const json::Value& line) {
             const json::Value* key = field(line, "key");
             require(key != nullptr && key->is_string(), "edit needs \"key\", a routine's key id");
             // addCue is parsed here only to reject a bad cue early, with the parser's message
             // attached; the replay parses it again.
             if (const json::Value* cue = field(line, "addCue")) {
                 try {
                     Cue::fromJSON(*cue);
                 } catch (const std::exception& failure) {
                     throw std::invalid_argument(std::string("\"addCue\" is no cue: ") + failure.what());
                 }
             }
             const json::Value* mode = field(line, "mode");
             // mode is optional; when given, it must be one of the RoutineEdits::Mode words.
             require(mode == nullptr || (mode->is_string() && fromString<RoutineEdits::Mode>(mode->get<std::string>())),
                     "\"mode\" takes \"automatic\", \"ask\" or \"off\"");
         }},
        {"jumpClock",
         [](const json::Value& line) {
             const json::Value* seconds = field(line, "seconds");
             // Non-finite values such as NaN or infinity are refused here, so the wall clock is
             // not set to a non-number.
             require(seconds != nullptr && seconds->is_number() && std::isfinite(seconds->get<double>()),
                     "jumpClock needs \"seconds\", a number (negative sets the clock back)");
         }},
        {"until", [](const json::Value&) {}},
    };
}

// A routine of the store by its key id, as the routines page would offer it now, with the name
// it shows.
std::optional<std::pair<Routine, std::string>> routineOf(Store& store, const std::string& key, std::int64_t now,
                                                         const Calendar& calendar) {
    // Planning runs as of one millisecond after the step's moment, for example 1001 for a step at
    // 1000, so the step's own moment lies before it.
    PlanningPass::Known known = PlanningPass::known(store, now + 1, calendar);
    for (Routine& routine : known.routines) {
        // The first routine whose key id matches wins; it is moved out of known, which is
        // discarded on return.
        if (routine.key.id() == key) {
            std::string name = RoutineName::name(routine, known.series, calendar);
            return std::pair{std::move(routine), std::move(name)};
        }
    }
    // No match yields nullopt, which each caller turns into an error naming the script line.
    return std::nullopt;
}

} // namespace

// The autopilot and the observer on a simulated machine in virtual time, played by a script: one
// JSON line per effect, in time order.
int autopilotCommand(const Arguments& arguments) {
    const Options options("autopilot", arguments, {"--tz", "--machine", "--script", "--locale", "--config"});
    // The single positional argument is the database path.
    const std::string& databasePath = options.single("a DB");
    const Calendar calendar = options.calendar("--tz");
    const auto machinePath = options.text("--machine");
    const auto scriptPath = options.text("--script");
    if (!machinePath || !scriptPath) {
        throw options.error("--machine MACHINE and --script FILE are required");
    }
    const std::string locale = options.text("--locale").value_or("en_US");

    MachineState state = readMachineState(options, *machinePath);
    MachineScript script;
    try {
        // Parse failures are caught as MachineScript::Error and reported with the script's path in
        // front.
        script = MachineScript::parse(options.readFile(*scriptPath, "script"), controllerSteps());
    } catch (const MachineScript::Error& failure) {
        throw options.error(*scriptPath + " " + failure.what());
    }
    const std::unique_ptr<Settings> settings = commandSettings(options);

    const LogToStderr logToStderr;
    // Virtual time starts at the script's start moment; the runtime and the simulated machine run
    // on this same time, and the printer stamps lines from its clock.
    VirtualTime time(script.start());
    VirtualRuntime runtime(time);
    SimulatedMachine machine(std::move(state), &time);
    Platform platform = machine.platform();
    // The store is opened as writer on the given database; trigger steps insert into it and
    // setUpNow and edit read routines from it.
    Store store(databasePath, Store::Access::writer);
    SecureRandom random;
    const EffectPrinter printer(time.clock());
    PrintedSurface surface(printer);
    Banner banner(surface, runtime.main());
    RunLedger ledger;
    Shortcuts shortcuts(machine.commands());

    // The controller is declared before the observer so the observer's callback can capture it; it
    // stays null until it is created below.
    std::unique_ptr<AutopilotController> controller;
    LifetimeGuard guard;
    // The recorder hands new triggers over on the writer's queue; the controller lives on main.
    Observer observer(store, runtime, platform, *settings, random, "", ExclusionList::defaultList(),
                      [&runtime, &guard, &controller, &printer](std::vector<Trigger> triggers) {
                          // triggers is captured by copy, because the task runs later on main,
                          // after this callback has returned.
                          runtime.main().post(guard.wrap([&controller, &printer, triggers] {
                              json::Value list = json::Value::array();
                              for (const Trigger& trigger : triggers) {
                                  list.push_back({{"kind", toString(trigger.kind)}, {"ts", trigger.ts}});
                              }
                              printer.print({{"effect", "triggers"}, {"triggers", list}});
                              // The null check covers triggers that arrive before the controller
                              // is made and after it is reset; these are printed but not
                              // considered.
                              if (controller) {
                                  controller->consider(triggers);
                              }
                          }));
                      },
                      {}, SerialQueue::Runs::whenDrained);
    // The writer stores when virtual time flushes it, as in the simulation: what it stored is
    // printed then, and what it tells the watchers (cues, triggers) runs in the next round, so the
    // lines come in the same order every run.
    std::mutex recordedLock;
    // The writer's watcher fills this vector and flushWrites drains it, so every access goes
    // through recordedLock.
    std::vector<json::Value> recorded;
    observer.writer().watch([&recordedLock, &recorded](const SignalObservation& observation) {
        // Only signals starting with quev. are printed, and quev.start is left out even though it
        // has that prefix.
        if (!observation.signal.rawValue.starts_with("quev.") || observation.signal.rawValue == "quev.start") {
            return;
        }
        json::Value payload;
        try {
            // A payload that is JSON prints as structure; one that fails to parse prints as its
            // raw text.
            payload = json::parse(observation.payload);
        } catch (const json::DecodingError&) {
            payload = observation.payload;
        }
        std::lock_guard guard(recordedLock);
        recorded.push_back({{"effect", "recorded"}, {"signal", observation.signal.rawValue}, {"payload", payload}});
    });
    // Flushing the writer first lets its watcher run; the gathered lines are then swapped out
    // under the lock and printed outside it, so printing never holds the lock.
    const auto flushWrites = [&observer, &recordedLock, &recorded, &printer] {
        observer.writer().flush();
        std::vector<json::Value> ready;
        {
            std::lock_guard guard(recordedLock);
            ready.swap(recorded);
        }
        for (json::Value& line : ready) {
            printer.print(std::move(line));
        }
    };
    // Registered with virtual time, so each flush that time performs also prints what was
    // recorded.
    time.addFlusher(flushWrites);
    // The controller is made after the observer because it is given the observer's writer.
    controller = std::make_unique<AutopilotController>(AutopilotController::Services{
        store, observer.writer(), runtime, *settings, platform, banner, ledger, shortcuts, random, calendar, locale});
    // Every trace effect from the controller goes through the same printer and so carries the
    // virtual timestamp.
    controller->setTrace([&printer](const json::Value& effect) { printer.print(effect); });
    observer.start();
    // Settling after start lets the observer's start-up tasks run before the first step.
    time.settle();

    for (const auto& step : script.steps()) {
        // Step moments are milliseconds and time takes seconds, so a step at 1500 ms advances to
        // 1.5 s.
        time.advanceTo(static_cast<Date>(step.at) / 1000.0);
        const json::Value& f = step.fields;
        try {
            // The script plays the machine's own steps; the branches below add the application's
            // steps, and a pure machine step matches none of them.
            script.play(step, machine);
        } catch (const MachineScript::Error& failure) {
            throw options.error(*scriptPath + " " + failure.what());
        }
        if (step.name == "trigger") {
            // ts defaults to the step's moment; the kind was checked at parse, so fromString's
            // result is present.
            const Trigger trigger{field(f, "ts") ? f.at("ts").get<std::int64_t>() : step.at,
                                  *fromString<Trigger::Kind>(f.at("kind").get<std::string>())};
            // The trigger is stored and also handed straight to the controller, without going
            // through the observer's callback.
            store.insert(std::vector<Trigger>{trigger});
            controller->consider({trigger});
        } else if (step.name == "observation") {
            // The payload is encoded back to text, the form SignalObservation carries; the watcher
            // above parses it again for printing.
            observer.writer().write(
                SignalObservation(step.at, Signal(f.at("signal").get<std::string>()), json::encode(f.at("payload"))));
        } else if (step.name == "press") {
            // Any button other than primary was checked at parse to be secondary.
            banner.press(f.at("button") == "primary" ? Banner::Which::primary : Banner::Which::secondary);
        } else if (step.name == "undo") {
            controller->undoLastRun();
        } else if (step.name == "pause") {
            // until is in milliseconds; dividing by 1000.0 gives the seconds the controller takes.
            controller->setPausedUntil(static_cast<Date>(f.at("until").get<std::int64_t>()) / 1000.0);
        } else if (step.name == "resume") {
            controller->setPausedUntil(std::nullopt);
        } else if (step.name == "setUpNow") {
            const std::string key = f.at("key").get<std::string>();
            // The routine is looked up as of the step's moment, together with the name the
            // routines page would show.
            const auto routine = routineOf(store, key, step.at, calendar);
            if (!routine) {
                throw options.error(*scriptPath + " line " + std::to_string(step.line) + ": no routine with key \"" +
                                    key + "\"");
            }
            controller->setUpNow(routine->first, routine->second);
        } else if (step.name == "edit") {
            // The routine editor opened on the routine, a cue added in the When section and a
            // choice clicked in the How section, then Save.
            const std::string key = f.at("key").get<std::string>();
            const auto routine = routineOf(store, key, step.at, calendar);
            if (!routine) {
                throw options.error(*scriptPath + " line " + std::to_string(step.line) + ": no routine with key \"" +
                                    key + "\"");
            }
            RoutineDraft draft(routine->first, store.calendarSeries(), false, calendar, *settings,
                               [](const std::string&) { return std::optional<std::string>(); });
            // The editor's callbacks print routinesChanged, beep and saved effects; saved reports
            // the draft's id and its edits as they stand at save.
            EditorController editor(
                draft, {&store, controller.get(), time.clock(), [&printer] { printer.print({{"effect", "routinesChanged"}}); },
                        [&printer] { printer.print({{"effect", "beep"}}); },
                        [&printer, &draft] {
                            printer.print({{"effect", "saved"}, {"routine", draft.id()}, {"edits", draft.edits().toJSON()}});
                        }});
            if (field(f, "addCue") != nullptr) {
                draft.add(Cue::fromJSON(f.at("addCue")));
            }
            if (field(f, "mode") != nullptr) {
                editor.how().choose(*fromString<RoutineEdits::Mode>(f.at("mode").get<std::string>()));
            }
            editor.save();
        } else if (step.name == "jumpClock") {
            // The wall clock is set to now plus seconds; for example, a clock at 100 with seconds
            // -30 becomes 70.
            time.setWall(time.clock().now() + f.at("seconds").get<double>());
        }
        // A step waits for what it wrote: virtual time flushes only after a round that ran a
        // task, so a write made by the step itself (an observation, an answer pressed) would
        // otherwise be missing from the next step's planning pass.
        flushWrites();
        // Settling after the flush lets the watchers' work for this step run before the next step
        // advances time.
        time.settle();
    }
    // The final settle and flush print whatever the last step left pending.
    time.settle();
    observer.writer().flush();
    // The reset ends the controller before the observer, which was declared later and so would
    // otherwise be destroyed first.
    controller.reset();
    return 0;
}

} // namespace ostrel::dev
