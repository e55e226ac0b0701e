/*
 * Gathers the inputs for planning a trigger, runs the core's planning pass on the worker executor
 * and acts on its verdict back on the main executor, either by running a routine or by asking
 * about it with a banner. Setting a routine up first reads on the worker which apps its unopened
 * documents were shown in, then the runner performs it and a result banner offers undo. State is
 * split between settings (pause, demoted list, last save offer day) and members (last run,
 * per-routine run times, the pending ask, timers). Every closure that comes back from another
 * executor or from a banner is wrapped by guard_, so it does nothing once the controller is
 * destroyed.
 */
#include "app/autopilot/AutopilotController.hpp"

#include "app/ai/SmartNames.hpp"

#include "core/foundation/Saturating.hpp"
#include "core/browsing/WebPage.hpp"
#include "core/learning/Prediction.hpp"
#include "core/routines/PickUp.hpp"
#include "core/store/SQLiteError.hpp"
#include "core/store/StoreError.hpp"
#include "platform/FreedMemory.hpp"
#include "platform/SettingsError.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ostrel {

namespace {

constexpr const char* pausedUntilKey = "pausedUntil";
constexpr const char* demotedKey = "demotedRoutines";
constexpr const char* lastSaveOfferKey = "lastSaveOffer";

// Collects the primary label, then the secondary one, skipping any the view leaves unset, so a
// view with only an undo button yields a one-element array.
json::Value buttons(const Banner::View& view) {
    json::Value labels = json::Value::array();
    if (view.primary) {
        labels.push_back(view.primary->label);
    }
    if (view.secondary) {
        labels.push_back(view.secondary->label);
    }
    return labels;
}

// Builds the "banner" trace effect from the same view that is shown, so the traced title, detail
// and buttons match the screen.
json::Value bannerEffect(const char* kind, const Banner::View& view, double timeout) {
    return {{"effect", "banner"}, {"kind", kind},       {"title", view.title},
            {"detail", view.detail}, {"buttons", buttons(view)}, {"timeout", timeout}};
}

// Base of every "dropped" effect; callers add the trigger, routine or other fields afterwards.
json::Value dropped(const char* what, const char* reason) {
    return {{"effect", "dropped"}, {"what", what}, {"reason", reason}};
}

} // namespace

const Logger& AutopilotController::log() {
    // A function-local static, built once on first use and shared by every controller.
    static const Logger logger("autopilot");
    return logger;
}

// runner_ is built in the initializer list from services_, which is declared before it and so
// already moved in; the cue driver is made in the body because its hooks capture this and call
// back into pausedUntil, demoted and actOnCue.
AutopilotController::AutopilotController(Services services)
    : services_(std::move(services)),
      runner_(services_.writer, services_.ledger,
              SetupRunner::Roles{services_.platform.workspace, services_.platform.audio,
                                 services_.platform.accessibility, services_.platform.displays,
                                 services_.shortcuts},
              services_.runtime.main(), services_.random) {
    // A locale the banner cannot write in fails here, not later in a timer with nobody to tell.
    Banner::names({}, services_.platform.workspace, services_.locale);
    // The driver watches the writer and arms the first time cue as it is made.
    cues_ = std::make_unique<CueDriver>(
        services_.store, services_.writer, services_.runtime, services_.platform, services_.settings,
        services_.calendar,
        CueDriver::Hooks{[this] { return pausedUntil().has_value(); }, [this] { return demoted(); },
                         [this](const Autopilot::Action& action, const std::string& name, const std::vector<Item>& open) {
                             // Cue verdicts enter the acting path here, without a class end or
                             // answers.
                             actOnCue(action, name, open);
                         }},
        planning_);
}

void AutopilotController::consider(const CueEvent& event, std::int64_t at) {
    cues_->consider(event, at);
}

void AutopilotController::scheduleTimeCues() {
    trace({{"effect", "schedule"}});
    cues_->scheduleTimeCues();
}

AutopilotController::~AutopilotController() = default;

Date AutopilotController::now() const {
    return services_.runtime.clock().now();
}

// With no trace set, effects are built and discarded.
void AutopilotController::trace(json::Value effect) const {
    if (trace_) {
        trace_(effect);
    }
}

void AutopilotController::setTrace(Trace trace) {
    // The cue driver gets a copy before the controller keeps the moved original, so both report to
    // the same sink.
    cues_->setTrace(trace);
    trace_ = std::move(trace);
}

void AutopilotController::setClassSetUp(std::function<void(Date)> classSetUp) {
    classSetUp_ = std::move(classSetUp);
}

const std::optional<SetupRunner::Run>& AutopilotController::lastRun() const {
    return lastRun_;
}

std::optional<Date> AutopilotController::tidyUpDeadline() const {
    // The stored deadline counts only while the timer is still pending; after it fires or is
    // replaced by nothing, this reads as none.
    return tidyTimer_.isScheduled() ? tidyDeadline_ : std::nullopt;
}

// MARK: - Pause, demoted routines, names

std::optional<Date> AutopilotController::pausedUntil() const {
    // Strictly later than now: a pause ending exactly now is already over. The stored value is
    // never cleared here, only ignored.
    const std::optional<Date> until = services_.settings.date(pausedUntilKey);
    if (until && *until > now()) {
        return until;
    }
    return std::nullopt;
}

void AutopilotController::setPausedUntil(std::optional<Date> until) {
    if (until) {
        // Passing nothing deletes the key rather than storing an empty date.
        services_.settings.set(pausedUntilKey, SettingsDate{*until});
    } else {
        services_.settings.remove(pausedUntilKey);
    }
}

Autopilot::Demoted AutopilotController::demoted() const {
    Autopilot::Demoted result;
    const std::optional<SettingsValue> stored = services_.settings.get(demotedKey);
    // A missing key or a value that is not an array both mean no routine is demoted.
    const SettingsArray* array = stored ? stored->as<SettingsArray>() : nullptr;
    if (array == nullptr) {
        return result;
    }
    for (const SettingsValue& element : *array) {
        const std::string* id = element.as<std::string>();
        if (id == nullptr) {
            return {}; // not an array of strings: none is demoted
        }
        result.insert(*id);
    }
    return result;
}

void AutopilotController::writeDemoted(const Autopilot::Demoted& demoted) {
    // Sorted, so the file does not churn with the hash order.
    std::vector<std::string> ids(demoted.begin(), demoted.end());
    std::sort(ids.begin(), ids.end());
    SettingsArray array(ids.begin(), ids.end());
    // A failed write is logged and swallowed, so callers such as promote and undo carry on with
    // the old list left in settings.
    try {
        services_.settings.set(demotedKey, std::move(array));
    } catch (const SettingsError& error) {
        log().error("Could not write the demoted routines: %{public}s", error);
    }
}

void AutopilotController::promote(const std::string& keyID) {
    trace({{"effect", "promote"}, {"routine", keyID}});
    // Read-modify-write of the whole list: erasing an absent id still rewrites it.
    Autopilot::Demoted ids = demoted();
    ids.erase(keyID);
    writeDemoted(ids);
}

bool AutopilotController::isDemoted(const std::string& keyID) const {
    return demoted().contains(keyID);
}

PlanningPass::SmartNames AutopilotController::smartNames() const {
    return SmartNames::cached(services_.settings);
}

std::vector<Item> AutopilotController::runningApps() const {
    std::vector<Item> items;
    for (const RunningApp& app : services_.platform.workspace.runningApps()) {
        // Running apps without a bundle id, and ids Item::app declines, are left out of the open
        // list.
        if (app.bundleID) {
            if (std::optional<Item> item = Item::app(*app.bundleID)) {
                items.push_back(std::move(*item));
            }
        }
    }
    return items;
}

SetupRunner::Run AutopilotController::withLedgerApps(const SetupRunner::Run& run) const {
    SetupRunner::Run copy = run;
    // The run's own launched list is replaced by what the ledger recorded for its id before undo
    // or tidy-up use it.
    copy.launched = services_.ledger.apps(run.id);
    return copy;
}

// MARK: - Triggers

void AutopilotController::consider(const std::vector<Trigger>& triggers) {
    // A clock that cannot be expressed in milliseconds, or an empty batch, plans nothing and
    // traces nothing.
    const std::optional<std::int64_t> nowMs = truncatedMilliseconds(now());
    if (!nowMs || triggers.empty()) {
        return;
    }
    const auto drop = [this](const Trigger& trigger, const char* reason) {
        json::Value effect = dropped("trigger", reason);
        effect["trigger"] = toString(trigger.kind);
        effect["ts"] = trigger.ts;
        trace(std::move(effect));
    };
    // While paused, each trigger of the batch is traced as dropped and none is planned.
    if (pausedUntil()) {
        for (const Trigger& trigger : triggers) {
            drop(trigger, "paused");
        }
        return;
    }
    // now - ts <= freshness, written so that no ts can overflow it; a trigger from the future counts.
    const std::int64_t oldest = *nowMs - triggerFreshness;
    std::optional<Trigger> last;
    for (const Trigger& trigger : triggers) {
        if (trigger.ts < oldest) {
            drop(trigger, "stale");
            continue;
        }
        // Only the last fresh trigger survives: with three fresh triggers, the first two are each
        // dropped as superseded when the next fresh one is seen.
        if (last) {
            drop(*last, "superseded");
        }
        last = trigger;
    }
    if (!last) {
        return;
    }

    // The pass gets values and the store only; it holds nothing of this controller.
    Store& store = services_.store;
    Executor& main = services_.runtime.main();
    // Runs on the main executor with the worker's verdict; the guard makes it a no-op if the
    // controller is gone by then.
    auto planned = guard_.wrap([this, trigger = *last](const std::optional<PlanningPass::Result>& result) {
        if (!result) {
            // The store failed, or holds no episode of the trigger.
            json::Value effect = dropped("trigger", "notPlanned");
            effect["trigger"] = toString(trigger.kind);
            effect["ts"] = trigger.ts;
            trace(std::move(effect));
            return;
        }
        trace({{"effect", "planned"},
               {"trigger", toString(trigger.kind)},
               {"ts", trigger.ts},
               {"action", Autopilot::caseName(result->action)},
               {"routine", result->choice ? result->choice->routine.key.id() : std::string()},
               {"guessed", result->guessed},
               {"name", result->name}});
        std::optional<Date> classEnds;
        if (result->classEnds) {
            // The pass gives milliseconds and acting uses seconds: 5,400,000 ms becomes 5,400 s.
            classEnds = static_cast<Date>(*result->classEnds) / 1000;
        }
        // A class starting does not pull the setup to the front; every other trigger kind does.
        act(result->action, result->name, result->context.open, static_cast<Date>(trigger.ts) / 1000,
            classEnds, trigger.kind != Trigger::Kind::eventStart, result->answers);
        // The save offer follows the action, so it sees the same context the pass planned with.
        if (result->saveOffer) {
            offerSave(*result->saveOffer, result->context, trigger);
        }
    });
    // The demoted set, smart names, calendar and now are read here on the main executor and copied
    // into the task; on the worker only the store and the shared planning cache are touched.
    services_.runtime.worker().post([&store, &main, planning = planning_, trigger = *last, now = *nowMs,
                                     calendar = services_.calendar, demoted = demoted(),
                                     names = smartNames(), planned = std::move(planned)]() mutable {
        std::optional<PlanningPass::Result> result;
        bool built = true; // a pass that failed may have read much before it did
        try {
            result = PlanningPass::run(*planning, store, trigger, now, calendar, demoted, names);
            // Reached only when the pass returned; a thrown pass leaves built true, so memory is
            // still handed back.
            built = planning->lastReport().rowsRead >= returnMemoryAfterRows;
        } catch (const SQLiteError&) {
            // A store that cannot be read plans nothing; the next trigger tries again.
        } catch (const StoreError&) {
        }
        // A pass that built the history anew freed nearly all it allocated; without this the
        // process keeps it resident. After a pass that built a few episodes there is little to give
        // back, and handing it back walks the whole heap and leaves the allocator slower.
        if (built) {
            returnFreedMemory();
        }
        // The result, possibly empty, always goes back to main, so the trigger is traced as
        // planned or notPlanned.
        main.post([planned = std::move(planned), result = std::move(result)]() mutable { planned(result); });
    });
}

// MARK: - Acting

std::optional<std::string> AutopilotController::note(const Routine& routine, const Answers& answers) {
    // Any page item that is a meeting link suppresses the countdown for the whole routine.
    for (const Item& item : routine.items) {
        const auto* page = std::get_if<Item::Page>(&item.value());
        if (page != nullptr && WebPage::isMeeting(page->url)) {
            return std::nullopt;
        }
    }
    const bool eventOrTitle = std::holds_alternative<ContextKey::Event>(routine.key.value) ||
                              std::holds_alternative<ContextKey::Title>(routine.key.value);
    // Only event- or title-keyed routines without a set edit mode count down.
    if (!eventOrTitle || routine.edits.mode) {
        return std::nullopt;
    }
    // Example: if the routine needs two more yeses than it has, more is 2 and the note reads "2
    // more yeses and it's automatic."
    const std::int64_t more = Autopilot::confident - answers[routine.key.id()].yeses;
    // Once no more yeses are needed there is nothing to count down.
    if (more <= 0) {
        return std::nullopt;
    }
    if (more == 1) {
        return "Say yes once more and it's automatic.";
    }
    return std::to_string(more) + " more yeses and it's automatic.";
}

void AutopilotController::recordAnswer(const std::string& keyID, AnswerPayload::Answer answer) {
    // The answer is recorded as an observation with the current time, so the next planning pass
    // counts it.
    services_.writer.record(Signal::quevAnswer, AnswerPayload{keyID, answer}, now());
    trace({{"effect", "answer"}, {"routine", keyID}, {"answer", toString(answer)}});
}

void AutopilotController::actOnCue(const Autopilot::Action& action, const std::string& name,
                                   const std::vector<Item>& open) {
    // fromCue is true, so no countdown note is added to a cue's question.
    act(action, name, open, now(), std::nullopt, true, Answers(), true);
}

void AutopilotController::act(const Autopilot::Action& action, const std::string& name,
                              const std::vector<Item>& open, Date triggeredAt, std::optional<Date> classEnds,
                              bool bringToFront, const Answers& answers, bool fromCue) {
    // A run verdict goes straight to setUp as automatic, unless the routine ran recently.
    if (const auto* run = std::get_if<Autopilot::Action::Run>(&action.value)) {
        const std::string key = run->routine.key.id();
        // Example: a routine run at 1,000 s and triggered again at 1,500 s is 500 s into its 600 s
        // cool-down and is dropped. Asks answered yes skip this check.
        if (const auto last = lastRunAt_.find(key); last != lastRunAt_.end() && now() - last->second < coolDown) {
            json::Value effect = dropped("action", "coolDown");
            effect["routine"] = key;
            trace(std::move(effect));
            return;
        }
        setUp(run->routine, name, open, triggeredAt, true, classEnds, bringToFront);
        return;
    }
    const auto* ask = std::get_if<Autopilot::Action::Ask>(&action.value);
    // A verdict that is neither run nor ask does nothing.
    if (ask == nullptr) {
        return;
    }
    const Routine& routine = ask->routine;
    const std::string key = routine.key.id();
    // The same question again while the first still waits for its answer: one banner, one answer.
    if (askShowing_ == key && services_.banner.isQuestionPending()) {
        json::Value effect = dropped("ask", "alreadyAsking");
        effect["routine"] = key;
        trace(std::move(effect));
        return;
    }

    // A cue's verdict counts no yeses, so there is nothing to count down on it.
    const std::optional<std::string> countdown = fromCue ? std::nullopt : note(routine, answers);
    const std::string names = Banner::names(routine.items, services_.platform.workspace, services_.locale);
    // Example: names "Notes and Mail" with a one-yes countdown give "Opens Notes and Mail. Say yes
    // once more and it's automatic."
    std::string detail = names.empty() ? std::string() : "Opens " + names + ".";
    if (countdown) {
        detail += (detail.empty() ? "" : " ") + *countdown;
    }

    Banner& banner = services_.banner;
    // Clears the marker only if it still names this routine, so a later ask that replaced this one
    // keeps its own marker.
    auto settled = [this, key] {
        if (askShowing_ == key) {
            askShowing_.reset();
        }
    };
    Banner::View view{
        "Set up for " + name + "?",
        detail,
        Banner::Button{"Set up", banner.answered(guard_.wrap([=, this] {
                           settled();
                           recordAnswer(key, AnswerPayload::Answer::yes);
                           // A yes sets up with the answer time and not the trigger time, and as
                           // not automatic, keeping the trigger's class end.
                           setUp(routine, name, open, now(), false, classEnds, true);
                       }))},
        Banner::Button{"Not now", banner.answered(guard_.wrap([=, this] {
                           settled();
                           recordAnswer(key, AnswerPayload::Answer::no);
                       }))},
    };
    trace(bannerEffect("ask", view, askTimeout));
    // Expiry records an answer too, so a time-out counts as expired in the history.
    banner.show(std::move(view), askTimeout, guard_.wrap([=, this] {
                    settled();
                    recordAnswer(key, AnswerPayload::Answer::expired);
                }));
    // Set after show, so the settled callbacks of the banner this one replaced cannot clear it.
    askShowing_ = key;
}

void AutopilotController::setUp(const Routine& routine, const std::string& name, const std::vector<Item>& open,
                                Date triggeredAt, bool automatic, std::optional<Date> classEnds,
                                bool bringToFront) {
    // Counted from the request: a trigger that comes while the history is read finds it cooling down.
    lastRunAt_[routine.key.id()] = now();
    std::vector<std::string> documents;
    std::set<std::string> apps;
    for (const Item& item : routine.items) {
        // Documents already among the open items are not reopened; a document that is open matches
        // neither branch and is skipped.
        if (const auto* document = std::get_if<Item::Document>(&item.value());
            document != nullptr && std::ranges::find(open, item) == open.end()) {
            documents.push_back(document->path);
        } else if (const auto* app = std::get_if<Item::App>(&item.value())) {
            apps.insert(app->bundleID);
        }
    }
    // Without documents to open there is nothing to read, so performing happens at once on the
    // main executor with no shown-in data.
    if (documents.empty()) {
        perform(routine, name, open, triggeredAt, automatic, classEnds, bringToFront, {});
        return;
    }
    // Which app each document was shown in is in the store: read on the worker.
    Store& store = services_.store;
    Executor& main = services_.runtime.main();
    // Captures copies of the routine, name and open items, since the worker read finishes after
    // this call returns.
    auto read = guard_.wrap([=, this](const DocumentApps::Shown& shownIn) {
        perform(routine, name, open, triggeredAt, automatic, classEnds, bringToFront, shownIn);
    });
    services_.runtime.worker().post([&store, &main, documents = std::move(documents), apps = std::move(apps),
                                     before = saturatingAdd(truncatedMilliseconds(now()).value_or(0), 1),
                                     read = std::move(read)]() mutable {
        DocumentApps::Shown shownIn;
        try {
            shownIn = DocumentApps::read(store, documents, apps, before);
        } catch (const SQLiteError&) {
            // Without the history each document goes by its type.
        } catch (const StoreError&) {
        }
        // Back on main with whatever was read, an empty result after a store failure.
        main.post([read = std::move(read), shownIn = std::move(shownIn)]() mutable { read(shownIn); });
    });
}

void AutopilotController::perform(const Routine& routine, const std::string& name, const std::vector<Item>& open,
                                  Date triggeredAt, bool automatic, std::optional<Date> classEnds, bool bringToFront,
                                  const DocumentApps::Shown& shownIn) {
    // The runner does the opening, hiding, muting and placing; this only judges whether anything
    // showed.
    SetupRunner::Run run = runner_.run(routine, name, open, triggeredAt, automatic, bringToFront, shownIn);
    // Window places count only once placing has started: a layout the runner could not act on
    // (no permission) changed nothing on screen.
    const bool visible = !run.opened.empty() || !run.hid.empty() || run.wasMuted.has_value() || run.placementStarted;
    trace({{"effect", "run"},
           {"routine", routine.key.id()},
           {"name", name},
           {"automatic", automatic},
           {"bringToFront", bringToFront},
           {"runID", run.id},
           {"opened", run.opened.size()},
           {"hid", run.hid.size()},
           {"muted", run.wasMuted.has_value()},
           {"placed", run.placementStarted},
           {"visible", visible}});
    // A silent run gets no banner, does not replace lastRun_, and arms no tidy-up.
    if (!visible) {
        return;
    }
    // The run undo acts on; the Undo button below calls undoLastRun, which uses this and not the
    // captured run.
    lastRun_ = run;

    Banner& banner = services_.banner;
    Banner::View view{
        "Set up for " + name,
        Banner::summary(run, services_.platform.workspace, services_.locale),
        std::nullopt,
        Banner::Button{"Undo", banner.answered(guard_.wrap([this] { undoLastRun(); }))},
    };
    trace(bannerEffect("result", view, resultTimeout));
    // The result banner has no expiry callback: it records no answer.
    banner.show(std::move(view), resultTimeout);

    // Only trigger-planned setups carry a class end; cues, answers to a save offer and setUpNow
    // pass none.
    if (classEnds) {
        if (classSetUp_) {
            classSetUp_(*classEnds);
        }
        if (routine.edits.tidyUp != RoutineEdits::Mode::off) {
            scheduleTidyUp(run, *classEnds);
        }
    }
}

void AutopilotController::setUpNow(const Routine& routine, const std::string& name) {
    std::vector<Item> open = runningApps();
    // With pick-up off the routine opens its own items, still reading document apps in setUp.
    if (!routine.edits.pickUp) {
        setUp(routine, name, open, now(), false, std::nullopt, true);
        return;
    }
    Store& store = services_.store;
    Executor& main = services_.runtime.main();
    // Replaces the routine's items with what pick-up chose, keeping the open snapshot taken before
    // the worker ran.
    auto pickedUp = guard_.wrap([this, routine, name, open](std::vector<Item> items) {
        Routine withLastTime = routine;
        withLastTime.items = std::move(items);
        setUp(withLastTime, name, open, now(), false, std::nullopt, true);
    });
    services_.runtime.worker().post([&store, &main, planning = planning_, routine,
                                     until = saturatingAdd(truncatedMilliseconds(now()).value_or(0), 1),
                                     calendar = services_.calendar,
                                     pickedUp = std::move(pickedUp)]() mutable {
        // An empty episode list stands in when the store fails, so PickUp still runs.
        const std::vector<Episode> none;
        const std::vector<Episode>* episodes = &none;
        try {
            episodes = &planning->episodes(store, until);
        } catch (const SQLiteError&) {
            // Without the history the routine opens its own items.
        } catch (const StoreError&) {
        }
        std::vector<Item> items = PickUp::items(routine, *episodes, calendar);
        // Items move back to main, where setUp runs as not automatic and to the front.
        main.post([pickedUp = std::move(pickedUp), items = std::move(items)]() mutable { pickedUp(std::move(items)); });
    });
}

// MARK: - Save offers

void AutopilotController::offerSave(const ContextKey& key, const Context& context, const Trigger& trigger) {
    const auto offeredToday = [this] {
        const std::optional<Date> last = services_.settings.date(lastSaveOfferKey);
        // Offered today means a stored, finite date on the same calendar day as now, in the
        // calendar's zone.
        return last && std::isfinite(*last) && services_.calendar.dayDifference(*last, now()) == 0;
    };
    if (offeredToday()) {
        trace(dropped("saveOffer", "offeredToday"));
        return;
    }

    // Finished waits are pruned before adding one, so the list holds only pending timers.
    std::erase_if(saveOfferWaits_, [](const TaskHandle& wait) { return !wait.isScheduled(); });
    trace({{"effect", "timer"},
           {"kind", "saveOffer"},
           {"routine", key.id()},
           {"deadline", truncatedMilliseconds(now() + saveOfferDelay).value_or(0)}});
    Store& store = services_.store;
    Executor& main = services_.runtime.main();
    Executor& worker = services_.runtime.worker();
    // Rechecked when the wait ends, since pause and the daily limit may have changed during the
    // delay.
    auto offer = guard_.wrap([this, key, context, offeredToday](std::vector<Item> items) {
        if (items.empty()) {
            trace(dropped("saveOffer", "nothingToSave"));
            return;
        }
        if (pausedUntil()) {
            trace(dropped("saveOffer", "paused"));
            return;
        }
        // Another offer may have been shown while this one waited.
        if (offeredToday()) {
            trace(dropped("saveOffer", "offeredToday"));
            return;
        }
        showSaveOffer(key, context, items);
    });
    // Runs on main after the delay and moves the reading to the worker; it captures the clock to
    // read now there rather than the time of the trigger.
    auto waited = [&store, &main, &worker, key, trigger, clock = &services_.runtime.clock(),
                   offer = std::move(offer)]() mutable {
        worker.post([&store, &main, key, trigger, clock, offer = std::move(offer)]() mutable {
            const std::int64_t nowMs = truncatedMilliseconds(clock->now()).value_or(0);
            std::vector<Item> items;
            try {
                // Episodes from the trigger's own ts up to now are searched for the one this
                // trigger produced.
                const std::vector<Episode> episodes = store.episodes(trigger.ts, saturatingAdd(nowMs, 1));
                const auto own = std::find_if(episodes.begin(), episodes.end(),
                                              [&trigger](const Episode& episode) { return episode.trigger == trigger; });
                // Only a key never asked about offers what was brought up; otherwise items stay
                // empty and the offer is dropped as nothingToSave.
                if (own != episodes.end() && PlanningPass::answers(store, nowMs)[key.id()].asked == 0) {
                    items = own->setup.broughtUp;
                }
            } catch (const SQLiteError&) {
                // No episode: nothing to offer.
            } catch (const StoreError&) {
            }
            main.post([offer = std::move(offer), items = std::move(items)]() mutable { offer(std::move(items)); });
        });
    };
    // The handle is kept so that destroying the controller cancels waits still pending.
    saveOfferWaits_.push_back(main.postAfter(saveOfferDelay, std::move(waited), TimeBase::boot));
}

void AutopilotController::showSaveOffer(const ContextKey& key, const Context& context,
                                        const std::vector<Item>& items) {
    try {
        // Noted before showing, so a failed write only logs and the offer is still shown.
        services_.settings.set(lastSaveOfferKey, SettingsDate{now()});
    } catch (const SettingsError& error) {
        log().error("Could not note the save offer: %{public}s", error);
    }
    // A class without a title is named as one without a calendar name.
    std::string name = Prediction::name(key, context.events).value_or("");
    if (name.empty()) {
        name = "this class";
    }
    const std::string id = key.id();
    Banner& banner = services_.banner;
    Banner::View view{
        "Is this your " + name + " setup?",
        "You opened " + Banner::names(items, services_.platform.workspace, services_.locale) +
            ". Save it for next time?",
        Banner::Button{"Save", banner.answered(guard_.wrap([this, id] {
                           recordAnswer(id, AnswerPayload::Answer::yes);
                       }))},
        Banner::Button{"Not now", banner.answered(guard_.wrap([this, id] {
                           recordAnswer(id, AnswerPayload::Answer::no);
                       }))},
    };
    trace(bannerEffect("saveOffer", view, Banner::offerTimeout));
    // A time-out records expired, like the ask banner.
    banner.show(std::move(view), Banner::offerTimeout,
                guard_.wrap([this, id] { recordAnswer(id, AnswerPayload::Answer::expired); }));
}

// MARK: - Class end, tidy-up, undo

void AutopilotController::scheduleTidyUp(const SetupRunner::Run& run, Date classEnds) {
    // Assigning cancels the timer of an earlier run: the newest run wins.
    tidyTimer_ = services_.runtime.main().postAt(
        classEnds, guard_.wrap([this, run, classEnds] { classEnded(run, classEnds); }));
    // Cleared in classEnded when the timer fires.
    tidyDeadline_ = classEnds;
    trace({{"effect", "timer"},
           {"kind", "tidyUp"},
           {"runID", run.id},
           {"deadline", truncatedMilliseconds(classEnds).value_or(0)}});
}

void AutopilotController::classEnded(const SetupRunner::Run& run, Date classEnds) {
    // The timer has fired, so no deadline is pending anymore.
    tidyDeadline_.reset();
    // Only the latest visible run is tidied: a newer run, an undo or an earlier tidy-up makes this
    // one stale.
    if (!lastRun_ || lastRun_->id != run.id) {
        trace(dropped("classEnd", "notLastRun"));
        return;
    }
    // Example: a class ending at 3,600 s seen at 5,400 s is 1,800 s late and dropped, as when the
    // machine slept through it.
    if (now() - classEnds >= classEndGrace) {
        trace(dropped("classEnd", "late"));
        return;
    }
    // Automatic mode tidies without asking; any other mode reaching here asks first.
    if (run.routine.edits.tidyUp == RoutineEdits::Mode::automatic) {
        tidyUp(run);
        return;
    }
    const std::string title = run.name + " is over";
    const std::string detail = "Put away what Ostrel opened for it?";
    trace({{"effect", "banner"},
           {"kind", "tidyUp"},
           {"title", title},
           {"detail", detail},
           {"buttons", {"Tidy up", "Keep it"}},
           {"timeout", Banner::offerTimeout}});
    // Only "Tidy up" acts; "Keep it" and the offer's time-out leave everything in place.
    services_.banner.offer(title, detail, "Tidy up", "Keep it", guard_.wrap([this, run] { tidyUp(run); }));
}

void AutopilotController::tidyUp(const SetupRunner::Run& run) {
    // The runner tidies with the ledger's launched apps, not the list stored in the run.
    runner_.tidyUp(withLedgerApps(run));
    trace({{"effect", "tidy"}, {"routine", run.routine.key.id()}, {"runID", run.id}});
    // An older run being tidied leaves a newer lastRun_ intact.
    if (lastRun_ && lastRun_->id == run.id) {
        lastRun_.reset();
    }
}

void AutopilotController::undoLastRun() {
    if (!lastRun_) {
        return;
    }
    // Copied first, since lastRun_ is reset below while the run is still used.
    const SetupRunner::Run run = *lastRun_;
    runner_.undo(withLedgerApps(run));
    // The undone routine is demoted, so it asks before running again.
    Autopilot::Demoted ids = demoted();
    ids.insert(run.routine.key.id());
    writeDemoted(ids);
    lastRun_.reset();
    // A question on screen keeps waiting for its answer; only a result banner goes.
    const bool dismiss = !services_.banner.isQuestionPending();
    trace({{"effect", "undo"},
           {"routine", run.routine.key.id()},
           {"runID", run.id},
           {"bannerDismissed", dismiss && services_.banner.isShowing()}});
    if (dismiss) {
        services_.banner.dismiss();
    }
    // Listeners reread the routines only after the demoted list is written.
    if (routinesChanged_) {
        routinesChanged_();
    }
}

} // namespace ostrel
