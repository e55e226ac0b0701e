/*
 * Carries out one setup run for a routine and later reverses it. run() plans which app each
 * document opens in, snapshots those apps' existing windows, then opens items in routine order,
 * hides put-away apps, mutes, runs the shortcut, starts window arrangement and records a run
 * observation. Open completions post started apps to the RunLedger on the main executor, and the
 * arrangement files moved and newly found windows there, all through guard_. tidyUp and undo read
 * the Run and the ledger to hide, show, quit, close and move things back.
 */
#include "app/autopilot/SetupRunner.hpp"

#include "app/autopilot/Sound.hpp"
#include "core/foundation/Url.hpp"
#include "core/learning/RunPayload.hpp"
#include "core/learning/UndoPayload.hpp"
#include "core/observations/Signal.hpp"
#include "platform/OperationError.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace ostrel {

namespace {

// Only the web's own schemes open as pages; "httpx:" or "http+unix:" merely begin like them.
bool isWebPage(const std::string& text) {
    const std::optional<Url> url = Url::parse(text);
    if (!url || !url->scheme()) {
        return false;
    }
    std::string scheme(*url->scheme());
    // Lowercases the scheme first, since schemes compare without case and "HTTPS" counts; the cast
    // through unsigned char keeps std::tolower defined for bytes above 127.
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

std::string lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    // Drops trailing slashes but keeps a lone "/": "/Applications/Foo.app/" gives "Foo.app", a
    // name without a slash comes back whole, and "/" gives an empty name.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const auto slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool isRunningApp(const Workspace& workspace, const std::string& appID) {
    const std::vector<RunningApp> apps = workspace.runningApps();
    return std::ranges::any_of(apps, [&](const RunningApp& app) { return app.bundleID == appID; });
}

} // namespace

const Logger& SetupRunner::log() {
    static const Logger logger("runs");
    return logger;
}

SetupRunner::SetupRunner(ObservationWriter& writer, RunLedger& ledger, Roles roles, Executor& main, SecureRandom& random)
    : writer_(writer), ledger_(ledger), roles_(roles), main_(main), random_(random) {}

SetupRunner::~SetupRunner() {
    // Invalidated first, so completions and arrangement callbacks that fire after destruction no
    // longer reach the ledger through this runner.
    guard_.invalidate();
}

SetupRunner::Run SetupRunner::run(const Routine& routine, const std::string& name, const std::vector<Item>& open,
                                  Date triggeredAt, bool automatic, bool bringToFront,
                                  const DocumentApps::Shown& shownIn) {
    // A fresh random id names the run in the ledger, the observations and the arrangement map; the
    // lists start empty.
    Run run{random_.uuid(), routine, name, {}, {}, {}, {}, std::nullopt, std::nullopt, false};
    // Items the caller reports as open already: they are skipped and never reach opened, so
    // tidy-up and undo leave them be.
    const std::unordered_set<Item> alreadyOpen(open.begin(), open.end());
    const Date now = main_.clock().now();
    // Brings things forward only when asked and only soon after the trigger; a run starting
    // activationWindow or later after its trigger opens everything in the background.
    const bool activate = bringToFront && now - triggeredAt < activationWindow;

    const std::vector<DocumentPlan> plans = planDocuments(routine, shownIn);
    // Read before anything opens, so that a window the run opens is told from one the app had.
    const WindowsBefore before = windowsBefore(plans);
    const std::vector<std::string> openedPaths = openItems(run, alreadyOpen, plans, activate);
    putAway(run);

    bool muted = false;
    if (routine.edits.mute) {
        // Sound::mute yields a device only when it muted one; wasMuted is then set to false, which
        // is what lets unmute restore that device later. With no device, wasMuted stays empty and
        // neither undo nor tidy-up touches the sound.
        if (const std::optional<std::string> device = Sound::mute(roles_.audio)) {
            run.wasMuted = false;
            run.mutedDevice = device;
            muted = true;
        }
    }

    if (routine.edits.shortcut) {
        roles_.shortcuts.run(*routine.edits.shortcut);
    }

    // After the opens, so the arrangement can look for the windows they bring.
    arrange(run, plans, openedPaths, before);

    RunPayload payload;
    payload.run = run.id;
    payload.routine = routine.key.id();
    for (const Item& item : run.opened) {
        payload.items.push_back(item.id());
    }
    payload.automatic = automatic;
    // Counts, not lists: hid is the number of instances hidden, arranged the number of layout
    // entries, whether or not a window ends up placed.
    payload.hid = static_cast<std::int64_t>(run.hid.size());
    payload.arranged = static_cast<std::int64_t>(routine.edits.layout.size());
    payload.muted = muted;
    writer_.record(Signal::quevRun, payload, now);

    log().notice("Set up %{private}s: %ld Items", name, run.opened.size());
    return run;
}

std::vector<SetupRunner::DocumentPlan> SetupRunner::planDocuments(const Routine& routine,
                                                                   const DocumentApps::Shown& shownIn) const {
    std::vector<std::string> routineApps;
    // The routine's app ids in routine order, which matters because a type-distance tie goes to
    // the earlier one.
    for (const Item& item : routine.items) {
        if (const auto* app = std::get_if<Item::App>(&item.value())) {
            routineApps.push_back(app->bundleID);
        }
    }
    std::vector<DocumentPlan> plans;
    for (const Item& item : routine.items) {
        if (const auto* document = std::get_if<Item::Document>(&item.value())) {
            // Documents that are missing, or that nothing can open, get no plan and drop out of
            // the run.
            if (auto plan = planDocument(item, document->path, routineApps, shownIn)) {
                plans.push_back(std::move(*plan));
            }
        }
    }
    return plans;
}

std::optional<SetupRunner::DocumentPlan> SetupRunner::planDocument(const Item& item, const std::string& path,
                                                                   const std::vector<std::string>& routineApps,
                                                                   const DocumentApps::Shown& shownIn) const {
    const Workspace& workspace = roles_.workspace;
    if (!workspace.hasDocument(path)) {
        return std::nullopt;
    }
    const std::optional<std::string> byDefault = workspace.documentHandler(path);
    const auto ownApp = [&](const std::string& appID) {
        return std::ranges::any_of(routineApps, [&](const std::string& each) { return text::equal(each, appID); });
    };
    // The apps it was shown in: the routine's own first, each group the one seen last first.
    std::vector<std::string> shown;
    if (const auto found = shownIn.find(path); found != shownIn.end()) {
        shown = found->second;
        // Stable, so recency order holds inside each group: shown [X, A, Y] with A the routine's
        // app becomes [A, X, Y].
        std::ranges::stable_partition(shown, ownApp);
    }
    for (const std::string& appID : shown) {
        if (workspace.opensDocuments(appID)) {
            // An app that opens documents itself is named outright, so the document is handed to
            // it rather than to the default opener.
            return DocumentPlan{item, path, appID, appID, false};
        }
        // An app that only starts bare gets it from the desktop's opener, when that opens it there.
        if (byDefault && text::equal(*byDefault, appID)) {
            // No app named: the default opener is used, with this app recorded as the one expected
            // to show the document.
            return DocumentPlan{item, path, std::nullopt, appID, false};
        }
    }
    if (!shown.empty()) {
        // Every app it was shown in is gone: the default app opens it, and the run says so.
        return byDefault ? std::optional(DocumentPlan{item, path, std::nullopt, *byDefault, true}) : std::nullopt;
    }
    // Nothing known: the routine's app that says it opens the type itself, else the nearest kind of
    // it (an editor of text for a C source); a tie goes to the earlier one.
    std::optional<std::pair<int, std::string>> nearest;
    for (const std::string& appID : routineApps) {
        const std::optional<int> distance = workspace.typeDistance(appID, path);
        // Strict <, so equal distances keep the earlier routine app: A at 1 and B at 1 give A, A
        // at 2 and B at 1 give B. An app that reports no distance or does not open documents is
        // passed over.
        if (distance && (!nearest || *distance < nearest->first) && workspace.opensDocuments(appID)) {
            nearest = {*distance, appID};
        }
    }
    if (nearest) {
        return DocumentPlan{item, path, nearest->second, nearest->second, false};
    }
    return byDefault ? std::optional(DocumentPlan{item, path, std::nullopt, *byDefault, false}) : std::nullopt;
}

SetupRunner::WindowsBefore SetupRunner::windowsBefore(const std::vector<DocumentPlan>& plans) const {
    WindowsBefore before;
    // With no plans there is nothing to tell apart, and without accessibility trust no window can
    // be read.
    if (plans.empty() || !roles_.accessibility.isTrusted()) {
        return before;
    }
    for (const RunningApp& app : roles_.workspace.runningApps()) {
        if (!app.bundleID) {
            continue;
        }
        const bool opensIn = std::ranges::any_of(
            plans, [&](const DocumentPlan& plan) { return text::equal(plan.shownBy, *app.bundleID); });
        if (!opensIn) {
            continue;
        }
        // The entry is made even when the window list cannot be read, so arrange still treats the
        // app as having run before; several instances of one app share the entry.
        std::vector<WindowElement>& windows = before[*app.bundleID];
        for (const WindowElement& window : roles_.accessibility.windows(app.pid).value_or(std::vector<WindowElement>{})) {
            windows.push_back(window);
        }
    }
    return before;
}

std::vector<std::string> SetupRunner::openItems(Run& run, const std::unordered_set<Item>& alreadyOpen,
                                                const std::vector<DocumentPlan>& plans, bool activate) {
    Workspace& workspace = roles_.workspace;
    const auto planOf = [&](const Item& item) {
        return std::ranges::find_if(plans, [&](const DocumentPlan& plan) { return plan.item == item; });
    };
    // Apps that a document this run opens starts: not started bare besides.
    const auto startedByDocument = [&](const std::string& appID) {
        return std::ranges::any_of(plans, [&](const DocumentPlan& plan) {
            return !alreadyOpen.contains(plan.item) && text::equal(plan.shownBy, appID);
        });
    };
    std::vector<Item> waitingApps; // app items listed once a document starts them
    std::vector<std::string> openedPaths;
    std::vector<std::string> openedIn; // the apps that show them
    for (const Item& item : run.routine.items) {
        if (alreadyOpen.contains(item)) {
            continue;
        }
        if (const auto* app = std::get_if<Item::App>(&item.value())) {
            // A running app is neither launched nor brought forward.
            if (isRunningApp(workspace, app->bundleID)) {
                continue;
            }
            if (startedByDocument(app->bundleID)) {
                // Held back: opening its document starts it, and the item is listed only once that
                // open succeeds.
                waitingApps.push_back(item);
                continue;
            }
            launch(run, item, app->bundleID, activate);
        } else if (std::holds_alternative<Item::Document>(item.value())) {
            const auto plan = planOf(item);
            if (plan == plans.end()) {
                continue; // no such file, or nothing opens it
            }
            // Its app's item is what the run started: listed before the document.
            const auto appItem = std::ranges::find_if(waitingApps, [&](const Item& waiting) {
                return text::equal(std::get<Item::App>(waiting.value()).bundleID, plan->shownBy);
            });
            // Checked before the open, since afterwards the app may be running because of it; an
            // app running already was not started by this document.
            const std::optional<Item> starts =
                appItem != waitingApps.end() && !isRunningApp(workspace, plan->shownBy) ? std::optional(*appItem) : std::nullopt;
            if (!openDocument(run, *plan, activate)) {
                continue;
            }
            if (starts) {
                // openDocument has just appended the document, so end() - 1 puts the app's item
                // right before it: [App A, Doc d] yields opened [A, d]. Erasing it keeps a second
                // document of A from listing A again.
                run.opened.insert(run.opened.end() - 1, *starts);
                waitingApps.erase(appItem);
            }
            openedPaths.push_back(plan->path);
            // Remembered so the final pass does not start bare an app that already shows one of
            // the run's documents.
            openedIn.push_back(plan->shownBy);
        } else if (const auto* page = std::get_if<Item::Page>(&item.value())) {
            if (!isWebPage(page->url)) {
                continue;
            }
            // record is false, so the app that shows a page never reaches the ledger and undo does
            // not quit it.
            try {
                // Pages never come forward.
                workspace.openPage(page->url, completion(std::nullopt, false, run.id));
            } catch (const OperationError& error) {
                log().error("Couldn't open an Item: %@", error);
                continue;
            }
            // Listed once openPage accepts the request; a later failure reported to the completion
            // is only logged.
            run.opened.push_back(item);
        }
        // Notes are never opened.
    }
    // An app whose documents all failed to open at once is started bare after all.
    for (const Item& item : waitingApps) {
        const std::string& appID = std::get<Item::App>(item.value()).bundleID;
        const bool shows = std::ranges::any_of(openedIn, [&](const std::string& each) { return text::equal(each, appID); });
        if (!shows && !isRunningApp(workspace, appID)) {
            launch(run, item, appID, activate);
        }
    }
    return openedPaths;
}

bool SetupRunner::launch(Run& run, const Item& item, const std::string& appID, bool activate) {
    // An app the workspace cannot locate is neither launched nor listed.
    const std::optional<std::string> path = roles_.workspace.applicationPath(appID);
    if (!path) {
        return false;
    }
    try {
        // The completion gets the bundle's file name only for its error log, and files the started
        // instance in the ledger.
        roles_.workspace.launchApp(appID, activate, completion(lastPathComponent(*path), true, run.id));
    } catch (const OperationError& error) {
        log().error("Couldn't open %s: %@", lastPathComponent(*path), error);
        return false;
    }
    run.opened.push_back(item);
    return true;
}

bool SetupRunner::openDocument(Run& run, const DocumentPlan& plan, bool activate) {
    Workspace& workspace = roles_.workspace;
    try {
        if (plan.app) {
            // Only an app this open started reaches the ledger (the outcome says so).
            workspace.openDocumentWith(plan.path, *plan.app, activate, completion(std::nullopt, true, run.id));
        } else {
            // Undo quits the document's app only when this run started it.
            const bool launchesApp = !isRunningApp(workspace, plan.shownBy);
            workspace.openDocument(plan.path, activate, completion(std::nullopt, launchesApp, run.id));
        }
    } catch (const OperationError& error) {
        log().error("Couldn't open an Item: %@", error);
        return false;
    }
    run.opened.push_back(plan.item);
    if (plan.ownAppGone) {
        // Kept apart in byDefault, so the run shows which documents went to the default app
        // instead of an app they were seen in.
        run.byDefault.push_back(plan.item);
    }
    return true;
}

void SetupRunner::putAway(Run& run) {
    Workspace& workspace = roles_.workspace;
    // Never an app the routine itself opens.
    const auto ownApp = [&](const std::string& appID) {
        return std::ranges::any_of(run.routine.items, [&](const Item& item) {
            const auto* app = std::get_if<Item::App>(&item.value());
            return app != nullptr && app->bundleID == appID;
        });
    };
    for (const std::string& appID : run.routine.edits.putAway) {
        if (ownApp(appID)) {
            continue;
        }
        for (const RunningApp& app : workspace.runningApps()) {
            // Instances hidden already are skipped, so tidy-up and undo never show an app that was
            // hidden before the run; this process itself is never hidden.
            if (app.bundleID != appID || app.hidden || app.pid == workspace.ownPid()) {
                continue;
            }
            const std::optional<AppInstance> instance = workspace.instance(app.pid);
            if (!instance) {
                continue;
            }
            try {
                workspace.hide(*instance);
                // Recorded only after the hide succeeds, so tidy-up and undo show again only what
                // this run hid.
                run.hid.push_back(*instance);
            } catch (const OperationError&) {
                // gone meanwhile, or the system refused: nothing to show again later
            }
        }
    }
}

void SetupRunner::arrange(Run& run, const std::vector<DocumentPlan>& plans,
                          const std::vector<std::string>& openedPaths, const WindowsBefore& before) {
    // Drops arrangements that have finished, on every run and before the trust check, so the map
    // holds only live ones.
    std::erase_if(arrangements_, [](const auto& entry) { return !entry.second->isRunning(); });
    const RoutineEdits::Layout& layout = run.routine.edits.layout;
    if (!roles_.accessibility.isTrusted()) {
        return; // no window can be found, so none is placed or recorded
    }
    const auto openedHere = [&](const DocumentPlan& plan) {
        return std::ranges::find(openedPaths, plan.path) != openedPaths.end();
    };
    // A document opened in an app that ran before: its window is the run's to close on undo.
    const auto windowsBefore = [&](const DocumentPlan& plan) -> std::optional<std::vector<WindowElement>> {
        const auto found = before.find(plan.shownBy);
        // Only when this run opened the document and the app had an entry before; an app that was
        // not running has none, so its new windows go with the app on undo instead.
        return openedHere(plan) && found != before.end() ? std::optional(found->second) : std::nullopt;
    };
    std::vector<Arrangement::Target> targets;
    std::vector<std::string> placedDocuments;
    for (const auto& [appID, placement] : layout) {
        // An app with documents in the routine is placed by the window of its first one.
        const auto first = std::ranges::find_if(plans, [&](const DocumentPlan& plan) { return text::equal(plan.shownBy, appID); });
        if (first == plans.end()) {
            targets.push_back({appID, std::nullopt, placement, std::nullopt});
            continue;
        }
        // If this first document was not opened by this run, windowsBefore gives nothing for it.
        targets.push_back({appID, first->path, placement, windowsBefore(*first)});
        placedDocuments.push_back(first->path);
    }
    for (const DocumentPlan& plan : plans) {
        const auto opened = windowsBefore(plan);
        if (opened && std::ranges::find(placedDocuments, plan.path) == placedDocuments.end()) {
            // No placement: the target exists so the new window is found and filed in the ledger
            // for undo to close.
            targets.push_back({plan.shownBy, plan.path, std::nullopt, opened});
        }
    }
    // Set whenever the routine has a layout, even if no target ends up moving a window.
    run.placementStarted = !layout.empty();
    if (targets.empty()) {
        return;
    }
    // Both callbacks go through guard_, so a report after the runner is destroyed is dropped; they
    // file moves and found windows under this run's id.
    arrangements_[run.id] = Arrangement::start(
        std::move(targets), roles_.workspace, roles_.accessibility, roles_.displays, main_,
        guard_.wrap([this, id = run.id](WindowElement window, Rect former) { ledger_.moved(window, former, id); }),
        guard_.wrap([this, id = run.id](WindowElement window) { ledger_.opened(window, id); }));
}

Workspace::OpenCompletion SetupRunner::completion(std::optional<std::string> appFile, bool record,
                                                  const std::string& runID) {
    // Called on any thread; the ledger is reached only on the main executor, and only while this
    // runner lives.
    auto deliver = guard_.wrap([this, runID](const AppInstance& app) { ledger_.launched(app, runID); });
    return [appFile = std::move(appFile), record, deliver, &main = main_](const OpenOutcome& outcome) {
        if (outcome.error) {
            if (appFile) {
                log().error("Couldn't open %s: %@", *appFile, *outcome.error);
            } else {
                log().error("Couldn't open an Item: %@", *outcome.error);
            }
            return;
        }
        // Only opens that started an app are filed, and only when record asks; an open handed to
        // an app already running reports started false, so nothing is filed and undo will not quit
        // it. The post is needed because the ledger is main-executor-only.
        if (record && outcome.started && outcome.app) {
            main.post([deliver, app = *outcome.app]() mutable { deliver(app); });
        }
    };
}

void SetupRunner::stopArranging(const std::string& runID) {
    const auto found = arrangements_.find(runID);
    if (found != arrangements_.end()) {
        found->second->stop();
        arrangements_.erase(found);
    }
}

void SetupRunner::unmute(const Run& run) {
    // An empty wasMuted compares unequal to false, so a run that muted nothing never unmutes a
    // device.
    if (run.wasMuted == false) {
        Sound::unmute(roles_.audio, run.mutedDevice);
    }
}

void SetupRunner::tidyUp(const Run& run) {
    stopArranging(run.id);
    Workspace& workspace = roles_.workspace;
    std::vector<std::string> appIDs;
    // Only app items the run itself listed; apps that were running before are not in opened.
    for (const Item& item : run.opened) {
        if (const auto* app = std::get_if<Item::App>(&item.value())) {
            appIDs.push_back(app->bundleID);
        }
    }
    const auto tryTo = [](auto operation) {
        try {
            operation();
        } catch (const OperationError&) {
            // the app has gone meanwhile
        }
    };
    for (const AppInstance& app : run.launched) {
        if (workspace.isRunning(app)) {
            tryTo([&] { workspace.hide(app); });
        }
    }
    // Also hides every other running instance of those app ids, not only the ones the launches
    // reported, but never this process.
    for (const RunningApp& app : workspace.runningApps()) {
        if (app.bundleID && std::ranges::find(appIDs, *app.bundleID) != appIDs.end() && app.pid != workspace.ownPid()) {
            tryTo([&] { workspace.hide(app.pid); });
        }
    }
    for (const AppInstance& app : run.hid) {
        if (workspace.isRunning(app)) {
            tryTo([&] { workspace.unhide(app); });
        }
    }
    unmute(run);
    writer_.record(Signal::quevTidy, UndoPayload{run.id}, main_.clock().now());
}

void SetupRunner::undo(const Run& run) {
    // No window moves, and none is recorded, once the undo has begun.
    stopArranging(run.id);
    Workspace& workspace = roles_.workspace;
    const std::vector<RunLedger::Move> moves = ledger_.moves(run.id);
    // The windows of apps the run started go with their apps.
    std::vector<WindowElement> windows = ledger_.windows(run.id);
    std::erase_if(windows, [&](const WindowElement& window) {
        return std::ranges::any_of(run.launched, [&](const AppInstance& app) { return app.pid == window.pid; });
    });
    log().notice("Undo: quitting %ld apps, closing %ld windows, showing %ld, moving back %ld", run.launched.size(),
                 windows.size(), run.hid.size(), moves.size());
    for (const AppInstance& app : run.launched) {
        if (workspace.isRunning(app)) {
            try {
                workspace.requestQuit(app);
            } catch (const OperationError&) {
                // gone meanwhile
            }
        }
    }
    std::vector<WindowElement> closed;
    for (const WindowElement& window : windows) {
        // Windows that closed are remembered so their frames are not restored afterwards.
        if (roles_.accessibility.closeWindow(window)) {
            closed.push_back(window);
        }
    }
    for (const AppInstance& app : run.hid) {
        if (workspace.isRunning(app)) {
            try {
                workspace.unhide(app);
            } catch (const OperationError&) {
            }
        }
    }
    // Runs after the closes and unhides, and skips closed windows, since a closed window has no
    // frame to restore.
    for (const RunLedger::Move& move : moves) {
        if (std::ranges::find(closed, move.window) == closed.end()) {
            Arrangement::restore(roles_.accessibility, move.window, move.frame);
        }
    }
    unmute(run);
    writer_.record(Signal::quevUndo, UndoPayload{run.id}, main_.clock().now());
}

} // namespace ostrel
