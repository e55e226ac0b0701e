/*
 * Turns stored observations and a wall-clock timer into planned cue decisions. The writer's
 * watcher posts each observation to the main executor, where observed() feeds the cue watch and
 * passes each event to consider(). consider() checks the pause, collects the running apps and
 * posts the cue pass to the worker; its result returns to main through the guard, goes to the
 * trace and, when there is one, to the act hook. scheduleTimeCues() arms one timer for the
 * earliest next cue, and timeCueCame() drops or considers the time event, then rearms.
 */
#include "app/autopilot/CueDriver.hpp"

#include "app/ai/SmartNames.hpp"

#include "app/signals/CalendarSignal.hpp"
#include "core/foundation/Logger.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/routines/PlanningPass.hpp"
#include "core/store/Store.hpp"
#include "platform/Runtime.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"

#include <exception>
#include <memory>
#include <type_traits>
#include <variant>

namespace ostrel {

namespace {

// Built once, on first use, and shared by every call.
const Logger& autopilotLog() {
    static const Logger logger("autopilot");
    return logger;
}

// A time cue is dropped once its timer is this late (after sleep), and when the user has been
// away from the keyboard for longer than this.
constexpr double lateLimit = 300;
constexpr std::int64_t idleLimit = 300;

} // namespace

CueDriver::CueDriver(Store& store, ObservationWriter& writer, Runtime& runtime, const Platform& platform,
                     const Settings& settings, Calendar calendar, Hooks hooks,
                     std::shared_ptr<PlanningCache> planning)
    : store_(store), planning_(std::move(planning)), runtime_(runtime), platform_(platform), settings_(settings),
      calendar_(std::move(calendar)), hooks_(std::move(hooks)) {
    // The watcher runs on the writer's queue and outlives the driver: it only hops to the main
    // executor, where the guard drops what arrives after the driver is gone.
    auto onMain = guard_.wrap([this](const SignalObservation& observation) { observed(observation); });
    writer.watch([main = &runtime.main(), onMain](const SignalObservation& observation) {
        main->post([onMain, observation]() mutable { onMain(observation); });
    });
    // Armed in the body, once every member, the guard included, is built.
    scheduleTimeCues();
}

CueDriver::~CueDriver() {
    // Invalidated first, so wrapped callbacks already posted to main are dropped; the timer is
    // cancelled too.
    guard_.invalidate();
    timeCueTimer_.cancel();
}

void CueDriver::observed(const SignalObservation& observation) {
    // One observation may yield several events; each is considered at the observation's own
    // timestamp.
    for (const CueEvent& event : cueWatch_.events(observation)) {
        consider(event, observation.ts);
    }
}

void CueDriver::consider(const CueEvent& event, std::int64_t at) {
    // A paused event is traced as dropped and never planned.
    if (hooks_.paused && hooks_.paused()) {
        emit({{"effect", "dropped"},
              {"kind", "cue"},
              {"event", describe(event)},
              {"at", at},
              {"reason", "paused"}});
        return;
    }
    // The demoted routines and the running apps are read on main now; the worker gets them by
    // value.
    Autopilot::Demoted demoted = hooks_.demoted ? hooks_.demoted() : Autopilot::Demoted{};
    std::vector<Item> open;
    for (const RunningApp& app : platform_.workspace.runningApps()) {
        // Only running apps with a bundle ID, for which Item::app gives an item, count as open.
        if (std::optional<Item> item = app.bundleID ? Item::app(*app.bundleID) : std::nullopt) {
            open.push_back(std::move(*item));
        }
    }

    // Runs on main with the pass's result; the guard drops it once the driver is gone.
    auto done = guard_.wrap([this, event, at](std::optional<PlanningPass::CueResult> result,
                                              const std::vector<Item>& open) {
        // A result whose action is run for routine r logs as "run(r)"; no result logs "nil" and
        // acts on nothing.
        std::string action = result ? std::string(caseName(result->action)) : "nil";
        if (const Routine* routine = result ? result->action.routine() : nullptr) {
            action += "(" + routine->key.id() + ")";
        }
        autopilotLog().debug("Cue %{private}s: %{private}s", describe(event), action);
        json::Value effect{{"effect", "cue"}, {"event", describe(event)}, {"at", at}, {"action", nullptr}};
        if (result) {
            effect["action"] = std::string(caseName(result->action));
            if (const Routine* routine = result->action.routine()) {
                effect["routine"] = routine->key.id();
                effect["name"] = result->name;
            }
        }
        emit(effect);
        if (result && hooks_.act) {
            hooks_.act(result->action, result->name, open);
        }
    });
    // The store is taken by reference; a planning cache, when set, chooses the overload that reads
    // episodes from it.
    runtime_.worker().post([&store = store_, planning = planning_, names = SmartNames::cached(settings_), &main = runtime_.main(),
                            calendar = calendar_, event, at, open = std::move(open),
                            demoted = std::move(demoted), done = std::move(done)]() mutable {
        std::optional<PlanningPass::CueResult> result;
        try {
            result = planning ? PlanningPass::forCue(*planning, store, event, at, open, calendar, demoted, names)
                              : PlanningPass::forCue(store, event, at, open, calendar, demoted, names);
        } catch (const std::exception&) {
            // No result: the debug line on main says so, and nothing is acted on.
        }
        // open travels back with the result, so act sees the same list the pass planned with.
        main.post([done = std::move(done), result = std::move(result), open = std::move(open)]() mutable {
            done(std::move(result), open);
        });
    });
}

void CueDriver::scheduleTimeCues() {
    // Cleared first, so a failed read or the lack of any cue leaves nothing armed and no deadline.
    timeCueTimer_.cancel();
    deadline_.reset();

    Store::RoutineEditsByKey edits;
    try {
        edits = store_.routineEdits();
    } catch (const std::exception& error) {
        autopilotLog().error("No time cue armed: the routines' edits could not be read: %{public}s", error);
        return;
    }
    const Date now = runtime_.clock().now();
    std::optional<Date> earliest;
    // Across all cues of routines neither deleted nor off, the strictly earliest next date wins; a
    // tie keeps the one found first.
    for (const auto& [id, edit] : edits) {
        if (edit.deleted || edit.mode == RoutineEdits::Mode::off) {
            continue;
        }
        for (const Cue& cue : edit.cues) {
            const std::optional<Date> next = cue.next(now, calendar_);
            if (next && (!earliest || *next < *earliest)) {
                earliest = next;
            }
        }
    }
    if (!earliest) {
        return;
    }
    deadline_ = earliest;
    timeCueTimer_ =
        runtime_.main().postAt(*earliest, guard_.wrap([this, at = *earliest] { timeCueCame(at); }));
    emitTimer();
}

void CueDriver::timeCueCame(Date at) {
    deadline_.reset();
    // The first check that holds names the drop: a timer 400 s late is "late" even on a locked
    // screen, while idle must exceed 300, so exactly 300 passes.
    const char* reason = nullptr;
    if (runtime_.clock().now() - at >= lateLimit) {
        reason = "late";
    } else if (CalendarSignal::screenIsLocked(platform_.session)) {
        reason = "locked";
    } else if (CalendarSignal::idleSeconds(platform_.activity) > idleLimit) {
        reason = "idle";
    }
    if (reason != nullptr) {
        emit({{"effect", "dropped"},
              {"kind", "timeCue"},
              {"deadline", truncatedMilliseconds(at).value_or(0)},
              {"reason", reason}});
    } else {
        // The scheduled minute, not the moment of firing: the cues are matched against it.
        consider(CueEvent::time(), truncatedMilliseconds(at).value_or(0));
    }
    // Rearmed whether the cue was dropped or considered.
    scheduleTimeCues();
}

void CueDriver::setTrace(Trace trace) {
    trace_ = std::move(trace);
    // Only an armed timer is reported, since emitTimer() needs deadline_ set.
    if (deadline_) {
        emitTimer();
    }
}

void CueDriver::emitTimer() const {
    emit({{"effect", "timer"},
          {"kind", "timeCue"},
          {"deadline", truncatedMilliseconds(*deadline_).value_or(0)}});
}

void CueDriver::emit(const json::Value& effect) const {
    // With no trace set, effects are discarded.
    if (trace_) {
        trace_(effect);
    }
}

std::string CueDriver::describe(const CueEvent& event) {
    // A Wi-Fi event on network N reads "wifi(N)"; any alternative not listed reads "time".
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, CueEvent::WiFi>) {
                return "wifi(" + value.network + ")";
            } else if constexpr (std::is_same_v<T, CueEvent::Display>) {
                return "display(" + value.uuid + ")";
            } else if constexpr (std::is_same_v<T, CueEvent::AudioDevice>) {
                return "audioDevice(" + value.uid + ")";
            } else if constexpr (std::is_same_v<T, CueEvent::App>) {
                return "app(" + value.bundleID + ")";
            } else {
                return "time";
            }
        },
        event.value);
}

} // namespace ostrel
