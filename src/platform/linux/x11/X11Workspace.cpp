/*
 * Tracks the X11 client windows the window manager lists, groups them into apps by process id and
 * process start time, names each app from its desktop entry, and reports launched, terminated,
 * activated, hidden and unhidden events to subscribers. Root property changes lead to refresh and
 * client property changes lead to rereadWindow; both do their X round trips outside lock_, then
 * update windows_, apps_, stacking_ and front_ under it, collecting events, completions and
 * follow-up actions in an Outbox that deliver runs once the lock is released. Operations such as
 * hide, activate and quit check the app on the caller's thread and act through connection_.run.
 * Launches and opens note a Waiting entry: settle answers it when a new app shows a matching
 * window, expire answers it at its deadline, and lose fails it when the display goes away. Without
 * an X connection, starts and opens still run but are answered without waiting for windows.
 */
#include "platform/linux/x11/X11Workspace.hpp"

#include "core/foundation/Url.hpp"
#include "platform/Logs.hpp"
#include "platform/linux/ProcessStart.hpp"
#include "platform/linux/x11/X11ClientWindow.hpp"
#include "platform/linux/xdg/DesktopExec.hpp"

#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace ostrel {

std::string X11Workspace::schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// Wraps the desktop index and the MIME associations in the four callables Sources holds: the
// current entry snapshot, the app id for a scheme, the app id for a file, and an app's type
// distance to a file. The lambdas capture index and associations by reference, so both must
// outlive the returned Sources; idOf reduces an associated app to its id, or nullopt when there is
// none.
X11Workspace::Sources X11Workspace::sourcesFrom(const DesktopAppIndex& index, const MimeAssociations& associations) {
    const auto idOf = [](const std::optional<AssociatedApp>& app) {
        return app ? std::optional<std::string>(app->id) : std::nullopt;
    };
    return {[&index] { return index.current(); },
            [&associations, idOf](const std::string& scheme) { return idOf(associations.forScheme(scheme)); },
            [&associations, idOf](const std::string& path) { return idOf(associations.forFile(path)); },
            [&associations](const std::string& appID, const std::string& path) {
                return associations.typeDistance(appID, path);
            }};
}

// Supplies this process's own pid and default Limits to the full constructor.
X11Workspace::X11Workspace(X11Connection& connection, Sources sources, const XdgOpener& opener,
                           AppInfo::Environment environment)
    : X11Workspace(connection, std::move(sources), opener, std::move(environment), static_cast<int>(::getpid()),
                   Limits{}) {}

X11Workspace::X11Workspace(X11Connection& connection, Sources sources, const XdgOpener& opener,
                           AppInfo::Environment environment, int ownPid, Limits limits)
    : connection_(connection), sources_(std::move(sources)), opener_(opener), environment_(std::move(environment)),
      ownPid_(ownPid), limits_(limits) {
    // The listener is registered before start is scheduled, so property changes selected by start
    // reach handle; lose is its callback for a lost connection, and start itself runs on the event
    // thread.
    listener_ = connection_.listen([this](const xcb_generic_event_t& event) { handle(event); }, [this] { lose(); });
    connection_.run([this] { start(); });
}

X11Workspace::~X11Workspace() {
    // Dropping the listener first stops handle and lose from being called, and stopping deadlines_
    // stops further expire calls, before the members they touch are destroyed.
    listener_.reset();
    deadlines_.stop();
    // Nothing more runs on the event thread for us: drop what a posted task may still hold.
    connection_.run([] {});
}

// ---- The picture, kept on the event thread ----

void X11Workspace::start() {
    // With no connection, or a broken one, no property changes are selected and no windows are
    // read, so apps_ stays empty.
    if (connection_.connection() == nullptr || connection_.broken()) {
        return;
    }
    // Selecting root property changes before the first refresh means a client list or active
    // window change made during that refresh still arrives as an event.
    connection_.selectInput(connection_.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    refresh();
}

void X11Workspace::handle(const xcb_generic_event_t& event) {
    // The mask clears the bit X sets on events sent with SendEvent, so those property
    // notifications are handled too; every other event type is ignored.
    if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
        return;
    }
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    xcb_ewmh_connection_t& ewmh = connection_.ewmh();
    // On the root only the client list, the stacking list and the active window matter, and each
    // change rereads the whole picture; on a client window, a change to a property readWindow
    // turns into state or identity rereads that window alone.
    if (notify.window == connection_.root()) {
        if (notify.atom == ewmh._NET_CLIENT_LIST || notify.atom == ewmh._NET_CLIENT_LIST_STACKING ||
            notify.atom == ewmh._NET_ACTIVE_WINDOW) {
            refresh();
        }
        return;
    }
    if (notify.atom == connection_.atom("WM_STATE") || notify.atom == ewmh._NET_WM_STATE ||
        notify.atom == ewmh._NET_WM_WINDOW_TYPE || notify.atom == XCB_ATOM_WM_CLASS) {
        rereadWindow(notify.window);
    }
}

X11Workspace::Window X11Workspace::readWindow(xcb_window_t window, std::optional<int>& pid,
                                              std::optional<std::uint64_t>& start) const {
    Window read;
    // Only the Properties base of Window is assigned, so identity and app keep their defaults and
    // callers fill them.
    static_cast<X11ClientWindow::Properties&>(read) = X11ClientWindow(connection_, window).read();
    pid = connection_.windowPid(window);
    // The start time is paired with the pid so a pid reused by a later process is not taken for
    // the same app; no pid means no start.
    start = pid ? processStart(*pid) : std::nullopt;
    return read;
}

// Builds one AppIdentity per entries snapshot and reuses it: the cache is rebuilt only when
// sources_.entries() returns a different pointer. It takes lock_ itself, and readNewWindows and
// rereadWindow call it only outside their locked blocks. When /proc/<pid>/exe can't be read,
// executable stays empty and class, instance and stated IDs decide alone.
IdentifiedApp X11Workspace::identify(int pid, const Window& window) const {
    std::shared_ptr<const AppIdentity> identity;
    {
        std::lock_guard guard(lock_);
        std::shared_ptr<const DesktopEntries> entries = sources_.entries();
        if (!identity_ || entries != identityEntries_) {
            identityEntries_ = entries;
            identity_ = std::make_shared<const AppIdentity>(entries, environment_);
        }
        identity = identity_;
    }
    WindowOwner owner{window.wmClass, window.wmInstance, std::nullopt, window.statedIDs};
    std::error_code error;
    const std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error) {
        owner.executable = exe;
    }
    return identity->identify(owner);
}

void X11Workspace::refresh() {
    const std::vector<xcb_window_t> list = connection_.clientList();
    const std::optional<xcb_window_t> active = connection_.activeWindow();
    std::vector<NewWindow> added = readNewWindows(list);
    Outbox out;
    {
        std::lock_guard guard(lock_);
        // lose may have cleared everything while the reads above ran; then nothing is applied or
        // delivered.
        if (lost_) {
            return;
        }
        for (NewWindow& item : added) {
            adopt(item, out);
        }
        dropGoneWindows(list);
        stacking_ = list;
        // The hidden ones, then the ended ones, then the front: as a user sees it happen.
        settle(out);
        endAppsWithoutWindows(out);
        followFront(active, out);
    }
    // deliver runs outside lock_ because actions such as hideApp and activateApp take the lock
    // again.
    deliver(out);
}

// Read before taking the lock: each read is a round trip.
std::vector<X11Workspace::NewWindow> X11Workspace::readNewWindows(const std::vector<xcb_window_t>& list) {
    std::vector<xcb_window_t> unknown;
    {
        std::lock_guard guard(lock_);
        // Only windows not yet in windows_ are read; their ids are copied so the reads below run
        // without the lock.
        for (const xcb_window_t window : list) {
            if (!windows_.contains(window)) {
                unknown.push_back(window);
            }
        }
    }
    std::vector<NewWindow> added;
    for (const xcb_window_t window : unknown) {
        // Property changes first, so a change after the read is never missed.
        connection_.selectInput(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
        NewWindow item{window, {}, {}, {}};
        item.window = readWindow(window, item.pid, item.start);
        // Identity is worked out only for windows whose process and start time are known; others
        // are adopted without an app.
        if (item.pid && item.start) {
            item.window.identity = identify(*item.pid, item.window);
        }
        added.push_back(std::move(item));
    }
    return added;
}

// Attaches a new window to the app of its process, matched by pid and start time, creating the app
// under the next serial when none matches.
void X11Workspace::adopt(NewWindow& item, Outbox& out) {
    // A window without pid or start still goes into windows_, so later refreshes do not read it
    // again, but it keeps its default app value and joins no app.
    if (!item.pid || !item.start) {
        windows_[item.id] = item.window;
        return;
    }
    auto owner = std::ranges::find_if(apps_, [&](const auto& entry) {
        return entry.second.pid == *item.pid && entry.second.start == *item.start;
    });
    if (owner == apps_.end()) {
        App app;
        app.serial = nextSerial_++;
        app.pid = *item.pid;
        app.start = *item.start;
        // A new app takes hidden and regular from its first window until settle and name recompute
        // them.
        app.hidden = item.window.iconified;
        app.regular = item.window.normal && !item.window.skipTaskbar;
        owner = apps_.emplace(app.serial, std::move(app)).first;
    }
    owner->second.windows.push_back(item.id);
    item.window.app = owner->first;
    windows_[item.id] = item.window;
    // name may make the app shown and queue its launched event; an app that stays unshown is not
    // announced.
    name(owner->second, item.window, out);
}

// Removes every tracked window missing from the current list, also from its app's window list;
// apps left without windows are ended afterwards by endAppsWithoutWindows.
void X11Workspace::dropGoneWindows(const std::vector<xcb_window_t>& list) {
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (std::ranges::find(list, it->first) != list.end()) {
            ++it;
            continue;
        }
        if (const auto app = apps_.find(it->second.app); app != apps_.end()) {
            std::erase(app->second.windows, it->first);
        }
        it = windows_.erase(it);
    }
}

// Erases apps whose last window went away. Only shown apps were announced, so only they get a
// terminated event, described with the regular value settle kept while they still had windows.
void X11Workspace::endAppsWithoutWindows(Outbox& out) {
    for (auto it = apps_.begin(); it != apps_.end();) {
        if (!it->second.windows.empty()) {
            ++it;
            continue;
        }
        // front_ must not name an erased serial, since followFront compares against it and
        // frontmost looks it up.
        if (front_ == it->first) {
            front_.reset();
        }
        if (it->second.shown) {
            out.events.push_back({WorkspaceEvent::Kind::terminated, describe(it->second)});
        }
        it = apps_.erase(it);
    }
}

void X11Workspace::followFront(std::optional<xcb_window_t> active, Outbox& out) {
    std::optional<std::uint64_t> front;
    if (active) {
        // The front app is the owner of the active window; an untracked active window, or one with
        // app 0, leaves no front app.
        if (const auto found = windows_.find(*active); found != windows_.end() && found->second.app != 0) {
            front = found->second.app;
        }
    }
    // An event goes out only when the front app changes, so refreshes with the same active window
    // stay quiet.
    if (front != front_) {
        front_ = front;
        // A process behind a splash is front without an app to tell of: name() tells it once
        // the process is one.
        if (front && apps_.at(*front).shown) {
            out.events.push_back({WorkspaceEvent::Kind::activated, describe(apps_.at(*front))});
        }
    }
}

// Rereads one tracked window after a property change. The old state is copied under lock_, the X
// reads and any re-identification run without it, and the window is looked up again afterwards
// because a refresh may have dropped it meanwhile.
void X11Workspace::rereadWindow(xcb_window_t window) {
    Window before;
    {
        std::lock_guard guard(lock_);
        const auto found = windows_.find(window);
        if (found == windows_.end()) {
            return;
        }
        before = found->second;
    }
    std::optional<int> pid;
    std::optional<std::uint64_t> start;
    Window read = readWindow(window, pid, start);
    // A window may change its class or stop being a splash once shown: what it names then counts.
    if (read.wmClass == before.wmClass && read.wmInstance == before.wmInstance && read.statedIDs == before.statedIDs) {
        // Unchanged class, instance and stated IDs keep the earlier identity without another
        // identify call; a changed window with no pid or start is left without identity.
        read.identity = before.identity;
    } else if (pid && start) {
        read.identity = identify(*pid, read);
    }
    Outbox out;
    {
        std::lock_guard guard(lock_);
        const auto found = windows_.find(window);
        if (found == windows_.end() || lost_) {
            return;
        }
        // readWindow does not fill app, so the owning app is carried over from the stored window.
        read.app = found->second.app;
        found->second = read;
        if (const auto app = apps_.find(read.app); app != apps_.end()) {
            // name may rename the app if this window now names a different one; settle then
            // updates hidden, regular and the waiting launches.
            name(app->second, read, out);
        }
        settle(out);
    }
    deliver(out);
}

void X11Workspace::name(App& app, const Window& window, Outbox& out) {
    // process.add decides from the identity and its role (splash or not) whether what the app is
    // called changes; when it does not, nothing is announced.
    if (!app.process.add(window.identity, ProcessIdentity::roleOf(window.identity, window.splash))) {
        return;
    }
    if (app.shown) {
        // What stood in for the app ends; the app its window named starts.
        out.events.push_back({WorkspaceEvent::Kind::terminated, describe(app)});
    } else {
        // On first showing, the app is hidden only if every one of its windows is iconified.
        app.hidden = std::ranges::all_of(app.windows, [&](xcb_window_t each) { return windows_.at(each).iconified; });
    }
    app.identity = *app.process.app();
    app.shown = true;
    app.regular = regular(app);
    // launchedRegular records what the launched event said, so settle can announce the app again
    // once it gains a regular window.
    app.launchedRegular = app.regular;
    out.events.push_back({WorkspaceEvent::Kind::launched, describe(app)});
    // An app that became front before it was shown was passed over by followFront, so its
    // activated event is sent here.
    if (front_ == app.serial) {
        out.events.push_back({WorkspaceEvent::Kind::activated, describe(app)});
    }
}

// Hidden and unhidden as the windows now say, the waiting launches that an app answers, and the
// windows a hidden launch still hides. Caller holds lock_.
void X11Workspace::settle(Outbox& out) {
    const auto now = std::chrono::steady_clock::now();
    // A hiding entry ends at its time limit or when its app is gone; until then the app is hidden
    // again whenever a window of it shows.
    std::erase_if(hiding_, [&](const Hiding& hiding) { return hiding.until <= now || !apps_.contains(hiding.serial); });
    for (auto& [serial, app] : apps_) {
        if (app.windows.empty()) {
            continue;
        }
        app.regular = regular(app); // kept for the app's terminated event
        // An app counts as hidden only when every window is iconified; one visible window makes it
        // unhidden.
        const bool hidden = std::ranges::all_of(app.windows, [&](xcb_window_t window) { return windows_.at(window).iconified; });
        if (!app.shown) {
            app.hidden = hidden; // as it is when it is announced
            continue;
        }
        // An app announced as not regular, such as one with only a skip-taskbar window, gets a
        // second launched event when a regular window appears, and activated too when it is front.
        if (app.regular && !app.launchedRegular) {
            app.launchedRegular = true;
            out.events.push_back({WorkspaceEvent::Kind::launched, describe(app)});
            if (front_ == serial) {
                out.events.push_back({WorkspaceEvent::Kind::activated, describe(app)});
            }
        }
        if (hidden != app.hidden) {
            app.hidden = hidden;
            out.events.push_back({hidden ? WorkspaceEvent::Kind::hidden : WorkspaceEvent::Kind::unhidden, describe(app)});
        }
        if (!hidden && std::ranges::any_of(hiding_, [&](const Hiding& hiding) { return hiding.serial == serial; })) {
            out.actions.push_back([this, serial = serial] { hideApp(serial); });
        }
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // A waiting launch is answered by an app created after it was noted (serial above
        // afterSerial), shown and with windows, whose pid is the spawned one or whose id is the
        // awaited app. Example: afterSerial 7 lets an app with serial 8 answer but not one with
        // serial 7.
        const auto answer = std::ranges::find_if(apps_, [&](const auto& entry) {
            const App& app = entry.second;
            return entry.first > it->afterSerial && app.shown && !app.windows.empty() &&
                   ((it->pid && app.pid == *it->pid) || app.identity.id == it->appID);
        });
        if (answer == apps_.end()) {
            ++it;
            continue;
        }
        const std::uint64_t serial = answer->first;
        switch (it->placement) {
        case Placement::front:
            out.actions.push_back([this, serial] { activateApp(serial); });
            break;
        case Placement::behind:
            if (const auto former = it->formerFront) {
                // The manager gives a new window the focus; the app that had it takes it back.
                out.actions.push_back([this, former = *former] {
                    X11ClientWindow(connection_, former).activate(std::nullopt);
                });
            }
            break;
        case Placement::hidden:
            // Hidden placement hides now and keeps re-hiding for limits_.hideNewWindows, since the
            // app may map more windows after its first.
            hiding_.push_back({serial, now + limits_.hideNewWindows});
            out.actions.push_back([this, serial] { hideApp(serial); });
            break;
        }
        if (it->completion) {
            // The completion receives the answering app's instance; the entry is then erased so it
            // is answered once.
            out.completions.emplace_back(std::move(it->completion), OpenOutcome{instanceOf(answer->second), true, std::nullopt});
        }
        it = waiting_.erase(it);
    }
}

// Runs what a locked section collected, in this order: events to subscribers, then completions,
// then actions such as hiding or activating. Callers release lock_ first because actions take it
// again.
void X11Workspace::deliver(Outbox& out) {
    for (const WorkspaceEvent& event : out.events) {
        subscribers_.emit(event);
    }
    for (auto& [completion, outcome] : out.completions) {
        completion(outcome);
    }
    for (const auto& action : out.actions) {
        action();
    }
}

// lost_ makes any refresh or reread still in flight discard its reads. All tracked state is
// cleared without terminated events, and every waiting launch with a completion fails with a fixed
// message, delivered after the lock is released.
void X11Workspace::lose() {
    Outbox out;
    {
        std::lock_guard guard(lock_);
        lost_ = true;
        apps_.clear();
        windows_.clear();
        stacking_.clear();
        front_.reset();
        hiding_.clear();
        for (Waiting& waiting : waiting_) {
            if (waiting.completion) {
                out.completions.emplace_back(std::move(waiting.completion),
                                             OpenOutcome{std::nullopt, false, "the connection to the X display was lost"});
            }
        }
        waiting_.clear();
    }
    deliver(out);
}

void X11Workspace::expire() {
    auto out = std::make_shared<Outbox>();
    {
        std::lock_guard guard(lock_);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->deadline > now) {
                ++it;
                continue;
            }
            // At its deadline a launch is answered with a shown app of the awaited id if one runs;
            // otherwise with an error naming the app unless the opener reported success, in which
            // case neither an instance nor an error is given.
            if (it->completion) {
                OpenOutcome outcome;
                if (const App* running = runningByID(it->appID)) {
                    // Handed to an instance that already ran (a single-instance app).
                    outcome.app = instanceOf(*running);
                } else if (!it->opened) {
                    outcome.error = it->appID + " showed no window in time";
                }
                out->completions.emplace_back(std::move(it->completion), outcome);
            }
            it = waiting_.erase(it);
        }
    }
    // The completions run on the event thread through post; the Outbox is shared so the posted
    // task can hold it after this call returns.
    if (!out->completions.empty()) {
        connection_.post([this, out] { deliver(*out); });
    }
}

// Earliest deadline among the waiting launches, or nullopt when none wait.
std::optional<std::chrono::steady_clock::time_point> X11Workspace::nextDeadline() const {
    std::optional<std::chrono::steady_clock::time_point> next;
    std::lock_guard guard(lock_);
    for (const Waiting& waiting : waiting_) {
        next = next ? std::min(*next, waiting.deadline) : waiting.deadline;
    }
    return next;
}

// ---- Reads ----

bool X11Workspace::regular(const App& app) const {
    // An app is regular when any window is normal and not skip-taskbar. windows_.at requires every
    // window in app.windows to be tracked, which dropGoneWindows keeps true.
    return std::ranges::any_of(app.windows, [&](xcb_window_t window) {
        const Window& read = windows_.at(window);
        return read.normal && !read.skipTaskbar;
    });
}

RunningApp X11Workspace::describe(const App& app) const {
    RunningApp running;
    running.pid = app.pid;
    running.bundleID = app.identity.id;
    if (!app.identity.name.empty()) {
        running.name = app.identity.name;
    }
    if (!app.identity.path.empty()) {
        running.path = app.identity.path;
    }
    // An app with no windows left, one being ended, uses the stored value; otherwise regular comes
    // from its windows now. Empty names and paths are left unset.
    running.regular = app.windows.empty() ? app.regular : regular(app);
    running.hidden = app.hidden;
    return running;
}

AppInstance X11Workspace::instanceOf(const App& app) {
    // An app with no identified id gets an empty appID, which isRunning compares the same way.
    return {app.pid, app.identity.id.value_or(""), app.serial};
}

const X11Workspace::App* X11Workspace::findApp(std::uint64_t serial) const {
    const auto found = apps_.find(serial);
    // Apps not yet shown are treated as absent, so operations and frontmost never reach them.
    return found == apps_.end() || !found->second.shown ? nullptr : &found->second;
}

const X11Workspace::App* X11Workspace::runningByID(const std::string& appID) const {
    for (const auto& [serial, app] : apps_) {
        // An app without an id never equals a string, so it is never found by id.
        if (app.shown && app.identity.id == appID) {
            return &app;
        }
    }
    return nullptr;
}

std::vector<xcb_window_t> X11Workspace::stackedWindows(const App& app) const {
    std::vector<xcb_window_t> windows;
    // Keeps stacking_'s order for the app's windows, reversed, so the first entry is the one last
    // in the list, treated as topmost.
    for (auto it = stacking_.rbegin(); it != stacking_.rend(); ++it) {
        if (std::ranges::find(app.windows, *it) != app.windows.end()) {
            windows.push_back(*it);
        }
    }
    return windows;
}

Availability X11Workspace::availability() const { return connection_.managedAvailability(); }

std::vector<RunningApp> X11Workspace::runningApps() const {
    std::lock_guard guard(lock_);
    std::vector<RunningApp> apps;
    for (const auto& [serial, app] : apps_) {
        if (app.shown) {
            apps.push_back(describe(app));
        }
    }
    return apps;
}

std::optional<RunningApp> X11Workspace::frontmost() const {
    std::lock_guard guard(lock_);
    const App* app = front_ ? findApp(*front_) : nullptr;
    return app == nullptr ? std::nullopt : std::optional(describe(*app));
}

Subscription X11Workspace::subscribe(Executor& executor, Callback callback) {
    return subscribers_.add(executor, std::move(callback));
}

std::optional<AppInstance> X11Workspace::instance(int pid) const {
    std::optional<AppInstance> found;
    std::uint64_t start = 0;
    {
        std::lock_guard guard(lock_);
        // The last shown app with this pid wins if several match; the start time is checked
        // outside the lock.
        for (const auto& [serial, app] : apps_) {
            if (app.shown && app.pid == pid) {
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

bool X11Workspace::isRunning(const AppInstance& app) const {
    std::uint64_t start = 0;
    {
        std::lock_guard guard(lock_);
        const App* found = findApp(app.serial);
        // An instance runs only while its serial names a shown app with the same pid and app id
        // and an unchanged process start time.
        if (found == nullptr || found->pid != app.pid || found->identity.id.value_or("") != app.appID) {
            return false;
        }
        start = found->start;
    }
    return processStart(app.pid) == start;
}

std::optional<std::string> X11Workspace::applicationPath(const std::string& appID) const {
    const std::shared_ptr<const DesktopEntries> entries = sources_.entries();
    const DesktopEntry* entry = entries->find(appID);
    // Hidden entries and entries not of type Application count as not installed.
    if (entry == nullptr || entry->hidden || entry->type != "Application") {
        return std::nullopt;
    }
    return entry->path.string();
}

std::optional<std::string> X11Workspace::appName(const std::string& appID) const {
    const std::shared_ptr<const DesktopEntries> entries = sources_.entries();
    const DesktopEntry* entry = entries->find(appID);
    // Also nullopt when the entry has no name to show.
    if (entry == nullptr || entry->hidden || entry->type != "Application" || entry->shownName().empty()) {
        return std::nullopt;
    }
    return entry->shownName();
}

std::optional<std::string> X11Workspace::defaultHandler(const std::string& scheme) const {
    // Without a scheme source there is no handler.
    return sources_.schemeHandler ? sources_.schemeHandler(scheme) : std::nullopt;
}

std::optional<std::string> X11Workspace::documentHandler(const std::string& path) const {
    std::error_code error;
    // Only absolute paths to existing files have a document handler; the error_code form of exists
    // does not throw, and a failed check counts as missing.
    if (path.empty() || path.front() != '/' || !std::filesystem::exists(path, error)) {
        return std::nullopt;
    }
    return sources_.documentHandler ? sources_.documentHandler(path) : std::nullopt;
}

// ---- Operations ----

void X11Workspace::requireAvailable() const {
    const Availability available = availability();
    // Throws with the reason the connection gives when windows can't be managed.
    if (!available.available) {
        throw OperationError(available.reason);
    }
}

// Windowless means there is no X connection at all.
bool X11Workspace::windowless() const { return connection_.connection() == nullptr; }

void X11Workspace::requireStartable() const {
    // Without a display to track, starting apps is allowed even though the connection is not
    // available.
    if (!windowless()) {
        requireAvailable();
    }
}

std::uint64_t X11Workspace::requireApp(int pid) const {
    const std::optional<AppInstance> found = instance(pid);
    if (!found) {
        throw OperationError("no app runs as pid " + std::to_string(pid));
    }
    return found->serial;
}

std::uint64_t X11Workspace::requireInstance(const AppInstance& app) const {
    if (!isRunning(app)) {
        throw OperationError("app " + app.appID + " (pid " + std::to_string(app.pid) + ") is no longer running");
    }
    return app.serial;
}

// Iconifies each window of a shown app not yet iconified. The list is taken under lock_ and the X
// requests go out after; an unknown or unshown serial does nothing.
void X11Workspace::hideApp(std::uint64_t serial) {
    std::vector<xcb_window_t> windows;
    {
        std::lock_guard guard(lock_);
        if (const App* app = findApp(serial)) {
            for (const xcb_window_t window : app->windows) {
                if (!windows_.at(window).iconified) {
                    windows.push_back(window);
                }
            }
        }
    }
    for (const xcb_window_t window : windows) {
        X11ClientWindow(connection_, window).iconify();
    }
}

void X11Workspace::unhideApp(std::uint64_t serial) {
    std::vector<xcb_window_t> windows;
    {
        std::lock_guard guard(lock_);
        if (const App* app = findApp(serial)) {
            for (const xcb_window_t window : stackedWindows(*app)) {
                if (windows_.at(window).iconified) {
                    windows.push_back(window);
                }
            }
        }
    }
    // Deiconified in reverse of the stacked order so the topmost window comes back last; sync
    // flushes the requests before returning.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        X11ClientWindow(connection_, *it).deiconify();
    }
    connection_.sync();
}

// Activates the app's topmost normal window, or its topmost window when none is normal, passing
// the current active window along. An unknown or unshown serial, or an app without windows, does
// nothing.
void X11Workspace::activateApp(std::uint64_t serial) {
    std::optional<xcb_window_t> target;
    std::optional<xcb_window_t> current;
    {
        std::lock_guard guard(lock_);
        const App* app = findApp(serial);
        if (app == nullptr) {
            return;
        }
        const std::vector<xcb_window_t> stacked = stackedWindows(*app);
        // The topmost normal window, else the topmost one.
        for (const xcb_window_t window : stacked) {
            if (windows_.at(window).normal) {
                target = window;
                break;
            }
        }
        if (!target && !stacked.empty()) {
            target = stacked.front();
        }
    }
    current = connection_.activeWindow();
    if (target) {
        X11ClientWindow(connection_, *target).activate(current);
    }
}

// Asks each window to close and reports how many accepted: none, some or all. An unknown app has
// no windows and gives none.
X11Workspace::QuitAsked X11Workspace::askToQuit(std::uint64_t serial) {
    std::vector<xcb_window_t> windows;
    {
        std::lock_guard guard(lock_);
        if (const App* app = findApp(serial)) {
            windows = app->windows;
        }
    }
    std::size_t asked = 0;
    for (const xcb_window_t window : windows) {
        if (X11ClientWindow(connection_, window).askToClose()) {
            ++asked;
        }
    }
    connection_.sync();
    if (asked == 0) {
        return QuitAsked::none;
    }
    return asked == windows.size() ? QuitAsked::all : QuitAsked::some;
}

// The operations check the app on the caller's thread (a throw on the event thread would end
// the process) and act on the event thread, where an app gone meanwhile is passed over.

void X11Workspace::activate(int pid) {
    requireAvailable();
    const std::uint64_t serial = requireApp(pid);
    // The task captures serial by reference, so run is relied on to finish it before returning, as
    // quitApp also reads a result set inside run.
    connection_.run([&] { activateApp(serial); });
}

void X11Workspace::hide(int pid) {
    requireAvailable();
    const std::uint64_t serial = requireApp(pid);
    connection_.run([&] { hideApp(serial); });
}

void X11Workspace::unhide(int pid) {
    requireAvailable();
    const std::uint64_t serial = requireApp(pid);
    connection_.run([&] { unhideApp(serial); });
}

void X11Workspace::hide(const AppInstance& app) {
    requireAvailable();
    const std::uint64_t serial = requireInstance(app);
    connection_.run([&] { hideApp(serial); });
}

void X11Workspace::unhide(const AppInstance& app) {
    requireAvailable();
    const std::uint64_t serial = requireInstance(app);
    connection_.run([&] { unhideApp(serial); });
}

X11Workspace::QuitAsked X11Workspace::quitApp(int pid) {
    requireAvailable();
    const std::uint64_t serial = requireApp(pid);
    QuitAsked asked = QuitAsked::none;
    connection_.run([&] { asked = askToQuit(serial); });
    return asked;
}

void X11Workspace::quit(int pid) {
    // Only when no window accepted is this an error; some accepting counts as quitting.
    if (quitApp(pid) == QuitAsked::none) {
        throw OperationError("the app (pid " + std::to_string(pid) + ") takes no polite quit");
    }
}

void X11Workspace::requestQuit(const AppInstance& app) {
    requireAvailable();
    const std::uint64_t serial = requireInstance(app);
    QuitAsked asked = QuitAsked::none;
    connection_.run([&] { asked = askToQuit(serial); });
    if (asked == QuitAsked::none) {
        throw OperationError("app " + app.appID + " takes no polite quit");
    }
}

// Gives the entry the next id and queues it under lock_, then reschedules the deadline timer once
// the lock is free.
std::uint64_t X11Workspace::await(Waiting waiting) {
    std::uint64_t id = 0;
    {
        std::lock_guard guard(lock_);
        id = waiting.id = nextWaiting_++;
        waiting_.push_back(std::move(waiting));
    }
    deadlines_.reschedule();
    return id;
}

// Starts the installed app (it does not run): its first window answers completion.
void X11Workspace::startApp(const std::string& appID, Placement placement, OpenCompletion completion,
                            const std::vector<std::string>& targets) {
    const std::shared_ptr<const DesktopEntries> entries = sources_.entries();
    const DesktopEntry* entry = entries->find(appID);
    // Only a visible entry of type Application can be started; its Exec line is expanded with
    // targets, icon, name and desktop file path into argv.
    if (entry == nullptr || entry->hidden || entry->type != "Application") {
        throw OperationError("no app \"" + appID + "\" is installed");
    }
    ExecFields fields;
    fields.targets = targets;
    fields.icon = entry->icon;
    fields.name = entry->shownName();
    fields.desktopFile = entry->path.string();
    const std::vector<std::string> argv = DesktopExec::argv(entry->exec, fields);

    Waiting waiting;
    waiting.appID = appID;
    waiting.placement = placement;
    waiting.completion = std::move(completion);
    // The first window must come within limits_.firstWindow, after which expire answers the
    // launch.
    waiting.deadline = std::chrono::steady_clock::now() + limits_.firstWindow;
    {
        std::lock_guard guard(lock_);
        // afterSerial is the last serial given out, so only an app created after this point can
        // answer; with nextSerial_ at 8 it is 7. The former front window is noted before the new
        // app can take focus.
        waiting.afterSerial = nextSerial_ - 1;
        if (placement == Placement::behind && front_) {
            if (const App* front = findApp(*front_)) {
                const auto stacked = stackedWindows(*front);
                if (!stacked.empty()) {
                    waiting.formerFront = stacked.front();
                }
            }
        }
    }
    // Without X nothing is waited for: the completion is answered at once with no instance, true
    // and no error when the spawn worked, or false and the error when it threw.
    if (windowless()) {
        std::optional<std::string> error;
        try {
            DesktopExec::spawnDetached(argv, environment_);
        } catch (const OperationError& failure) {
            appsLog().error("Couldn't start %s: %@", appID, std::string(failure.what()));
            error = failure.what();
        }
        if (waiting.completion) {
            waiting.completion({std::nullopt, !error, error});
        }
        return;
    }
    try {
        // The spawned pid lets settle match the new process even when its windows name another app
        // id.
        waiting.pid = DesktopExec::spawnDetached(argv, environment_);
    } catch (const OperationError& error) {
        appsLog().error("Couldn't start %s: %@", appID, std::string(error.what()));
        if (waiting.completion) {
            waiting.completion({std::nullopt, false, std::string(error.what())});
        }
        return;
    }
    await(std::move(waiting));
    // The window may have come before the waiting was noted.
    connection_.post([this] {
        Outbox out;
        {
            std::lock_guard guard(lock_);
            settle(out);
        }
        deliver(out);
    });
}

void X11Workspace::launch(const std::string& appID) {
    requireStartable();
    // A running instance is activated instead of starting a second one; otherwise the app starts
    // in front, without a completion.
    std::optional<std::uint64_t> running;
    {
        std::lock_guard guard(lock_);
        if (const App* app = runningByID(appID)) {
            running = app->serial;
        }
    }
    if (running) {
        connection_.run([&] { activateApp(*running); });
        return;
    }
    startApp(appID, Placement::front, {});
}

void X11Workspace::launchHidden(const std::string& appID) {
    requireStartable();
    {
        std::lock_guard guard(lock_);
        // A running app is left as it is, not hidden; otherwise it starts and its new windows are
        // hidden.
        if (runningByID(appID) != nullptr) {
            return;
        }
    }
    startApp(appID, Placement::hidden, {});
}

void X11Workspace::launchApp(const std::string& appID, bool activate, OpenCompletion completion) {
    requireStartable();
    std::optional<AppInstance> running;
    {
        std::lock_guard guard(lock_);
        if (const App* app = runningByID(appID)) {
            running = instanceOf(*app);
        }
    }
    // A running instance is reported at once with false and activated only when asked; a new start
    // comes to the front, or stays behind the former front app when activate is false.
    if (running) {
        if (activate) {
            connection_.run([&] { activateApp(running->serial); });
        }
        if (completion) {
            completion({running, false, std::nullopt});
        }
        return;
    }
    startApp(appID, activate ? Placement::front : Placement::behind, std::move(completion));
}

// Opens target through the desktop's opener; handler is the app expected to show it.
void X11Workspace::open(const std::string& target, const std::optional<std::string>& handler, Placement placement,
                        OpenCompletion completion) {
    // Without X, the opener's result alone answers the completion.
    if (windowless()) {
        opener_.open(target, [completion = std::move(completion)](const std::optional<std::string>& error) {
            if (completion) {
                completion({std::nullopt, false, error});
            }
        });
        return;
    }
    std::optional<AppInstance> running;
    std::optional<std::uint64_t> waitingID;
    // The completion is shared between the waiting entry and the opener's callback, and
    // std::exchange empties it on first use so it runs at most once.
    auto shared = std::make_shared<OpenCompletion>(std::move(completion));
    {
        std::lock_guard guard(lock_);
        if (handler) {
            if (const App* app = runningByID(*handler)) {
                running = instanceOf(*app);
            }
        }
    }
    if (handler && !running) {
        Waiting waiting;
        waiting.appID = *handler;
        waiting.placement = placement;
        waiting.deadline = std::chrono::steady_clock::now() + limits_.firstWindow;
        waiting.completion = [shared](const OpenOutcome& outcome) {
            if (*shared) {
                std::exchange(*shared, nullptr)(outcome);
            }
        };
        {
            std::lock_guard guard(lock_);
            waiting.afterSerial = nextSerial_ - 1;
        }
        waitingID = await(std::move(waiting));
    }
    const auto forget = [this](std::uint64_t id) {
        std::lock_guard guard(lock_);
        std::erase_if(waiting_, [&](const Waiting& waiting) { return waiting.id == id; });
    };
    try {
        // The opener's result is handled on the event thread. An error fails the open and drops
        // the waiting entry; success marks the entry opened so expire reports no error; with no
        // entry noted, the running handler's instance, or none, answers at once. An entry already
        // answered and erased leaves nothing to do.
        opener_.open(target, [this, shared, running, waitingID](const std::optional<std::string>& error) {
            connection_.post([this, shared, running, waitingID, error] {
                std::optional<OpenOutcome> outcome;
                {
                    std::lock_guard guard(lock_);
                    auto waiting = std::ranges::find_if(waiting_, [&](const Waiting& w) { return waitingID && w.id == *waitingID; });
                    if (error) {
                        if (waiting != waiting_.end()) {
                            waiting_.erase(waiting);
                        }
                        outcome = OpenOutcome{std::nullopt, false, error};
                    } else if (waiting != waiting_.end()) {
                        waiting->opened = true; // its app's first window, or the time limit, answers
                    } else if (!waitingID) {
                        outcome = OpenOutcome{running, false, std::nullopt};
                    }
                }
                if (outcome && *shared) {
                    std::exchange(*shared, nullptr)(*outcome);
                }
            });
        });
    } catch (...) {
        // If the opener throws, the entry is removed so it neither times out nor answers later,
        // and the exception goes on to the caller.
        if (waitingID) {
            forget(*waitingID);
        }
        throw;
    }
}

void X11Workspace::openDocument(const std::string& path, bool activate, OpenCompletion completion) {
    requireStartable();
    // The handler for the path's type is expected to show it; activate picks front or behind.
    open(path, documentHandler(path), activate ? Placement::front : Placement::behind, std::move(completion));
}

void X11Workspace::openPage(const std::string& url, OpenCompletion completion) {
    requireStartable();
    // Pages open behind the current front app, with the scheme's handler expected to show them.
    open(url, defaultHandler(schemeOf(url)), Placement::behind, std::move(completion));
}

bool X11Workspace::opensDocuments(const std::string& appID) const {
    const std::shared_ptr<const DesktopEntries> entries = sources_.entries();
    const DesktopEntry* entry = entries->find(appID);
    // An app opens documents only if its visible Application entry has an Exec line that takes
    // targets.
    return entry != nullptr && !entry->hidden && entry->type == "Application" && DesktopExec::takesTargets(entry->exec);
}

bool X11Workspace::hasDocument(const std::string& path) const {
    std::error_code error;
    // Same check as documentHandler: an absolute path that exists, with errors counting as
    // missing.
    return !path.empty() && path.front() == '/' && std::filesystem::exists(path, error);
}

std::optional<int> X11Workspace::typeDistance(const std::string& appID, const std::string& path) const {
    // nullopt when the path is no existing document or no distance source was given.
    return hasDocument(path) && sources_.typeDistance ? sources_.typeDistance(appID, path) : std::nullopt;
}

void X11Workspace::openDocumentWith(const std::string& path, const std::string& appID, bool activate,
                                    OpenCompletion completion) {
    requireStartable();
    // Both checks throw on the caller's thread before anything is spawned.
    if (!hasDocument(path)) {
        throw OperationError("there is no document at " + path);
    }
    if (!opensDocuments(appID)) {
        throw OperationError("the app \"" + appID + "\" opens no documents");
    }
    // Started again with the document, a running app hands it to its instance (answered, at the
    // time limit, with that instance) or shows it in a new process (answered with that one).
    startApp(appID, activate ? Placement::front : Placement::behind, std::move(completion), {path});
}

void X11Workspace::openURL(const std::string& url, const std::optional<std::string>& appID) {
    requireStartable();
    if (appID) {
        // The app's own Exec takes the URL: a running app hands it to its open instance.
        startApp(*appID, Placement::front, {}, {url});
        return;
    }
    if (const std::optional<std::string> path = localFilePath(url)) {
        // A document of ours (the privacy page): the opener takes files by path, and the app
        // that opens it is the one for its type, not a handler of "file:" addresses.
        open(*path, documentHandler(*path), Placement::front, {});
        return;
    }
    // Any other URL goes to the opener, with its scheme's default handler expected to show it.
    open(url, defaultHandler(schemeOf(url)), Placement::front, {});
}

} // namespace ostrel
