#include "platform/linux/x11/X11Workspace.hpp"

#include "core/foundation/Url.hpp"
#include "platform/Logs.hpp"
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

namespace {

constexpr std::uint32_t iconicState = 3; // ICCCM WM_STATE / WM_CHANGE_STATE

std::vector<xcb_atom_t> atoms(const std::optional<X11Connection::Property>& property) {
    std::vector<xcb_atom_t> list;
    if (!property || property->format != 32) {
        return list;
    }
    list.resize(property->bytes.size() / 4);
    if (list.empty()) {
        return list;
    }
    std::memcpy(list.data(), property->bytes.data(), list.size() * 4);
    return list;
}

} // namespace

std::string X11Workspace::schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

std::optional<std::uint64_t> X11Workspace::processStart(int pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!file || !std::getline(file, text)) {
        return std::nullopt;
    }
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // After the name: state is field 3, starttime field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) {
            return std::nullopt;
        }
    }
    try {
        return std::stoull(field);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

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

X11Workspace::X11Workspace(X11Connection& connection, Sources sources, const XdgOpener& opener,
                           AppInfo::Environment environment)
    : X11Workspace(connection, std::move(sources), opener, std::move(environment), static_cast<int>(::getpid()),
                   Limits{}) {}

X11Workspace::X11Workspace(X11Connection& connection, Sources sources, const XdgOpener& opener,
                           AppInfo::Environment environment, int ownPid, Limits limits)
    : connection_(connection), sources_(std::move(sources)), opener_(opener), environment_(std::move(environment)),
      ownPid_(ownPid), limits_(limits) {
    timer_ = std::thread([this] { timerLoop(); });
    listener_ = connection_.listen([this](const xcb_generic_event_t& event) { handle(event); }, [this] { lose(); });
    connection_.run([this] { start(); });
}

X11Workspace::~X11Workspace() {
    listener_.reset();
    {
        std::lock_guard guard(timerLock_);
        stopping_ = true;
    }
    timerWake_.notify_all();
    timer_.join();
    // Nothing more runs on the event thread for us: drop what a posted task may still hold.
    connection_.run([] {});
}

// ---- The picture, kept on the event thread ----

void X11Workspace::start() {
    if (connection_.connection() == nullptr || connection_.broken()) {
        return;
    }
    connection_.selectInput(connection_.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    refresh();
}

void X11Workspace::handle(const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
        return;
    }
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    xcb_ewmh_connection_t& ewmh = connection_.ewmh();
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
    xcb_ewmh_connection_t& ewmh = connection_.ewmh();
    Window read;
    if (const auto wmClass = connection_.property(window, XCB_ATOM_WM_CLASS, 4096)) {
        // "instance\0class\0"
        const std::string text(wmClass->bytes.begin(), wmClass->bytes.end());
        const auto end = text.find('\0');
        read.wmInstance = text.substr(0, end);
        if (end != std::string::npos) {
            const std::string rest = text.substr(end + 1);
            read.wmClass = rest.substr(0, rest.find('\0'));
        }
    }
    // The app the window says it is, as toolkits state it: GTK's application id, KDE's desktop
    // file, and the app of the startup id its launcher gave it.
    const auto text = [&](const char* name) -> std::optional<std::string> {
        const auto value = connection_.property(window, connection_.atom(name), 4096);
        if (!value || value->format != 8) {
            return std::nullopt;
        }
        std::string read(value->bytes.begin(), value->bytes.end());
        read.resize(std::min(read.size(), read.find('\0')));
        return read.empty() ? std::nullopt : std::optional(read);
    };
    for (const char* name : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
        if (auto id = text(name)) {
            read.statedIDs.push_back(std::move(*id));
        }
    }
    if (const auto startup = text("_NET_STARTUP_ID")) {
        if (auto id = AppIdentity::startupApplication(*startup)) {
            read.statedIDs.push_back(std::move(*id));
        }
    }
    const auto wmState = connection_.property(window, connection_.atom("WM_STATE"), 8);
    const std::vector<xcb_atom_t> netState = atoms(connection_.property(window, ewmh._NET_WM_STATE, 4096));
    if (wmState && wmState->format == 32 && wmState->bytes.size() >= 4) {
        std::uint32_t state = 0;
        std::memcpy(&state, wmState->bytes.data(), 4);
        read.iconified = state == iconicState;
    } else {
        // A manager that keeps no WM_STATE may still say so the EWMH way.
        read.iconified = std::ranges::find(netState, ewmh._NET_WM_STATE_HIDDEN) != netState.end();
    }
    read.skipTaskbar = std::ranges::find(netState, ewmh._NET_WM_STATE_SKIP_TASKBAR) != netState.end();
    const std::vector<xcb_atom_t> types = atoms(connection_.property(window, ewmh._NET_WM_WINDOW_TYPE, 4096));
    read.normal = types.empty() || types.front() == ewmh._NET_WM_WINDOW_TYPE_NORMAL;
    read.splash = !types.empty() && types.front() == ewmh._NET_WM_WINDOW_TYPE_SPLASH;
    pid = connection_.windowPid(window);
    start = pid ? processStart(*pid) : std::nullopt;
    return read;
}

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

    // Read the new windows before taking the lock: each read is a round trip.
    struct New {
        xcb_window_t id;
        Window window;
        std::optional<int> pid;
        std::optional<std::uint64_t> start;
    };
    std::vector<New> added;
    {
        std::unique_lock guard(lock_);
        std::vector<xcb_window_t> unknown;
        for (const xcb_window_t window : list) {
            if (!windows_.contains(window)) {
                unknown.push_back(window);
            }
        }
        guard.unlock();
        for (const xcb_window_t window : unknown) {
            // Property changes first, so a change after the read is never missed.
            connection_.selectInput(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
            New item{window, {}, {}, {}};
            item.window = readWindow(window, item.pid, item.start);
            if (item.pid && item.start) {
                item.window.identity = identify(*item.pid, item.window);
            }
            added.push_back(std::move(item));
        }
    }

    Outbox out;
    {
        std::lock_guard guard(lock_);
        if (lost_) {
            return;
        }
        for (New& item : added) {
            if (item.pid && item.start) {
                auto owner = std::ranges::find_if(apps_, [&](const auto& entry) {
                    return entry.second.pid == *item.pid && entry.second.start == *item.start;
                });
                if (owner == apps_.end()) {
                    App app;
                    app.serial = nextSerial_++;
                    app.pid = *item.pid;
                    app.start = *item.start;
                    app.hidden = item.window.iconified;
                    app.regular = item.window.normal && !item.window.skipTaskbar;
                    owner = apps_.emplace(app.serial, std::move(app)).first;
                }
                owner->second.windows.push_back(item.id);
                item.window.app = owner->first;
                windows_[item.id] = item.window;
                name(owner->second, item.window, out);
                continue;
            }
            windows_[item.id] = item.window;
        }
        // Gone windows.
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
        stacking_ = list;

        // The hidden ones, then the ended ones, then the front: as a user sees it happen.
        std::vector<std::uint64_t> ended;
        for (auto& [serial, app] : apps_) {
            if (app.windows.empty()) {
                ended.push_back(serial);
            }
        }
        settle(out);
        for (const std::uint64_t serial : ended) {
            if (front_ == serial) {
                front_.reset();
            }
            if (apps_.at(serial).shown) {
                out.events.push_back({WorkspaceEvent::Kind::terminated, describe(apps_.at(serial))});
            }
            apps_.erase(serial);
        }
        std::optional<std::uint64_t> front;
        if (active) {
            if (const auto found = windows_.find(*active); found != windows_.end() && found->second.app != 0) {
                front = found->second.app;
            }
        }
        if (front != front_) {
            front_ = front;
            // A process behind a splash is front without an app to tell of: name() tells it once
            // the process is one.
            if (front && apps_.at(*front).shown) {
                out.events.push_back({WorkspaceEvent::Kind::activated, describe(apps_.at(*front))});
            }
        }
    }
    deliver(out);
}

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
        read.app = found->second.app;
        found->second = read;
        if (const auto app = apps_.find(read.app); app != apps_.end()) {
            name(app->second, read, out);
        }
        settle(out);
    }
    deliver(out);
}

void X11Workspace::name(App& app, const Window& window, Outbox& out) {
    if (!app.process.add(window.identity, ProcessIdentity::roleOf(window.identity, window.splash))) {
        return;
    }
    if (app.shown) {
        // What stood in for the app ends; the app its window named starts.
        out.events.push_back({WorkspaceEvent::Kind::terminated, describe(app)});
    } else {
        app.hidden = std::ranges::all_of(app.windows, [&](xcb_window_t each) { return windows_.at(each).iconified; });
    }
    app.identity = *app.process.app();
    app.shown = true;
    app.regular = regular(app);
    app.launchedRegular = app.regular;
    out.events.push_back({WorkspaceEvent::Kind::launched, describe(app)});
    if (front_ == app.serial) {
        out.events.push_back({WorkspaceEvent::Kind::activated, describe(app)});
    }
}

// Hidden and unhidden as the windows now say, the waiting launches that an app answers, and the
// windows a hidden launch still hides. Caller holds lock_.
void X11Workspace::settle(Outbox& out) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(hiding_, [&](const Hiding& hiding) { return hiding.until <= now || !apps_.contains(hiding.serial); });
    for (auto& [serial, app] : apps_) {
        if (app.windows.empty()) {
            continue;
        }
        app.regular = regular(app); // kept for the app's terminated event
        const bool hidden = std::ranges::all_of(app.windows, [&](xcb_window_t window) { return windows_.at(window).iconified; });
        if (!app.shown) {
            app.hidden = hidden; // as it is when it is announced
            continue;
        }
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
                    const std::uint32_t data[5] = {2, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0};
                    connection_.sendRootMessage(former, connection_.ewmh()._NET_ACTIVE_WINDOW, data);
                });
            }
            break;
        case Placement::hidden:
            hiding_.push_back({serial, now + limits_.hideNewWindows});
            out.actions.push_back([this, serial] { hideApp(serial); });
            break;
        }
        if (it->completion) {
            out.completions.emplace_back(std::move(it->completion), OpenOutcome{instanceOf(answer->second), true, std::nullopt});
        }
        it = waiting_.erase(it);
    }
}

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
    if (!out->completions.empty()) {
        connection_.post([this, out] { deliver(*out); });
    }
}

void X11Workspace::timerLoop() {
    std::unique_lock guard(timerLock_);
    while (!stopping_) {
        std::optional<std::chrono::steady_clock::time_point> next;
        {
            std::lock_guard state(lock_);
            for (const Waiting& waiting : waiting_) {
                next = next ? std::min(*next, waiting.deadline) : waiting.deadline;
            }
        }
        if (next) {
            if (timerWake_.wait_until(guard, *next) == std::cv_status::timeout && !stopping_) {
                guard.unlock();
                expire();
                guard.lock();
            }
        } else {
            timerWake_.wait(guard);
        }
    }
}

// ---- Reads ----

bool X11Workspace::regular(const App& app) const {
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
    running.regular = app.windows.empty() ? app.regular : regular(app);
    running.hidden = app.hidden;
    return running;
}

AppInstance X11Workspace::instanceOf(const App& app) {
    return {app.pid, app.identity.id.value_or(""), app.serial};
}

const X11Workspace::App* X11Workspace::findApp(std::uint64_t serial) const {
    const auto found = apps_.find(serial);
    return found == apps_.end() || !found->second.shown ? nullptr : &found->second;
}

const X11Workspace::App* X11Workspace::runningByID(const std::string& appID) const {
    for (const auto& [serial, app] : apps_) {
        if (app.shown && app.identity.id == appID) {
            return &app;
        }
    }
    return nullptr;
}

std::vector<xcb_window_t> X11Workspace::stackedWindows(const App& app) const {
    std::vector<xcb_window_t> windows;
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
    if (entry == nullptr || entry->hidden || entry->type != "Application") {
        return std::nullopt;
    }
    return entry->path.string();
}

std::optional<std::string> X11Workspace::appName(const std::string& appID) const {
    const std::shared_ptr<const DesktopEntries> entries = sources_.entries();
    const DesktopEntry* entry = entries->find(appID);
    if (entry == nullptr || entry->hidden || entry->type != "Application" || entry->shownName().empty()) {
        return std::nullopt;
    }
    return entry->shownName();
}

std::optional<std::string> X11Workspace::defaultHandler(const std::string& scheme) const {
    return sources_.schemeHandler ? sources_.schemeHandler(scheme) : std::nullopt;
}

std::optional<std::string> X11Workspace::documentHandler(const std::string& path) const {
    std::error_code error;
    if (path.empty() || path.front() != '/' || !std::filesystem::exists(path, error)) {
        return std::nullopt;
    }
    return sources_.documentHandler ? sources_.documentHandler(path) : std::nullopt;
}

// ---- Operations ----

void X11Workspace::requireAvailable() const {
    const Availability available = availability();
    if (!available.available) {
        throw OperationError(available.reason);
    }
}

bool X11Workspace::windowless() const { return connection_.connection() == nullptr; }

void X11Workspace::requireStartable() const {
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
    const std::uint32_t data[5] = {iconicState, 0, 0, 0, 0};
    for (const xcb_window_t window : windows) {
        connection_.sendRootMessage(window, connection_.atom("WM_CHANGE_STATE"), data);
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
    xcb_ewmh_connection_t& ewmh = connection_.ewmh();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        // Taking _NET_WM_STATE_HIDDEN away de-iconifies without the focus under managers that
        // allow it; the map is ICCCM's way for the rest (a manager that already de-iconified
        // ignores it).
        const std::uint32_t data[5] = {XCB_EWMH_WM_STATE_REMOVE, ewmh._NET_WM_STATE_HIDDEN, 0, 2, 0};
        connection_.sendRootMessage(*it, ewmh._NET_WM_STATE, data);
        xcb_map_window(connection_.connection(), *it);
    }
    connection_.sync();
}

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
        const std::uint32_t data[5] = {2, XCB_CURRENT_TIME, current.value_or(XCB_WINDOW_NONE), 0, 0};
        connection_.sendRootMessage(*target, connection_.ewmh()._NET_ACTIVE_WINDOW, data);
    }
}

X11Workspace::QuitAsked X11Workspace::askToQuit(std::uint64_t serial) {
    std::vector<xcb_window_t> windows;
    {
        std::lock_guard guard(lock_);
        if (const App* app = findApp(serial)) {
            windows = app->windows;
        }
    }
    const xcb_atom_t protocols = connection_.atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = connection_.atom("WM_DELETE_WINDOW");
    std::size_t asked = 0;
    for (const xcb_window_t window : windows) {
        const std::vector<xcb_atom_t> taken = atoms(connection_.property(window, protocols, 4096));
        if (std::ranges::find(taken, deleteWindow) == taken.end()) {
            continue; // asking it would take killing it
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_.connection(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        ++asked;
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

std::uint64_t X11Workspace::await(Waiting waiting) {
    std::uint64_t id = 0;
    {
        std::lock_guard guard(lock_);
        id = waiting.id = nextWaiting_++;
        waiting_.push_back(std::move(waiting));
    }
    {
        std::lock_guard guard(timerLock_); // the timer is either waiting or yet to read waiting_
    }
    timerWake_.notify_all();
    return id;
}

// Starts the installed app (it does not run): its first window answers completion.
void X11Workspace::startApp(const std::string& appID, Placement placement, OpenCompletion completion,
                            const std::vector<std::string>& targets) {
    const std::shared_ptr<const DesktopEntries> entries = sources_.entries();
    const DesktopEntry* entry = entries->find(appID);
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
    waiting.deadline = std::chrono::steady_clock::now() + limits_.firstWindow;
    {
        std::lock_guard guard(lock_);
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
        if (waitingID) {
            forget(*waitingID);
        }
        throw;
    }
}

void X11Workspace::openDocument(const std::string& path, bool activate, OpenCompletion completion) {
    requireStartable();
    open(path, documentHandler(path), activate ? Placement::front : Placement::behind, std::move(completion));
}

void X11Workspace::openPage(const std::string& url, OpenCompletion completion) {
    requireStartable();
    open(url, defaultHandler(schemeOf(url)), Placement::behind, std::move(completion));
}

bool X11Workspace::opensDocuments(const std::string& appID) const {
    const std::shared_ptr<const DesktopEntries> entries = sources_.entries();
    const DesktopEntry* entry = entries->find(appID);
    return entry != nullptr && !entry->hidden && entry->type == "Application" && DesktopExec::takesTargets(entry->exec);
}

bool X11Workspace::hasDocument(const std::string& path) const {
    std::error_code error;
    return !path.empty() && path.front() == '/' && std::filesystem::exists(path, error);
}

std::optional<int> X11Workspace::typeDistance(const std::string& appID, const std::string& path) const {
    return hasDocument(path) && sources_.typeDistance ? sources_.typeDistance(appID, path) : std::nullopt;
}

void X11Workspace::openDocumentWith(const std::string& path, const std::string& appID, bool activate,
                                    OpenCompletion completion) {
    requireStartable();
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
    open(url, defaultHandler(schemeOf(url)), Placement::front, {});
}

} // namespace ostrel
