/*
 * Serves the workspace role over the shared machine core. Queries read the core's state under its
 * lock, and a query whose call name is set failing answers empty, false or nullopt instead of
 * throwing. Immediate actions check their failure name first and then change state through the
 * core under that same lock. The opens that take a completion check what they can right away and
 * read the app's open delay. They then release the lock and hand a task to core_->later. That task
 * takes the lock again to start the app, records what opened, and calls the completion only after
 * unlocking.
 */
#include "platform/sim/SimWorkspace.hpp"

#include "platform/OperationError.hpp"
#include "platform/sim/SimulatedMachineCore.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

namespace ostrel {

SimWorkspace::SimWorkspace(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimWorkspace::availability() const {
    return core_->availability("workspace");
}

std::vector<RunningApp> SimWorkspace::runningApps() const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("runningApps")) {
        // A failing call reads as an empty list of apps.
        return {};
    }
    std::vector<RunningApp> apps;
    for (const MachineState::App& app : core_->state.apps) {
        apps.push_back(Core::runningApp(app));
    }
    return apps;
}

std::optional<RunningApp> SimWorkspace::frontmost() const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("frontmost") || !core_->state.frontPid) {
        return std::nullopt;
    }
    // The front pid may name an app no longer in the list; that also reads as no frontmost app.
    const MachineState::App* app = core_->state.findApp(*core_->state.frontPid);
    return app == nullptr ? std::nullopt : std::optional(Core::runningApp(*app));
}

int SimWorkspace::ownPid() const {
    std::lock_guard guard(core_->lock);
    // There is no failure check here, unlike the other queries.
    return core_->state.ownPid;
}

Subscription SimWorkspace::subscribe(Executor& executor, Callback callback) {
    return core_->workspaceEvents.add(executor, std::move(callback));
}

void SimWorkspace::launch(const std::string& appID) {
    std::lock_guard guard(core_->lock);
    // Each immediate action checks its own failure name before any state changes.
    core_->failOperation("launch");
    core_->launch(appID, false);
}

void SimWorkspace::launchHidden(const std::string& appID) {
    std::lock_guard guard(core_->lock);
    core_->failOperation("launchHidden");
    core_->launch(appID, true);
}

void SimWorkspace::activate(int pid) {
    std::lock_guard guard(core_->lock);
    core_->failOperation("activate");
    core_->activate(pid);
}

void SimWorkspace::hide(int pid) {
    std::lock_guard guard(core_->lock);
    core_->failOperation("hide");
    core_->hide(pid);
}

void SimWorkspace::unhide(int pid) {
    std::lock_guard guard(core_->lock);
    core_->failOperation("unhide");
    core_->unhide(pid);
}

void SimWorkspace::quit(int pid) {
    std::lock_guard guard(core_->lock);
    core_->failOperation("quit");
    core_->quit(pid);
}

void SimWorkspace::openURL(const std::string& url, const std::optional<std::string>& appID) {
    std::lock_guard guard(core_->lock);
    core_->failOperation("openURL");
    // An explicit app takes the URL as given. Otherwise the text before the first colon picks a
    // default handler, matched exactly as written with no lowercasing. Example: "mailto:a@b" looks
    // up "mailto". A URL with no colon finds no handler and throws.
    std::string opener;
    if (appID) {
        opener = *appID;
    } else {
        const auto colon = url.find(':');
        const auto handler = colon == std::string::npos
                                 ? core_->state.defaultHandlers.end()
                                 : core_->state.defaultHandlers.find(url.substr(0, colon));
        if (handler == core_->state.defaultHandlers.end()) {
            throw OperationError("no app opens " + url);
        }
        opener = handler->second;
    }
    // The opener is launched first and then the (url, opener) pair is appended to
    // state.openedURLs.
    core_->launch(opener, false);
    core_->state.openedURLs.push_back({url, opener});
}

std::optional<std::string> SimWorkspace::applicationPath(const std::string& appID) const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("applicationPath")) {
        return std::nullopt;
    }
    const MachineState::InstalledApp* installed = core_->state.findInstalled(appID);
    if (installed == nullptr) {
        return std::nullopt;
    }
    // An installed app with no path of its own gets a made-up one. Example: "org.x" gives
    // "/usr/share/applications/org.x.desktop".
    return installed->path.value_or("/usr/share/applications/" + appID + ".desktop");
}

void SimWorkspace::launchApp(const std::string& appID, bool activate, OpenCompletion completion) {
    // A unique_lock is used so the lock can be dropped before the task is scheduled.
    std::unique_lock guard(core_->lock);
    core_->failOperation("launchApp");
    const double delay = core_->openDelay(appID);
    // The lock is released before scheduling, and the task takes it again when it runs.
    guard.unlock();
    // The task runs after this call returns, so it captures the id, the flag and the completion by
    // value. later() hands it the core as its argument.
    core_->later(delay, core_, [appID, activate, completion = std::move(completion)](Core& core) {
        OpenOutcome outcome;
        {
            std::lock_guard inner(core.lock);
            // The flag picks whether the app starts in front or behind. The outcome is computed
            // while locked, and the lock is released before the completion runs, so a completion
            // that calls back into the workspace does not find the lock held.
            outcome = core.start(appID, activate ? Core::Start::front : Core::Start::behind);
        }
        // An empty completion is allowed; the app is still started.
        if (completion) {
            completion(outcome);
        }
    });
}

std::optional<std::string> SimWorkspace::documentHandler(const std::string& path) const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("documentHandler")) {
        return std::nullopt;
    }
    // As a query, this reads a failure as no handler, whereas openDocument throws when no handler
    // is found.
    return core_->documentHandler(path);
}

void SimWorkspace::openDocument(const std::string& path, bool activate, OpenCompletion completion) {
    std::unique_lock guard(core_->lock);
    core_->failOperation("openDocument");
    // The handler is resolved now and its id is captured. If the default handler changes during
    // the delay, this open still goes to the app chosen here.
    const std::optional<std::string> handler = core_->documentHandler(path);
    if (!handler) {
        throw OperationError("no app opens " + path);
    }
    const double delay = core_->openDelay(*handler);
    guard.unlock();
    core_->later(delay, core_,
                 [path, appID = *handler, activate, completion = std::move(completion)](Core& core) {
                     OpenOutcome outcome;
                     {
                         std::lock_guard inner(core.lock);
                         outcome = core.start(appID, activate ? Core::Start::front : Core::Start::behind);
                         // A window on the document is opened, and the open recorded, only when
                         // the start produced an app. A failed start still reaches the completion
                         // with its outcome.
                         if (outcome.app) {
                             core.openDocumentWindow(core.runningInstance(*outcome.app), path);
                             core.state.openedURLs.push_back({path, appID});
                         }
                     }
                     if (completion) {
                         completion(outcome);
                     }
                 });
}

bool SimWorkspace::hasDocument(const std::string& path) const {
    std::lock_guard guard(core_->lock);
    // A failing call reads as no document.
    return !core_->fails("hasDocument") && core_->documentExists(path);
}

bool SimWorkspace::opensDocuments(const std::string& appID) const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("opensDocuments")) {
        return false;
    }
    const MachineState::InstalledApp* installed = core_->state.findInstalled(appID);
    return installed != nullptr && installed->opensDocuments;
}

std::optional<int> SimWorkspace::typeDistance(const std::string& appID, const std::string& path) const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("typeDistance")) {
        return std::nullopt;
    }
    const MachineState::InstalledApp* installed = core_->state.findInstalled(appID);
    // The distance is 0 only when all four hold: the app is installed, the path yields a type, the
    // document exists and the app lists that type. Every other case gives nullopt, never a
    // positive distance.
    const std::optional<std::string> type = Core::documentType(path);
    const bool lists = installed != nullptr && type && core_->documentExists(path) &&
                       std::ranges::find(installed->documentTypes, *type) != installed->documentTypes.end();
    return lists ? std::optional(0) : std::nullopt;
}

void SimWorkspace::openDocumentWith(const std::string& path, const std::string& appID, bool activate,
                                    OpenCompletion completion) {
    std::unique_lock guard(core_->lock);
    core_->failOperation("openDocumentWith");
    // Both refusals happen before anything is scheduled. An app that is not installed or opens no
    // documents, or a path with no document, throws right away and never reaches the completion.
    const MachineState::InstalledApp* installed = core_->state.findInstalled(appID);
    if (installed == nullptr || !installed->opensDocuments) {
        throw OperationError("the app \"" + appID + "\" opens no documents");
    }
    if (!core_->documentExists(path)) {
        throw OperationError("there is no document at " + path);
    }
    const double delay = core_->openDelay(appID);
    guard.unlock();
    core_->later(delay, core_, [path, appID, activate, completion = std::move(completion)](Core& core) {
        OpenOutcome outcome;
        {
            std::lock_guard inner(core.lock);
            outcome =
                core.startWithDocument(appID, activate ? Core::Start::front : Core::Start::behind, path);
        }
        if (completion) {
            completion(outcome);
        }
    });
}

void SimWorkspace::openPage(const std::string& url, OpenCompletion completion) {
    std::unique_lock guard(core_->lock);
    core_->failOperation("openPage");
    const auto colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    std::ranges::transform(scheme, scheme.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto handler = core_->state.defaultHandlers.find(scheme);
    if (scheme.empty() || handler == core_->state.defaultHandlers.end()) {
        throw OperationError("no app opens " + url);
    }
    const std::string appID = handler->second;
    const double delay = core_->openDelay(appID);
    guard.unlock();
    core_->later(delay, core_, [url, appID, completion = std::move(completion)](Core& core) {
        OpenOutcome outcome;
        {
            std::lock_guard inner(core.lock);
            // A page always starts its handler behind; this open takes no activate flag.
            outcome = core.start(appID, Core::Start::behind);
            if (outcome.app) {
                // The page is recorded as opened only when the start produced an app.
                core.state.openedURLs.push_back({url, appID});
            }
        }
        if (completion) {
            completion(outcome);
        }
    });
}

std::optional<AppInstance> SimWorkspace::instance(int pid) const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("instance")) {
        return std::nullopt;
    }
    const MachineState::App* app = core_->state.findApp(pid);
    // An unknown pid, or a failing call, gives nullopt.
    return app == nullptr ? std::nullopt : std::optional(Core::instanceOf(*app));
}

bool SimWorkspace::isRunning(const AppInstance& app) const {
    std::lock_guard guard(core_->lock);
    // There is no failure check here; the answer depends only on whether the core still finds this
    // instance.
    return core_->findInstance(app) != nullptr;
}

void SimWorkspace::hide(const AppInstance& app) {
    std::lock_guard guard(core_->lock);
    core_->failOperation("hide");
    // The instance is first resolved to its live app entry, and the hide then goes by that entry's
    // pid.
    core_->hide(core_->runningInstance(app).pid);
}

void SimWorkspace::unhide(const AppInstance& app) {
    std::lock_guard guard(core_->lock);
    core_->failOperation("unhide");
    core_->unhide(core_->runningInstance(app).pid);
}

void SimWorkspace::requestQuit(const AppInstance& app) {
    std::lock_guard guard(core_->lock);
    core_->failOperation("requestQuit");
    const MachineState::App& target = core_->runningInstance(app);
    // Only this path reads refusesQuit; quit(pid) above hands the pid to core_->quit without
    // consulting it.
    if (target.refusesQuit) {
        return; // the app said no; a polite quit takes that answer
    }
    core_->quit(target.pid);
}

std::optional<std::string> SimWorkspace::defaultHandler(const std::string& scheme) const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("defaultHandler")) {
        return std::nullopt;
    }
    // The scheme is looked up exactly as given, with none of the lowercasing that openPage
    // applies.
    const auto found = core_->state.defaultHandlers.find(scheme);
    return found == core_->state.defaultHandlers.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> SimWorkspace::appName(const std::string& appID) const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("appName")) {
        return std::nullopt;
    }
    // An installed entry wins over a running one. An app that is running but not installed still
    // gives its running name, which may itself be absent.
    if (const MachineState::InstalledApp* installed = core_->state.findInstalled(appID)) {
        return installed->name;
    }
    const MachineState::App* running = core_->state.findAppByID(appID);
    return running == nullptr ? std::nullopt : running->name;
}

} // namespace ostrel
