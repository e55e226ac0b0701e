/*
 * Simulates the desktop behind the machine's role objects: apps start, come to the front, hide and
 * quit, and windows are created, focused and closed, all in one MachineState. Each such change
 * emits workspace events and accessibility notices to the subscribers kept here. Work that
 * finishes later, such as windows that show after a window delay, is posted to workspaceThread and
 * holds only a weak pointer to the core, so it is skipped once the core is gone. Named fault
 * injection (fails) and location requests use queued answers and the state. Audio devices get
 * stable numbers on first sight.
 */
#include "platform/sim/SimulatedMachineCore.hpp"

#include "core/foundation/Url.hpp"
#include "platform/Clock.hpp"
#include "platform/OperationError.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace ostrel {

namespace {

// Gives the text used in OperationError messages, e.g. element {id 4, pid 12} gives "window 4 of
// pid 12".
std::string describeElement(WindowElement element) {
    return "window " + std::to_string(element.id) + " of pid " + std::to_string(element.pid);
}

} // namespace

// Uses the virtual clock when one is attached, so location fixes and other stamps follow simulated
// time; otherwise it uses the real system clock.
Date SimulatedMachine::Core::now() const {
    return time != nullptr ? time->clock().now() : SystemClock().now();
}

// Maps the state's authorization onto the role's enum one to one; the return after the switch
// covers a value outside the four enumerators.
LocationAuthorization
SimulatedMachine::Core::roleAuthorization(MachineState::LocationAuthorization authorization) {
    switch (authorization) {
    case MachineState::LocationAuthorization::notDetermined:
        return LocationAuthorization::notDetermined;
    case MachineState::LocationAuthorization::denied:
        return LocationAuthorization::denied;
    case MachineState::LocationAuthorization::whenInUse:
        return LocationAuthorization::whenInUse;
    case MachineState::LocationAuthorization::always:
        return LocationAuthorization::always;
    }
    return LocationAuthorization::notDetermined;
}

// Answers in a fixed order: an injected "requestLocation" failure, then a lack of authorization,
// then the oldest queued test answer, then the state's location. Only the last stamps its single
// fix with now(). Exactly one event is emitted per call.
void SimulatedMachine::Core::answerLocationRequest() {
    if (fails("requestLocation")) {
        locationEvents.emit({LocationEvent::Kind::failed, {}, {}, "requestLocation failed (simulated)"});
        return;
    }
    const auto authorization = state.locationAuthorization;
    if (authorization != MachineState::LocationAuthorization::always &&
        authorization != MachineState::LocationAuthorization::whenInUse) {
        locationEvents.emit({LocationEvent::Kind::failed, {}, {}, "location access is not authorized"});
        return;
    }
    // Queued answers are used only once authorization passes. Each request consumes one, so two
    // queued answers serve the next two requests.
    if (!locationAnswers.empty()) {
        auto answer = std::move(locationAnswers.front());
        locationAnswers.pop_front();
        if (auto* fixes = std::get_if<std::vector<LocationFix>>(&answer)) {
            locationEvents.emit({LocationEvent::Kind::fixes, {}, std::move(*fixes), {}});
        } else {
            locationEvents.emit({LocationEvent::Kind::failed, {}, {}, std::get<std::string>(answer)});
        }
        return;
    }
    if (!state.location) {
        locationEvents.emit({LocationEvent::Kind::failed, {}, {}, "the location is unknown"});
        return;
    }
    const MachineState::Location& here = *state.location;
    locationEvents.emit({LocationEvent::Kind::fixes,
                         {},
                         {LocationFix{here.latitude, here.longitude, here.accuracy, now()}},
                         {}});
}

// try_emplace stores nextAudioID only for an unseen id, so the first "a" gets 1, then "b" gets 2,
// and "a" again gives 1 without advancing the counter.
AudioDeviceID SimulatedMachine::Core::audioID(const std::string& id) {
    const auto [found, added] = audioIDs.try_emplace(id, nextAudioID);
    if (added) {
        ++nextAudioID;
    }
    return found->second;
}

// Maps a number back to a device by scanning the connected devices. A device whose id was never
// passed to audioID has no number and cannot be found.
MachineState::AudioDevice* SimulatedMachine::Core::audioDevice(AudioDeviceID number) {
    for (MachineState::AudioDevice& device : state.audioDevices) {
        if (const auto known = audioIDs.find(device.id); known != audioIDs.end() && known->second == number) {
            return &device;
        }
    }
    return nullptr;
}

// Returns null when no default output is set or when it names a device that is not connected.
MachineState::AudioDevice* SimulatedMachine::Core::defaultAudioDevice() {
    if (!state.defaultOutput) {
        return nullptr;
    }
    const auto found =
        std::ranges::find(state.audioDevices, *state.defaultOutput, &MachineState::AudioDevice::id);
    return found == state.audioDevices.end() ? nullptr : &*found;
}

void SimulatedMachine::Core::audioControlChanged(const MachineState::AudioDevice& device,
                                                 AudioControl control) {
    audioControlNotices.emit({audioID(device.id), control});
}

// Every call is counted, configured or not. An entry holding n makes the next n calls fail: with
// 2, the first call leaves 1, the second reaches 0 and erases the entry, and the third succeeds.
// The always value is never decremented, so it fails every time.
bool SimulatedMachine::Core::fails(const std::string& name) {
    ++counts[name];
    const auto found = failures.find(name);
    if (found == failures.end()) {
        return false;
    }
    if (found->second != always && --found->second <= 0) {
        failures.erase(found);
    }
    return true;
}

void SimulatedMachine::Core::failOperation(const std::string& name) {
    if (fails(name)) {
        throw OperationError(name + " failed (simulated)");
    }
}

// Unlike most members this locks by itself, so callers must not already hold the lock. A role
// listed in state.unavailable reports the stored reason.
Availability SimulatedMachine::Core::availability(const std::string& role) const {
    std::lock_guard guard(lock);
    const auto found = state.unavailable.find(role);
    return found == state.unavailable.end() ? Availability::yes() : Availability::no(found->second);
}

// The main flag goes to the display named by mainDisplay only when that display is connected.
// Otherwise it goes to the first listed display, so any non-empty list has exactly one main
// screen. A missing usable frame falls back to the full frame.
std::vector<Screen> SimulatedMachine::Core::screens() const {
    const bool mainKnown = state.mainDisplay && std::ranges::any_of(state.displays, [&](const auto& display) {
                               return display.id == *state.mainDisplay;
                           });
    std::vector<Screen> screens;
    for (const MachineState::Display& display : state.displays) {
        const bool main = mainKnown ? display.id == *state.mainDisplay : screens.empty();
        screens.push_back({display.number, display.uuid, display.name, display.frame, display.builtIn, main,
                           display.usableFrame.value_or(display.frame)});
    }
    return screens;
}

RunningApp SimulatedMachine::Core::runningApp(const MachineState::App& app) {
    return {app.pid, app.bundleID, app.name, app.path, app.regular, app.hidden};
}

// Throws rather than returning null, so callers can use the reference directly.
MachineState::App& SimulatedMachine::Core::app(int pid) {
    MachineState::App* found = state.findApp(pid);
    if (found == nullptr) {
        throw OperationError("no running app with pid " + std::to_string(pid));
    }
    return *found;
}

MachineState::Window& SimulatedMachine::Core::window(WindowElement element) {
    MachineState::Window* found = state.findWindow(element);
    if (found == nullptr) {
        throw OperationError("no " + describeElement(element));
    }
    return *found;
}

// A null app gives an event that carries no app.
void SimulatedMachine::Core::emit(WorkspaceEvent::Kind kind, const MachineState::App* app) {
    workspaceEvents.emit({kind, app == nullptr ? std::nullopt : std::optional(runningApp(*app))});
}

// Nothing is sent while the process is not trusted. Observers that are gone are pruned first, and
// only observers created for the element's pid are considered. A registration matches on the
// element itself or on the whole application.
void SimulatedMachine::Core::notify(const std::string& name, WindowElement element) {
    if (!state.trusted) {
        return;
    }
    std::erase_if(observers, [](const auto& weak) { return weak.expired(); });
    const WindowElement application = WindowElement::application(element.pid);
    for (const auto& weak : observers) {
        const auto observer = weak.lock();
        if (!observer || observer->pid != element.pid) {
            continue;
        }
        const bool registered = std::ranges::any_of(observer->registrations, [&](const auto& registration) {
            return registration.second == name &&
                   (registration.first == element || registration.first == application);
        });
        if (registered) {
            observer->subscribers.emit({name, element});
        }
    }
}

// For an application element this drops every registration of that pid, including those on its
// windows. For a window element it drops only that window's registrations.
void SimulatedMachine::Core::forgetRegistrations(WindowElement element) {
    for (const auto& weak : observers) {
        if (const auto observer = weak.lock()) {
            std::erase_if(observer->registrations, [&](const auto& registration) {
                return registration.first == element ||
                       (element.isApplication() && registration.first.pid == element.pid);
            });
        }
    }
}

// Sends a notice only when the app has a focused window. Apps without windows change focus
// silently.
void SimulatedMachine::Core::focusChanged(const MachineState::App& app) {
    if (app.focusedWindow) {
        notify(accessibility::focusedWindowChanged, {app.pid, *app.focusedWindow});
    }
}

// Acts only if except holds the front. The front is cleared first, so when no candidate exists no
// app is frontmost afterwards.
void SimulatedMachine::Core::passFront(int except) {
    if (state.frontPid != except) {
        return;
    }
    state.frontPid.reset();
    // Scans from the end of state.apps, i.e. the most recently launched app first.
    for (auto it = state.apps.rbegin(); it != state.apps.rend(); ++it) {
        if (it->pid != except && it->pid != state.ownPid && it->regular && !it->hidden) {
            activate(it->pid);
            return;
        }
    }
}

// Maps the flag onto the two modes, so this overload never starts an app behind. Windows are shown
// at once.
int SimulatedMachine::Core::launch(const std::string& appID, bool hidden) {
    return launch(appID, hidden ? Start::hidden : Start::front, false);
}

AppInstance SimulatedMachine::Core::instanceOf(const MachineState::App& app) {
    return {app.pid, app.bundleID.value_or(""), app.serial};
}

// Matches pid, serial and bundle id (a missing bundle id compares as ""), so an instance only
// finds the same run of an app.
MachineState::App* SimulatedMachine::Core::findInstance(const AppInstance& instance) {
    MachineState::App* found = state.findApp(instance.pid);
    return found != nullptr && found->serial == instance.serial &&
                   found->bundleID.value_or("") == instance.appID
               ? found
               : nullptr;
}

MachineState::App& SimulatedMachine::Core::runningInstance(const AppInstance& instance) {
    MachineState::App* found = findInstance(instance);
    if (found == nullptr) {
        throw OperationError("app " + instance.appID + " (pid " + std::to_string(instance.pid) +
                             ") is no longer running");
    }
    return *found;
}

// Without a workspace thread the task runs immediately on the caller's thread. Otherwise it runs
// after delay and only if the core still exists. The posted task does not take the lock itself.
void SimulatedMachine::Core::later(double delay, const std::shared_ptr<Core>& self,
                                   std::function<void(Core&)> task) {
    if (workspaceThread == nullptr) {
        task(*self);
        return;
    }
    workspaceThread
        ->postAfter(delay,
                    [weak = std::weak_ptr<Core>(self), task = std::move(task)] {
                        if (const auto core = weak.lock()) {
                            task(*core);
                        }
                    })
        .detach();
}

// Gives each copied window a fresh id, puts the new windows in front of any the app already has,
// and focuses the first one. It does nothing if the instance has quit or the app is no longer
// installed.
void SimulatedMachine::Core::showWindows(const AppInstance& instance) {
    MachineState::App* owner = findInstance(instance);
    const MachineState::InstalledApp* installed = state.findInstalled(instance.appID);
    if (owner == nullptr || installed == nullptr) {
        return;
    }
    std::vector<MachineState::Window> windows = installed->windows;
    for (MachineState::Window& window : windows) {
        window.id = state.nextWindowID++;
    }
    owner->windows.insert(owner->windows.begin(), windows.begin(), windows.end());
    for (const MachineState::Window& window : windows) {
        notify(accessibility::windowCreated, {owner->pid, window.id});
    }
    if (!windows.empty()) {
        owner->focusedWindow = windows.front().id;
        focusChanged(*owner);
    }
}

// For an app that is already running, launched is false and behind or hidden leave its state
// untouched.
OpenOutcome SimulatedMachine::Core::start(const std::string& appID, Start mode) {
    if (const MachineState::App* running = state.findAppByID(appID)) {
        const AppInstance instance = instanceOf(*running);
        if (mode == Start::front) {
            activate(instance.pid);
        }
        return {instance, false, std::nullopt};
    }
    const MachineState::InstalledApp* installed = state.findInstalled(appID);
    if (installed == nullptr) {
        return {std::nullopt, false, "no app \"" + appID + "\" is installed"};
    }
    if (installed->launchError) {
        return {std::nullopt, false, *installed->launchError};
    }
    // Windows are deferred only when they have a delay and there is a thread to post to. Without a
    // thread, a windowDelay is ignored and the windows appear at launch.
    const bool deferWindows = installed->windowDelay > 0 && workspaceThread != nullptr;
    const int pid = launch(appID, mode, deferWindows);
    const AppInstance instance = instanceOf(*state.findApp(pid));
    if (deferWindows) {
        const double delay = installed->windowDelay;
        workspaceThread
            ->postAfter(delay,
                        [weak = self, instance] {
                            if (const auto core = weak.lock()) {
                                std::lock_guard guard(core->lock);
                                core->showWindows(instance);
                            }
                        })
            .detach();
    }
    return {instance, true, std::nullopt};
}

// The title is the last path component. With no slash, npos + 1 wraps to 0 and the whole path
// becomes the title. Inserting at the front makes the new window the frontmost.
void SimulatedMachine::Core::openDocumentWindow(MachineState::App& owner, const std::string& path) {
    MachineState::Window window;
    window.id = state.nextWindowID++;
    window.document = fileURL(path);
    window.title = path.substr(path.find_last_of('/') + 1);
    owner.windows.insert(owner.windows.begin(), window);
    owner.focusedWindow = window.id;
    notify(accessibility::windowCreated, {owner.pid, window.id});
    focusChanged(owner);
}

bool SimulatedMachine::Core::documentExists(const std::string& path) const {
    return std::ranges::find(state.documents, path) != state.documents.end();
}

// Only the last component is examined, so "a.b/c" has no type. A leading dot (".bashrc") means no
// type, and "Report.PDF" gives "pdf".
std::optional<std::string> SimulatedMachine::Core::documentType(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    std::string extension = name.substr(dot + 1);
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The path must be listed in state.documents, not just have a known extension.
std::optional<std::string> SimulatedMachine::Core::documentHandler(const std::string& path) const {
    const std::optional<std::string> type = documentType(path);
    if (!documentExists(path) || !type) {
        return std::nullopt;
    }
    const auto found = state.documentHandlers.find(*type);
    return found == state.documentHandlers.end() ? std::nullopt : std::optional(found->second);
}

OpenOutcome SimulatedMachine::Core::startWithDocument(const std::string& appID, Start mode,
                                                      const std::string& path) {
    const MachineState::InstalledApp* installed = state.findInstalled(appID);
    OpenOutcome outcome;
    // installed is looked up first because the delay below also applies to a running app whose
    // installation is known.
    if (const MachineState::App* running = state.findAppByID(appID)) {
        outcome = {instanceOf(*running), false, std::nullopt};
        if (mode == Start::front) {
            activate(running->pid);
        }
    } else if (installed == nullptr) {
        return {std::nullopt, false, "no app \"" + appID + "\" is installed"};
    } else if (installed->launchError) {
        return {std::nullopt, false, *installed->launchError};
    } else {
        // Starts with deferWindows true, so the installed bare-start windows never appear; only
        // the document window is added.
        const int pid = launch(appID, mode, true);
        outcome = {instanceOf(*state.findApp(pid)), true, std::nullopt};
    }
    // Recorded before any window shows, so it is logged even if the app quits before a delayed
    // window appears.
    state.openedURLs.push_back({path, appID});
    // outcome.app is set by both branches that reach here. The lambda holds the instance, so a
    // quit or relaunch meanwhile means no window opens.
    const auto show = [path, instance = *outcome.app](Core& core) {
        if (MachineState::App* owner = core.findInstance(instance)) {
            core.openDocumentWindow(*owner, path);
        }
    };
    const double delay = installed != nullptr && workspaceThread != nullptr ? installed->windowDelay : 0;
    if (delay > 0) {
        workspaceThread
            ->postAfter(delay,
                        [weak = self, show] {
                            if (const auto core = weak.lock()) {
                                std::lock_guard guard(core->lock);
                                show(*core);
                            }
                        })
            .detach();
    } else {
        show(*this);
    }
    return outcome;
}

// Does not consult launchError, so an app that will fail to launch still reports its launch delay.
double SimulatedMachine::Core::openDelay(const std::string& appID) const {
    if (state.findAppByID(appID) != nullptr) {
        return 0;
    }
    const MachineState::InstalledApp* installed = state.findInstalled(appID);
    if (installed == nullptr) {
        throw OperationError("no app \"" + appID + "\" is installed");
    }
    return installed->launchDelay;
}

// An app that is already running is reused. Only front activates it; behind and hidden leave it as
// it is, even if visible.
int SimulatedMachine::Core::launch(const std::string& appID, Start mode, bool deferWindows) {
    const bool hidden = mode == Start::hidden;
    if (const MachineState::App* running = state.findAppByID(appID)) {
        const int pid = running->pid;
        if (mode == Start::front) {
            activate(pid);
        }
        return pid;
    }
    const MachineState::InstalledApp* installed = state.findInstalled(appID);
    if (installed == nullptr) {
        throw OperationError("no app \"" + appID + "\" is installed");
    }
    MachineState::App app;
    app.bundleID = installed->appID;
    app.name = installed->name;
    app.path = installed->path;
    app.regular = installed->regular;
    app.hidden = hidden;
    app.refusesQuit = installed->refusesQuit;
    if (!deferWindows) {
        app.windows = installed->windows;
    }
    return run(std::move(app), mode);
}

// Works on its own copy. The stored entry is used for the launched event, and the copy's pid and
// window ids equal the stored ones for the notices that follow.
int SimulatedMachine::Core::run(MachineState::App app, Start mode) {
    app.pid = state.nextPid++;
    app.serial = state.nextSerial++;
    for (MachineState::Window& window : app.windows) {
        window.id = state.nextWindowID++;
    }
    if (!app.windows.empty()) {
        app.focusedWindow = app.windows.front().id;
    }
    state.apps.push_back(app);
    emit(WorkspaceEvent::Kind::launched, &state.apps.back());
    for (const MachineState::Window& window : app.windows) {
        notify(accessibility::windowCreated, {app.pid, window.id});
    }
    if (mode == Start::front) {
        activate(app.pid);
    }
    return app.pid;
}

// Unhiding happens even when the app is already frontmost. The return below then skips the
// activated event and the focus notice.
void SimulatedMachine::Core::activate(int pid) {
    MachineState::App& target = app(pid);
    if (target.hidden) {
        target.hidden = false;
        emit(WorkspaceEvent::Kind::unhidden, &target);
    }
    if (state.frontPid == pid) {
        return;
    }
    state.frontPid = pid;
    emit(WorkspaceEvent::Kind::activated, &target);
    focusChanged(target);
}

// Hiding the frontmost app passes the front to another visible app.
void SimulatedMachine::Core::hide(int pid) {
    MachineState::App& target = app(pid);
    if (target.hidden) {
        return;
    }
    target.hidden = true;
    emit(WorkspaceEvent::Kind::hidden, &target);
    passFront(pid);
}

void SimulatedMachine::Core::unhide(int pid) {
    MachineState::App& target = app(pid);
    if (!target.hidden) {
        return;
    }
    target.hidden = false;
    emit(WorkspaceEvent::Kind::unhidden, &target);
}

// Copies the app because erase destroys the stored entry, which the terminated event still needs.
void SimulatedMachine::Core::quit(int pid) {
    if (pid == state.ownPid) {
        throw OperationError("this process cannot quit itself through the workspace");
    }
    const MachineState::App gone = app(pid);
    // Destroyed notices go out before the registrations are forgotten; in the other order,
    // observers would never hear of them.
    for (const MachineState::Window& window : gone.windows) {
        notify(accessibility::elementDestroyed, {pid, window.id});
    }
    forgetRegistrations(WindowElement::application(pid));
    std::erase_if(state.apps, [&](const MachineState::App& app) { return app.pid == pid; });
    emit(WorkspaceEvent::Kind::terminated, &gone);
    passFront(pid);
}

// The window is moved to the front even when it already has the focus. [A,B,C] with C focused
// becomes [C,A,B], and no notice is sent.
void SimulatedMachine::Core::focusWindow(WindowElement element) {
    MachineState::App& owner = app(element.pid);
    const auto found = std::ranges::find(owner.windows, element.id, &MachineState::Window::id);
    if (found == owner.windows.end()) {
        throw OperationError("no " + describeElement(element));
    }
    std::rotate(owner.windows.begin(), found, found + 1);
    if (owner.focusedWindow == element.id) {
        return;
    }
    owner.focusedWindow = element.id;
    focusChanged(owner);
}

// window() is called only to throw when the element does not exist, before any notice goes out.
void SimulatedMachine::Core::closeWindow(WindowElement element) {
    window(element);
    MachineState::App& owner = app(element.pid);
    // Notifies before forgetting, so observers registered on this window itself still receive its
    // destroyed notice.
    notify(accessibility::elementDestroyed, element);
    forgetRegistrations(element);
    std::erase_if(owner.windows, [&](const MachineState::Window& each) { return each.id == element.id; });
    if (owner.focusedWindow == element.id) {
        refocus(owner);
    }
}

// Picks the first non-minimised window in front-to-back order. If every remaining window is
// minimised, or none remain, the focus is cleared without a notice.
void SimulatedMachine::Core::refocus(MachineState::App& owner) {
    const auto next = std::ranges::find(owner.windows, false, &MachineState::Window::minimized);
    if (next == owner.windows.end()) {
        owner.focusedWindow.reset();
        return;
    }
    owner.focusedWindow = next->id;
    focusChanged(owner);
}

} // namespace ostrel
