/*
 * Keeps a table of the processes that show windows, keyed by pid and rebuilt from each picture the
 * compositor link reports, and turns the differences between tables into launched, terminated,
 * hidden, unhidden and activated events. Each change runs on the bus thread: settle() works under
 * lock_ and collects events, helper requests and completions in an Outbox, and deliver() sends
 * them only after the lock is released. Within settle(), shownApps() builds the next table,
 * updateApp() compares each app with its earlier state, vanished pids terminate, settleFront()
 * follows focus and answerWaiting() answers pending starts. Operations look up an app's serial
 * under the lock, then read a fresh picture and ask the helper outside it. Starting and opening go
 * to the starter, wrapped so their completions report which running instance answered.
 */
#include "platform/linux/wayland/CompositorWorkspace.hpp"

#include "platform/Logs.hpp"
#include "platform/linux/ProcessStart.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace ostrel {

// Delegates with this process's own pid and the default Limits, so a start waits 30 seconds for
// its first window.
CompositorWorkspace::CompositorWorkspace(CompositorLink& link, Workspace& starter, Entries entries,
                                         AppInfo::Environment environment)
    : CompositorWorkspace(link, starter, std::move(entries), std::move(environment), static_cast<int>(::getpid()),
                          Limits{}) {}

CompositorWorkspace::CompositorWorkspace(CompositorLink& link, Workspace& starter, Entries entries,
                                         AppInfo::Environment environment, int ownPid, Limits limits)
    : link_(link), starter_(starter), entries_(std::move(entries)), environment_(std::move(environment)),
      ownPid_(ownPid), limits_(limits) {
    {
        // The apps already shown count as running from the start, without a launch event each.
        Outbox ignored;
        std::lock_guard guard(lock_);
        // The events this first pass collects are dropped with the outbox, but front_ is still
        // set. waiting_ is empty at this point, so no start can be answered.
        settle(link_.picture(), ignored);
        for (auto& [key, app] : apps_) {
            app.launched = true; // even one that turns regular later: it ran before
        }
    }
    // The listener is added only after the first table is built under the lock, so a change can
    // never reach a half-built table.
    listener_ = link_.addListener([this](const CompositorChange& change) { changed(change); });
}

// Removing the listener in the destructor body stops callbacks into this before any member is
// destroyed.
CompositorWorkspace::~CompositorWorkspace() { link_.removeListener(listener_); }

IdentifiedApp CompositorWorkspace::identify(const AppIdentity& identity, const std::string& appID, int pid) {
    return named(identity, appID, pid).first;
}

std::pair<IdentifiedApp, ProcessIdentity::Role> CompositorWorkspace::named(const AppIdentity& identity,
                                                                            const std::string& appID, int pid) {
    // The helper's app id fills each identifying field of the owner, and the executable stays
    // empty until /proc says otherwise.
    WindowOwner owner{appID, appID, std::nullopt, {appID}};
    std::error_code error;
    // The error_code overload never throws: if the process has ended or its link can't be read,
    // the owner is named by its app id alone.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error) {
        owner.executable = exe;
    }
    IdentifiedApp identified = identity.identify(owner);
    if (!identified.id) {
        // No entry has it: still one app, known by the id the compositor gave it.
        identified.id = appID;
        identified.name = appID;
        return {identified, ProcessIdentity::Role::standsIn};
    }
    // An entry had the id or the program, so this naming settles the process.
    return {identified, ProcessIdentity::Role::decides};
}

// ---- The table, kept on the bus thread ----

void CompositorWorkspace::changed(const CompositorChange& change) {
    // Every change is read from the picture it left; one from the helper's state (it came, or came
    // back) shows apps that ran before it did.
    const CompositorPicture picture = link_.picture();
    Outbox out;
    {
        std::lock_guard guard(lock_);
        // The picture is read before the lock is taken, and deliver() runs after it is released.
        // The queued actions call hideApp() and the like, which take lock_ again, so holding this
        // non-recursive mutex there would deadlock.
        settle(picture, out, change.fromState);
    }
    deliver(out);
}

void CompositorWorkspace::settle(const CompositorPicture& picture, Outbox& out, bool alreadyRunning) {
    // Only pids already in apps_ get an entry here, so updateApp() gets null for a process that is
    // new to the table.
    std::map<Key, IdentifiedApp> before; // the identity each known process was announced with
    std::map<Key, App> next = shownApps(picture, alreadyRunning, before);
    std::vector<Key> launchedNow;
    for (auto& [pid, app] : next) {
        const auto known = before.find(pid);
        // A process with no earlier identity passes null; one that was known passes the identity
        // it was last described with, so a change of identity can be noticed.
        if (updateApp(app, picture, known == before.end() ? nullptr : &known->second, out)) {
            launchedNow.push_back(pid);
        }
    }
    // Any pid in the old table that shows no window now terminates, described with its last known
    // identity.
    for (const auto& [key, app] : apps_) {
        if (!next.contains(key)) {
            out.events.push_back({WorkspaceEvent::Kind::terminated, describe(app)});
        }
    }
    // The table is replaced before settleFront(), so the activated event describes the app as it
    // is now.
    apps_ = std::move(next);
    settleFront(picture, launchedNow, out);
    // This comes last, so a start whose app appeared in this same pass is answered in it.
    answerWaiting(out);
}

std::map<CompositorWorkspace::Key, CompositorWorkspace::App>
CompositorWorkspace::shownApps(const CompositorPicture& picture, bool alreadyRunning,
                               std::map<Key, IdentifiedApp>& before) {
    std::map<Key, App> next;
    for (const CompositorApp& shown : picture.apps) {
        // An announced app counts only if a window has both its pid and its app id.
        const bool shows = std::ranges::any_of(picture.windows, [&](const CompositorWindow& window) {
            return window.pid == shown.pid && window.appID == shown.appID;
        });
        if (!shows) {
            continue; // announced before its first window: not there yet
        }
        // Several helper apps with one pid merge into a single App, and each of their app ids goes
        // through takeHelperID().
        auto placed = next.find(shown.pid);
        if (placed == next.end()) {
            App app;
            if (const auto known = apps_.find(shown.pid); known != apps_.end()) {
                // The known entry is copied, so its serial, start time, launched flag and identity
                // carry over to the next table.
                app = known->second;
                before.emplace(shown.pid, app.identity);
            } else {
                // Serials only grow, so they give the order in which processes appeared.
                // runningApps() sorts by them, and the by-id lookups pick the lowest.
                app.serial = nextSerial_++;
                app.pid = shown.pid;
                // The start time tells this process apart from a later one that reuses its pid
                // (see instance() and isRunning()).
                app.start = processStart(shown.pid);
                app.launched = alreadyRunning; // running, not launched: no launch event
            }
            placed = next.emplace(shown.pid, std::move(app)).first;
        }
        takeHelperID(placed->second, shown);
    }
    return next;
}

void CompositorWorkspace::takeHelperID(App& app, const CompositorApp& shown) {
    // insert().second is true only the first time an id appears for this process, so each id is
    // named at most once, and none are named once the process is decided.
    if (app.helperIDs.insert(shown.appID).second && !app.process.decided()) {
        std::shared_ptr<const DesktopEntries> entries = entries_();
        // AppIdentity is rebuilt only when entries_ returns a different pointer, so an unchanged
        // entry set reuses the cached one.
        if (!identity_ || entries != identityEntries_) {
            identityEntries_ = entries;
            identity_ = std::make_shared<const AppIdentity>(entries, environment_);
        }
        const auto [identified, role] = named(*identity_, shown.appID, shown.pid);
        // Only when add() reports a change does the app take the process's current identity.
        if (app.process.add(identified, role)) {
            app.identity = *app.process.app();
        }
    }
}

bool CompositorWorkspace::updateApp(App& app, const CompositorPicture& picture, const IdentifiedApp* announced,
                                    Outbox& out) {
    using Kind = WorkspaceEvent::Kind;
    // Every window of the pid counts, whatever app id it carries, in picture order.
    std::vector<const CompositorWindow*> windows;
    for (const CompositorWindow& window : picture.windows) {
        if (window.pid == app.pid) {
            windows.push_back(&window);
        }
    }
    // Hidden requires at least one window, and every one of them minimised.
    const bool hidden = !windows.empty() && std::ranges::all_of(windows, [](const auto* w) { return w->minimized; });
    if (announced == nullptr) {
        // A new app adopts its state silently, so one that first appears minimised sends no hidden
        // event.
        app.hidden = hidden;
    } else if (*announced != app.identity && app.launched) {
        // What stood in for the app ends; the app an entry names launches below.
        App former = app;
        former.identity = *announced;
        out.events.push_back({Kind::terminated, describe(former)});
        // Cleared so that the check below launches the newly named app, provided it is regular.
        app.launched = false;
        app.hidden = hidden;
    }
    // Regular from its first standard window on, and launched then: an app whose first
    // windows are dialogs (a start-up question) launches once its main window is there, and
    // still counts as regular when it quits from a leftover dialog.
    if (std::ranges::any_of(windows, [](const auto* w) { return !w->dialog && !w->transient; })) {
        // Never reset: an app that later shows only dialogs stays regular.
        app.regular = true;
    }
    bool launchedNow = false;
    // Launched at most once per App, unless an identity change above cleared the flag.
    if (app.regular && !app.launched) {
        app.launched = true;
        launchedNow = true;
        out.events.push_back({Kind::launched, describe(app)});
    }
    // Sent only on a change. After an identity change, app.hidden already matches, so the new app
    // gets no extra event.
    if (hidden != app.hidden) {
        app.hidden = hidden;
        out.events.push_back({hidden ? Kind::hidden : Kind::unhidden, describe(app)});
    }
    return launchedNow;
}

void CompositorWorkspace::settleFront(const CompositorPicture& picture, const std::vector<Key>& launchedNow,
                                      Outbox& out) {
    std::optional<Key> front;
    // No front pid when the active id names no window in the picture.
    if (const CompositorWindow* active = picture.window(picture.active)) {
        front = active->pid;
    }
    // An app in front before it launched is activated again once it has: its activation then counts.
    const bool frontLaunched = front && std::ranges::find(launchedNow, *front) != launchedNow.end();
    // For example, if focus stays on a pid that only showed dialogs and launches in this pass, the
    // front is unchanged but the app is activated again.
    if (front != front_ || frontLaunched) {
        front_ = front;
        // front_ moves even to a pid outside the table (a window whose app id the helper did not
        // announce), but no event names it.
        if (front && apps_.contains(*front)) {
            out.events.push_back({WorkspaceEvent::Kind::activated, describe(apps_.at(*front))});
        }
    }
}

void CompositorWorkspace::answerWaiting(Outbox& out) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // This matches the first app by serial whose identity id equals the id the start waited
        // for.
        const App* app = runningByID(it->second.appID);
        if (app == nullptr) {
            ++it;
            continue;
        }
        Waiting waiting = std::move(it->second);
        // erase() returns the next element, so the loop goes on without invalidating it.
        it = waiting_.erase(it);
        const std::uint64_t serial = app->serial;
        if (waiting.placement == Placement::hidden) {
            // This is queued rather than called here, because hideApp() takes lock_, which
            // settle()'s caller holds. It runs in deliver().
            out.actions.push_back([this, serial] { hideApp(serial); });
        } else if (waiting.placement == Placement::behind && waiting.formerFront != 0) {
            out.actions.push_back([this, window = waiting.formerFront] { restoreFront(window); });
        }
        if (waiting.completion) {
            // The start is reported as started, with the instance of the app that showed the
            // window.
            out.completions.emplace_back(std::move(waiting.completion), OpenOutcome{instanceOf(*app), true, std::nullopt});
        }
    }
}

void CompositorWorkspace::restoreFront(std::uint64_t window) {
    try {
        // Failures are only logged: this runs from deliver(), where nothing catches it.
        link_.act(QStringLiteral("Activate"), window);
    } catch (const CompositorError& error) {
        appsLog().info("Couldn't bring the former front window back: %s", std::string(error.what()));
    }
}

void CompositorWorkspace::deliver(Outbox& out) {
    // Events go first, then helper requests, then completions, so a completion runs after its app
    // was hidden or the former front window came back.
    for (const WorkspaceEvent& event : out.events) {
        subscribers_.emit(event);
    }
    // Each asks the helper and waits for its answer, which QtDBus's own thread takes in.
    for (auto& action : out.actions) {
        action();
    }
    for (auto& [completion, outcome] : out.completions) {
        completion(outcome);
    }
}

void CompositorWorkspace::expire(std::uint64_t id) {
    Outbox out;
    {
        std::lock_guard guard(lock_);
        // The start was already answered by answerWaiting(), so the timer does nothing.
        const auto found = waiting_.find(id);
        if (found == waiting_.end()) {
            return;
        }
        if (found->second.completion) {
            // The starter did start the app, but no window came within Limits::firstWindow. The
            // outcome has no instance and is reported as not started.
            out.completions.emplace_back(std::move(found->second.completion),
                                         OpenOutcome{std::nullopt, false, found->second.appID + " showed no window in time"});
        }
        waiting_.erase(found);
    }
    deliver(out);
}

// ---- Reads ----

RunningApp CompositorWorkspace::describe(const App& app) const {
    RunningApp running;
    running.pid = app.pid;
    running.bundleID = app.identity.id;
    // Name and path are set only when they are non-empty. bundleID is taken as it stands and may
    // be empty.
    if (!app.identity.name.empty()) {
        running.name = app.identity.name;
    }
    if (!app.identity.path.empty()) {
        running.path = app.identity.path;
    }
    running.regular = app.regular;
    running.hidden = app.hidden;
    return running;
}

// The app id is empty when no identity id was found.
AppInstance CompositorWorkspace::instanceOf(const App& app) { return {app.pid, app.identity.id.value_or(""), app.serial}; }

// apps_ is keyed by pid, so several processes can share one app id. The one seen first answers.
const CompositorWorkspace::App* CompositorWorkspace::runningByID(const std::string& appID) const {
    const App* first = nullptr;
    for (const auto& [key, app] : apps_) {
        if (app.identity.id == appID && (first == nullptr || app.serial < first->serial)) {
            first = &app;
        }
    }
    return first;
}

std::vector<RunningApp> CompositorWorkspace::runningApps() const {
    std::lock_guard guard(lock_);
    std::vector<const App*> ordered;
    for (const auto& [key, app] : apps_) {
        ordered.push_back(&app);
    }
    // Ordered by serial, that is, by when each process first showed a window, not by pid.
    std::ranges::sort(ordered, {}, &App::serial);
    std::vector<RunningApp> apps;
    for (const App* app : ordered) {
        apps.push_back(describe(*app));
    }
    return apps;
}

std::optional<RunningApp> CompositorWorkspace::frontmost() const {
    std::lock_guard guard(lock_);
    // front_ can name a pid that has no app in the table.
    if (!front_ || !apps_.contains(*front_)) {
        return std::nullopt;
    }
    return describe(apps_.at(*front_));
}

Subscription CompositorWorkspace::subscribe(Executor& executor, Callback callback) {
    return subscribers_.add(executor, std::move(callback));
}

std::optional<AppInstance> CompositorWorkspace::instance(int pid) const {
    std::optional<AppInstance> found;
    std::optional<std::uint64_t> start;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, app] : apps_) {
            if (app.pid == pid && (!found || app.serial < found->serial)) {
                found = instanceOf(app);
                start = app.start;
            }
        }
    }
    // A process that ended, or whose pid now runs another program, is not the app announced.
    if (found && processStart(pid) != start) {
        return std::nullopt;
    }
    return found;
}

bool CompositorWorkspace::isRunning(const AppInstance& instance) const {
    std::optional<std::uint64_t> start;
    {
        std::lock_guard guard(lock_);
        // The serial finds the app, and its pid and id must still match the instance.
        const auto found = std::ranges::find_if(apps_, [&](const auto& entry) { return entry.second.serial == instance.serial; });
        if (found == apps_.end() || found->second.pid != instance.pid ||
            found->second.identity.id.value_or("") != instance.appID) {
            return false;
        }
        start = found->second.start;
    }
    return processStart(instance.pid) == start;
}

std::optional<std::string> CompositorWorkspace::applicationPath(const std::string& appID) const {
    // Questions about desktop entries and handlers go to the starter unchanged; the helper adds
    // nothing to them.
    return starter_.applicationPath(appID);
}

std::optional<std::string> CompositorWorkspace::appName(const std::string& appID) const { return starter_.appName(appID); }

std::optional<std::string> CompositorWorkspace::defaultHandler(const std::string& scheme) const {
    return starter_.defaultHandler(scheme);
}

std::optional<std::string> CompositorWorkspace::documentHandler(const std::string& path) const {
    return starter_.documentHandler(path);
}

// ---- Operations ----

void CompositorWorkspace::requireAvailable() const {
    if (const Availability available = availability(); !available.available) {
        // Without the helper, the reason it gives is thrown before any app is looked up.
        throw OperationError(available.reason);
    }
}

const CompositorWorkspace::App& CompositorWorkspace::requireApp(int pid) const {
    const App* first = nullptr;
    for (const auto& [key, app] : apps_) {
        // apps_ is keyed by pid, so at most one app matches.
        if (app.pid == pid && (first == nullptr || app.serial < first->serial)) {
            first = &app;
        }
    }
    if (first == nullptr) {
        throw OperationError("no app runs as pid " + std::to_string(pid));
    }
    return *first;
}

std::uint64_t CompositorWorkspace::requireRunning(int pid) const {
    // Availability is checked first, so without the helper the caller gets its reason rather than
    // "no app runs".
    requireAvailable();
    std::lock_guard guard(lock_);
    return requireApp(pid).serial;
}

std::uint64_t CompositorWorkspace::requireInstance(const AppInstance& app) const {
    // isRunning() takes lock_ itself, so this is called without holding it.
    if (!isRunning(app)) {
        throw OperationError("app " + app.appID + " (pid " + std::to_string(app.pid) + ") is no longer running");
    }
    return app.serial;
}

std::vector<CompositorWindow> CompositorWorkspace::windowsOf(std::uint64_t serial) const {
    std::optional<Key> key;
    {
        // Only the serial-to-pid lookup happens under the lock. The picture is read afresh
        // afterwards, so the windows may differ from the table.
        std::lock_guard guard(lock_);
        for (const auto& [each, app] : apps_) {
            if (app.serial == serial) {
                key = each;
            }
        }
    }
    std::vector<CompositorWindow> windows;
    if (!key) {
        // When the serial is no longer in the table, the operations below get no windows and do
        // nothing.
        return windows;
    }
    for (const CompositorWindow& window : link_.picture().windows) {
        if (window.pid == *key) {
            windows.push_back(window);
        }
    }
    return windows;
}

void CompositorWorkspace::activateApp(std::uint64_t serial) {
    const std::vector<CompositorWindow> windows = windowsOf(serial);
    // The topmost normal window, else the topmost one.
    const auto normal = std::ranges::find_if(windows, [](const CompositorWindow& w) { return !w.dialog && !w.transient; });
    // When the app has no windows, nothing is asked and nothing is thrown.
    const CompositorWindow* target = normal != windows.end() ? &*normal : windows.empty() ? nullptr : &windows.front();
    if (target != nullptr && !link_.act(QStringLiteral("Activate"), target->id)) {
        throw OperationError("the compositor did not bring the app forward");
    }
}

void CompositorWorkspace::hideApp(std::uint64_t serial) {
    for (const CompositorWindow& window : windowsOf(serial)) {
        // Windows that are already minimised are skipped.
        if (!window.minimized) {
            try {
                link_.act(QStringLiteral("Minimize"), window.id);
            } catch (const CompositorError& error) {
                appsLog().info("Couldn't minimise a window: %s", std::string(error.what())); // it may have closed
            }
        }
    }
}

void CompositorWorkspace::unhideApp(std::uint64_t serial) {
    const std::vector<CompositorWindow> windows = windowsOf(serial);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) { // the bottom one first keeps their order
        if (it->minimized) {
            try {
                link_.act(QStringLiteral("Unminimize"), it->id);
            } catch (const CompositorError& error) {
                appsLog().info("Couldn't restore a window: %s", std::string(error.what()));
            }
        }
    }
}

std::size_t CompositorWorkspace::askToQuit(std::uint64_t serial) {
    std::size_t asked = 0;
    for (const CompositorWindow& window : windowsOf(serial)) {
        try {
            // Only windows the helper answers true for are counted. A thrown error is logged and
            // that window is skipped.
            asked += link_.act(QStringLiteral("Close"), window.id) ? 1 : 0;
        } catch (const CompositorError& error) {
            appsLog().info("Couldn't ask a window to close: %s", std::string(error.what()));
        }
    }
    return asked;
}

void CompositorWorkspace::activate(int pid) { activateApp(requireRunning(pid)); }

void CompositorWorkspace::hide(int pid) { hideApp(requireRunning(pid)); }

void CompositorWorkspace::unhide(int pid) { unhideApp(requireRunning(pid)); }

void CompositorWorkspace::hide(const AppInstance& app) {
    requireAvailable();
    hideApp(requireInstance(app));
}

void CompositorWorkspace::unhide(const AppInstance& app) {
    requireAvailable();
    unhideApp(requireInstance(app));
}

X11Workspace::QuitAsked CompositorWorkspace::quitApp(int pid) {
    const std::uint64_t serial = requireRunning(pid);
    // The windows are counted from a separate picture read. With >=, a window that appears in
    // between still gives all, for example 3 counted and 3 asked, while 1 of 3 gives some.
    const std::size_t windows = windowsOf(serial).size();
    const std::size_t asked = askToQuit(serial);
    if (asked == 0) {
        return X11Workspace::QuitAsked::none;
    }
    return asked >= windows ? X11Workspace::QuitAsked::all : X11Workspace::QuitAsked::some;
}

void CompositorWorkspace::quit(int pid) {
    // Both some and all count as success.
    if (quitApp(pid) == X11Workspace::QuitAsked::none) {
        throw OperationError("the app (pid " + std::to_string(pid) + ") takes no polite quit");
    }
}

void CompositorWorkspace::requestQuit(const AppInstance& app) {
    requireAvailable();
    if (askToQuit(requireInstance(app)) == 0) {
        throw OperationError("app " + app.appID + " takes no polite quit");
    }
}

CompositorWorkspace::OpenCompletion CompositorWorkspace::awaitFirstWindow(const std::string& appID, Placement placement,
                                                                        OpenCompletion completion) {
    if (!availability().available) {
        // The original completion is returned unwrapped, so the caller gets the starter's answer
        // as it is, with no instance.
        return completion; // nothing can be seen: the starter's answer is all there is
    }
    // The completion is held in a shared slot, so the wrapper stays copyable while the completion
    // runs at most once, taken out with exchange.
    auto shared = std::make_shared<OpenCompletion>(std::move(completion));
    return [this, appID, placement, shared](const OpenOutcome& started) {
        // A failed start answers at once and nothing waits.
        if (started.error) {
            if (*shared) {
                std::exchange(*shared, nullptr)(started);
            }
            return;
        }
        std::uint64_t id = 0;
        {
            std::lock_guard guard(lock_);
            Waiting waiting{appID, placement, 0, std::exchange(*shared, nullptr)};
            if (placement == Placement::behind) {
                // This is the window active when the starter answered, not when the start was
                // requested.
                waiting.formerFront = link_.picture().active;
            }
            id = nextWaiting_++;
            waiting_.emplace(id, std::move(waiting));
        }
        // The timer runs expire(), which does nothing if the window came first.
        link_.after(limits_.firstWindow, [this, id] { expire(id); });
        // Its window may have come before the waiting was noted.
        const CompositorPicture picture = link_.picture();
        Outbox out;
        {
            std::lock_guard guard(lock_);
            // Settling again under the lock answers the start at once if its window is already in
            // the table.
            settle(picture, out);
        }
        deliver(out);
    };
}

void CompositorWorkspace::launch(const std::string& appID) {
    std::optional<std::uint64_t> running;
    {
        std::lock_guard guard(lock_);
        if (const App* app = runningByID(appID)) {
            running = app->serial;
        }
    }
    // An app of that id is already running, so it is brought forward instead of started again.
    if (running) {
        activateApp(*running);
        return;
    }
    starter_.launch(appID);
}

void CompositorWorkspace::launchHidden(const std::string& appID) {
    {
        std::lock_guard guard(lock_);
        if (runningByID(appID) != nullptr) {
            // An app that already runs is left as it is, visible or not.
            return;
        }
    }
    // No completion is given, but the wait is still made so the new app is hidden once its first
    // window shows.
    starter_.launchApp(appID, false, awaitFirstWindow(appID, Placement::hidden, {}));
}

void CompositorWorkspace::launchApp(const std::string& appID, bool activate, OpenCompletion completion) {
    std::optional<AppInstance> running;
    {
        std::lock_guard guard(lock_);
        if (const App* app = runningByID(appID)) {
            running = instanceOf(*app);
        }
    }
    if (running) {
        if (activate) {
            activateApp(running->serial);
        }
        if (completion) {
            // A running app answers at once, reported as not started.
            completion({running, false, std::nullopt});
        }
        return;
    }
    starter_.launchApp(appID, activate,
                       awaitFirstWindow(appID, activate ? Placement::front : Placement::behind, std::move(completion)));
}

CompositorWorkspace::OpenCompletion CompositorWorkspace::withRunningHandler(const std::optional<std::string>& handler,
                                                                          OpenCompletion completion) {
    return [this, handler, completion = std::move(completion)](const OpenOutcome& opened) {
        // With no completion, nothing is looked up.
        if (!completion) {
            return;
        }
        OpenOutcome outcome = opened;
        // The instance is filled only on success, when the starter named none, from the running
        // handler with the earliest serial. If no handler runs, the outcome goes on unchanged.
        if (!outcome.error && !outcome.app && handler) {
            std::lock_guard guard(lock_);
            if (const App* app = runningByID(*handler)) {
                outcome.app = instanceOf(*app);
            }
        }
        completion(outcome);
    };
}

void CompositorWorkspace::openDocument(const std::string& path, bool activate, OpenCompletion completion) {
    // The handler is looked up before the open, from the document's type.
    starter_.openDocument(path, activate, withRunningHandler(documentHandler(path), std::move(completion)));
}

bool CompositorWorkspace::hasDocument(const std::string& path) const { return starter_.hasDocument(path); }

bool CompositorWorkspace::opensDocuments(const std::string& appID) const { return starter_.opensDocuments(appID); }

std::optional<int> CompositorWorkspace::typeDistance(const std::string& appID, const std::string& path) const {
    return starter_.typeDistance(appID, path);
}

void CompositorWorkspace::openDocumentWith(const std::string& path, const std::string& appID, bool activate,
                                           OpenCompletion completion) {
    bool running = false;
    {
        std::lock_guard guard(lock_);
        // Whether the app ran is decided before the starter is asked, so it also decides how the
        // completion is answered.
        running = runningByID(appID) != nullptr;
    }
    if (!running) {
        starter_.openDocumentWith(path, appID, activate,
                                  awaitFirstWindow(appID, activate ? Placement::front : Placement::behind,
                                                   std::move(completion)));
        return;
    }
    starter_.openDocumentWith(path, appID, activate,
                              withRunningHandler(appID, [completion = std::move(completion)](OpenOutcome outcome) {
                                  outcome.started = false; // the app ran before
                                  if (completion) {
                                      completion(outcome);
                                  }
                              }));
}

void CompositorWorkspace::openPage(const std::string& url, OpenCompletion completion) {
    // The handler is the default one for the URL's scheme.
    starter_.openPage(url, withRunningHandler(defaultHandler(X11Workspace::schemeOf(url)), std::move(completion)));
}

void CompositorWorkspace::openURL(const std::string& url, const std::optional<std::string>& appID) {
    // Forwarded with no completion, so no instance is looked up.
    starter_.openURL(url, appID);
}

} // namespace ostrel
