/*
 * Drives the simulated machine. A single Core, owned by shared pointer, holds the machine state,
 * the lock, the notice lists and the failure and call counters, and every role object is built
 * over that same Core. Each driver method takes the core's lock, changes the state and emits the
 * matching notices, so role objects see the change on their next query and subscribers are told.
 * Given a VirtualTime, the core also gets event-store and workspace executors, and sleep()
 * advances that time outside the lock. failCalls(), stopFailing(), calls() and resetCalls() set
 * and read the per-name failure and call counts that the role objects consult.
 */
#include "platform/sim/SimulatedMachine.hpp"

#include "platform/OperationError.hpp"
#include "platform/sim/SimAccessibility.hpp"
#include "platform/sim/SimActivity.hpp"
#include "platform/sim/SimAppearance.hpp"
#include "platform/sim/SimAudio.hpp"
#include "platform/sim/SimCommands.hpp"
#include "platform/sim/SimDisplays.hpp"
#include "platform/sim/SimEventStore.hpp"
#include "platform/sim/SimKeychain.hpp"
#include "platform/sim/SimLocation.hpp"
#include "platform/sim/SimLoginItems.hpp"
#include "platform/sim/SimLogins.hpp"
#include "platform/sim/SimPower.hpp"
#include "platform/sim/SimScreenCapture.hpp"
#include "platform/sim/SimScripting.hpp"
#include "platform/sim/SimSession.hpp"
#include "platform/sim/SimWiFi.hpp"
#include "platform/sim/SimWorkspace.hpp"
#include "platform/sim/SimulatedMachineCore.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace ostrel {

// ---- The machine ----

SimulatedMachine::SimulatedMachine(MachineState state, VirtualTime* time) : core_(std::make_shared<Core>()) {
    core_->state = std::move(state);
    core_->time = time;
    // self is set before any role object is built over the core.
    core_->self = core_;
    workspace_ = std::make_unique<SimWorkspace>(core_);
    session_ = std::make_unique<SimSession>(core_);
    activity_ = std::make_unique<SimActivity>(core_);
    accessibility_ = std::make_unique<SimAccessibility>(core_);
    logins_ = std::make_unique<SimLogins>(core_);
    wifi_ = std::make_unique<SimWiFi>(core_);
    location_ = std::make_unique<SimLocation>(core_);
    displays_ = std::make_unique<SimDisplays>(core_);
    power_ = std::make_unique<SimPower>(core_);
    audio_ = std::make_unique<SimAudio>(core_);
    commands_ = std::make_unique<SimCommands>(core_);
    scripting_ = std::make_unique<SimScripting>(core_);
    events_ = std::make_unique<SimEventStore>(core_);
    // Without a VirtualTime the core gets no event-store or workspace executor here.
    if (time != nullptr) {
        core_->eventStoreThread = &time->makeExecutor("sim.eventStore");
        core_->workspaceThread = &time->makeExecutor("sim.workspace");
    }
    keychain_ = std::make_unique<SimKeychain>(core_);
    appearance_ = std::make_unique<SimAppearance>(core_);
    loginItems_ = std::make_unique<SimLoginItems>(core_);
    screenCapture_ = std::make_unique<SimScreenCapture>(core_);
}

SimulatedMachine::~SimulatedMachine() = default;

Workspace& SimulatedMachine::workspace() { return *workspace_; }
SessionEvents& SimulatedMachine::session() { return *session_; }
UserActivity& SimulatedMachine::activity() { return *activity_; }
WindowAccessibility& SimulatedMachine::accessibility() { return *accessibility_; }
LoginRecords& SimulatedMachine::logins() { return *logins_; }
WiFi& SimulatedMachine::wifi() { return *wifi_; }
Location& SimulatedMachine::location() { return *location_; }
Displays& SimulatedMachine::displays() { return *displays_; }
PowerSources& SimulatedMachine::power() { return *power_; }
AudioSystem& SimulatedMachine::audio() { return *audio_; }
CommandRunner& SimulatedMachine::commands() { return *commands_; }
BrowserScripting& SimulatedMachine::scripting() { return *scripting_; }
EventStore& SimulatedMachine::events() { return *events_; }
Keychain& SimulatedMachine::keychain() { return *keychain_; }
Appearance& SimulatedMachine::appearance() { return *appearance_; }
LoginItems& SimulatedMachine::loginItems() { return *loginItems_; }
ScreenCapture& SimulatedMachine::screenCapture() { return *screenCapture_; }
Platform SimulatedMachine::platform() {
    // The Platform takes fifteen roles. The command runner and login items are reached only
    // through their own accessors.
    return {*workspace_, *session_, *activity_, *accessibility_, *logins_, *wifi_, *location_,
            *audio_,     *displays_, *power_,    *scripting_,     *events_, *keychain_,
            *appearance_, *screenCapture_};
}

MachineState SimulatedMachine::state() const {
    std::lock_guard guard(core_->lock);
    // Returns a copy taken under the lock. inspect() avoids the copy by running the reader while
    // the lock is held.
    return core_->state;
}

void SimulatedMachine::inspect(const std::function<void(const MachineState&)>& reader) const {
    std::lock_guard guard(core_->lock);
    // The reader runs with the core's lock held for its whole duration.
    reader(core_->state);
}

void SimulatedMachine::setState(MachineState state) {
    std::lock_guard guard(core_->lock);
    // Replaces the whole state and emits no notice of any kind.
    core_->state = std::move(state);
}

void SimulatedMachine::installApp(MachineState::InstalledApp app) {
    std::lock_guard guard(core_->lock);
    // Any entry with the same appID is replaced, so installing twice leaves one entry, placed
    // last.
    std::erase_if(core_->state.installed, [&](const auto& installed) { return installed.appID == app.appID; });
    core_->state.installed.push_back(std::move(app));
}

int SimulatedMachine::launch(const std::string& appID) {
    std::lock_guard guard(core_->lock);
    // Unlike the workspace's launch(), the driver's launches check no failure name.
    return core_->launch(appID, false);
}

int SimulatedMachine::launchHidden(const std::string& appID) {
    std::lock_guard guard(core_->lock);
    return core_->launch(appID, true);
}

int SimulatedMachine::launchProgram(MachineState::App program) {
    std::lock_guard guard(core_->lock);
    // The program's own hidden flag picks its start mode: hidden or front, never behind.
    const Core::Start mode = program.hidden ? Core::Start::hidden : Core::Start::front;
    return core_->run(std::move(program), mode);
}

void SimulatedMachine::activate(int pid) {
    std::lock_guard guard(core_->lock);
    core_->activate(pid);
}

void SimulatedMachine::hide(int pid) {
    std::lock_guard guard(core_->lock);
    core_->hide(pid);
}

void SimulatedMachine::unhide(int pid) {
    std::lock_guard guard(core_->lock);
    core_->unhide(pid);
}

void SimulatedMachine::quit(int pid) {
    std::lock_guard guard(core_->lock);
    core_->quit(pid);
}

WindowElement SimulatedMachine::openWindow(int pid, MachineState::Window window) {
    std::lock_guard guard(core_->lock);
    MachineState::App& owner = core_->app(pid);
    // Ids come from a machine-wide counter: the window takes the current value and the counter
    // moves on.
    window.id = core_->state.nextWindowID++;
    // The new window goes first in its owner's list and becomes the focused window. windowCreated
    // is sent before the focus change.
    owner.windows.insert(owner.windows.begin(), window);
    owner.focusedWindow = window.id;
    const WindowElement element{pid, window.id};
    core_->notify(accessibility::windowCreated, element);
    core_->focusChanged(owner);
    return element;
}

void SimulatedMachine::closeWindow(WindowElement element) {
    std::lock_guard guard(core_->lock);
    core_->closeWindow(element);
}

void SimulatedMachine::focusWindow(WindowElement element) {
    std::lock_guard guard(core_->lock);
    core_->focusWindow(element);
}

void SimulatedMachine::moveWindow(WindowElement element, double x, double y) {
    std::lock_guard guard(core_->lock);
    MachineState::Window& window = core_->window(element);
    // A window with no frame starts from a default Rect. Only the origin changes; the size keeps
    // what the frame had.
    Rect frame = window.frame.value_or(Rect{});
    frame.x = x;
    frame.y = y;
    window.frame = frame;
    core_->notify(accessibility::windowMoved, element);
}

void SimulatedMachine::resizeWindow(WindowElement element, double width, double height) {
    std::lock_guard guard(core_->lock);
    MachineState::Window& window = core_->window(element);
    // Only the size changes; the origin keeps what the frame had, or the default Rect's if there
    // was none.
    Rect frame = window.frame.value_or(Rect{});
    frame.width = width;
    frame.height = height;
    window.frame = frame;
    core_->notify(accessibility::windowResized, element);
}

void SimulatedMachine::minimizeWindow(WindowElement element) {
    std::lock_guard guard(core_->lock);
    MachineState::Window& window = core_->window(element);
    // Minimizing an already minimized window does nothing and sends no notice.
    if (window.minimized) {
        return;
    }
    window.minimized = true;
    core_->notify(accessibility::windowMiniaturized, element);
    MachineState::App& owner = core_->app(element.pid);
    // The owner picks a new focus through refocus only if the minimized window was the focused
    // one.
    if (owner.focusedWindow == element.id) {
        core_->refocus(owner);
    }
}

void SimulatedMachine::unminimizeWindow(WindowElement element) {
    std::lock_guard guard(core_->lock);
    MachineState::Window& window = core_->window(element);
    if (!window.minimized) {
        return;
    }
    window.minimized = false;
    core_->notify(accessibility::windowDeminiaturized, element);
    // Unminimizing also focuses the window, after the deminiaturized notice.
    core_->focusWindow(element);
}

void SimulatedMachine::retitleWindow(WindowElement element, std::optional<std::string> title) {
    std::lock_guard guard(core_->lock);
    core_->window(element).title = std::move(title);
    core_->notify(accessibility::titleChanged, element);
}

void SimulatedMachine::changeDocument(WindowElement element, std::optional<std::string> document,
                                      std::optional<std::string> title) {
    std::lock_guard guard(core_->lock);
    MachineState::Window& window = core_->window(element);
    window.document = std::move(document);
    window.title = std::move(title);
    core_->notify(accessibility::titleChanged, element);
}

void SimulatedMachine::sleep(double seconds) {
    // NaN, infinity and negative values throw invalid_argument before any state is touched.
    if (!std::isfinite(seconds) || seconds < 0) {
        throw std::invalid_argument("sleep(): seconds must be finite and not negative");
    }
    {
        std::lock_guard guard(core_->lock);
        // Sleeping twice throws. willSleep is emitted before asleep is set, with the lock still
        // held.
        if (core_->state.asleep) {
            throw OperationError("the machine is asleep already");
        }
        core_->emit(WorkspaceEvent::Kind::willSleep, nullptr);
        core_->state.asleep = true;
    }
    // Outside the lock: the virtual time delivers what was posted, and those callbacks read the
    // machine.
    if (core_->time != nullptr) {
        try {
            core_->time->sleep(seconds);
        } catch (...) {
            // Driven from inside a task, or a bad duration: the machine stays awake.
            std::lock_guard guard(core_->lock);
            core_->state.asleep = false;
            // Clearing asleep before rethrowing keeps a failed sleep from leaving the machine
            // marked asleep.
            throw;
        }
    }
    std::lock_guard guard(core_->lock);
    // Uptime is advanced here only when there is no virtual time.
    if (core_->time == nullptr) {
        core_->state.uptime += seconds;
    }
    core_->state.asleep = false;
    // didWake is emitted after asleep is cleared, under the lock again.
    core_->emit(WorkspaceEvent::Kind::didWake, nullptr);
}

void SimulatedMachine::lock() {
    std::lock_guard guard(core_->lock);
    // Locking a locked session sends no second notice; unlock() behaves the same way.
    if (!core_->state.locked) {
        core_->state.locked = true;
        core_->sessionEvents.emit({SessionEvent::Kind::locked});
    }
}

void SimulatedMachine::unlock() {
    std::lock_guard guard(core_->lock);
    if (core_->state.locked) {
        core_->state.locked = false;
        core_->sessionEvents.emit({SessionEvent::Kind::unlocked});
    }
}

void SimulatedMachine::setIdle(std::optional<double> seconds) {
    std::lock_guard guard(core_->lock);
    // An idle time that went back is an input since the last one set.
    const std::optional<double> before = std::exchange(core_->state.idleSeconds, seconds);
    // Example: going from 30 to 5 fires the input waiters, and going from 5 to 30 does not.
    // Setting nullopt never fires, and a first value after nullopt always fires.
    if (seconds && (!before || *seconds < *before)) {
        core_->inputWaiters.fire();
    }
}

void SimulatedMachine::setTrusted(bool trusted) {
    std::lock_guard guard(core_->lock);
    core_->state.trusted = trusted;
    // A trust notice is sent on every call, even when the value is unchanged.
    core_->trustNotices.emit({});
}

void SimulatedMachine::setAvailability(const std::string& role, const Availability& availability) {
    std::lock_guard guard(core_->lock);
    // An available role is removed from the unavailable map. Otherwise its reason is stored,
    // replacing any earlier one.
    if (availability.available) {
        core_->state.unavailable.erase(role);
    } else {
        core_->state.unavailable[role] = availability.reason;
    }
}

void SimulatedMachine::addLoginRecord(LoginRecord record) {
    std::lock_guard guard(core_->lock);
    core_->state.loginRecords.push_back(std::move(record));
}

void SimulatedMachine::setUserName(std::string name) {
    std::lock_guard guard(core_->lock);
    core_->state.userName = std::move(name);
}

void SimulatedMachine::setDefaultHandler(const std::string& scheme, const std::string& appID) {
    std::lock_guard guard(core_->lock);
    // The scheme is stored as given. openPage lowercases a URL's scheme before lookup, so a
    // mixed-case key set here is never found by openPage.
    core_->state.defaultHandlers[scheme] = appID;
}

void SimulatedMachine::connectDisplay(MachineState::Display display) {
    std::lock_guard guard(core_->lock);
    // Any display with the same id is replaced, and a screen notice is sent each time.
    std::erase_if(core_->state.displays, [&](const auto& connected) { return connected.id == display.id; });
    core_->state.displays.push_back(std::move(display));
    core_->screenNotices.emit({});
}

void SimulatedMachine::disconnectDisplay(const std::string& id) {
    std::lock_guard guard(core_->lock);
    // Disconnecting an unknown id does nothing and sends no notice.
    if (std::erase_if(core_->state.displays, [&](const auto& connected) { return connected.id == id; }) == 0) {
        return;
    }
    if (core_->state.mainDisplay == id) {
        core_->state.mainDisplay.reset(); // the system picks another main screen: the first
    }
    core_->screenNotices.emit({});
}

void SimulatedMachine::addAudioDevice(MachineState::AudioDevice device) {
    std::lock_guard guard(core_->lock);
    std::erase_if(core_->state.audioDevices, [&](const auto& known) { return known.id == device.id; });
    core_->audioID(device.id);
    core_->state.audioDevices.push_back(std::move(device));
    core_->audioSystemNotices.emit(AudioSystemChange::devices);
}

void SimulatedMachine::removeAudioDevice(const std::string& id) {
    std::lock_guard guard(core_->lock);
    if (std::erase_if(core_->state.audioDevices, [&](const auto& known) { return known.id == id; }) == 0) {
        // Removing an unknown device throws, unlike disconnectDisplay().
        throw OperationError("no audio device \"" + id + "\"");
    }
    core_->audioIDs.erase(id);
    core_->audioSystemNotices.emit(AudioSystemChange::devices);
    // Unplugged headphones take the output with them; the system falls back to another device.
    if (core_->state.defaultOutput == id) {
        // The fallback is the first remaining device, or none. The devices notice is sent before
        // the defaultOutput one.
        core_->state.defaultOutput = core_->state.audioDevices.empty()
                                         ? std::nullopt
                                         : std::optional<std::string>(core_->state.audioDevices.front().id);
        core_->audioSystemNotices.emit(AudioSystemChange::defaultOutput);
    }
}

void SimulatedMachine::setDefaultOutput(std::optional<std::string> id) {
    std::lock_guard guard(core_->lock);
    // nullopt clears the default without any check; a named device must exist.
    if (id && std::ranges::find(core_->state.audioDevices, *id, &MachineState::AudioDevice::id) ==
                  core_->state.audioDevices.end()) {
        throw OperationError("no audio device \"" + *id + "\"");
    }
    // A notice is sent only when the default actually changes.
    if (core_->state.defaultOutput != id) {
        core_->state.defaultOutput = std::move(id);
        core_->audioSystemNotices.emit(AudioSystemChange::defaultOutput);
    }
}

void SimulatedMachine::setVolume(double volume) {
    std::lock_guard guard(core_->lock);
    MachineState::AudioDevice* device = core_->defaultAudioDevice();
    // With no default device, or one without a volume control, the call is ignored silently.
    if (device == nullptr || !device->volume) {
        return;
    }
    // Example: 1.5 becomes 1.0 and -0.2 becomes 0.0. A notice is sent only if the clamped value
    // differs from the current one.
    const double clamped = std::clamp(volume, 0.0, 1.0);
    if (*device->volume != clamped) {
        device->volume = clamped;
        core_->audioControlChanged(*device, AudioControl::volume);
    }
}

void SimulatedMachine::setMuted(bool muted) {
    std::lock_guard guard(core_->lock);
    MachineState::AudioDevice* device = core_->defaultAudioDevice();
    // A default device without a mute control ignores the call, just as for volume.
    if (device == nullptr || !device->muted) {
        return;
    }
    if (*device->muted != muted) {
        device->muted = muted;
        core_->audioControlChanged(*device, AudioControl::mute);
    }
}

void SimulatedMachine::setDataSource(const std::string& deviceID, std::string source) {
    // The length is checked before locking; it must be exactly four characters.
    if (source.size() != 4) {
        throw std::invalid_argument("setDataSource(): a data source is four characters");
    }
    std::lock_guard guard(core_->lock);
    const auto found = std::ranges::find(core_->state.audioDevices, deviceID, &MachineState::AudioDevice::id);
    if (found == core_->state.audioDevices.end()) {
        throw OperationError("no audio device \"" + deviceID + "\"");
    }
    // Setting the same source again sends no notice.
    if (found->dataSource != source) {
        found->dataSource = std::move(source);
        core_->audioControlChanged(*found, AudioControl::dataSource);
    }
}

void SimulatedMachine::joinWiFi(std::string network) {
    std::lock_guard guard(core_->lock);
    // A notice is sent even when rejoining the network already joined.
    core_->state.wifiNetwork = std::move(network);
    core_->wifiChanges.emit({});
}

void SimulatedMachine::leaveWiFi() {
    std::lock_guard guard(core_->lock);
    core_->state.wifiNetwork.reset();
    core_->wifiChanges.emit({});
}

void SimulatedMachine::moveTo(std::optional<MachineState::Location> location) {
    std::lock_guard guard(core_->lock);
    // No location notice is sent; only authorization changes send one here.
    core_->state.location = location;
}

void SimulatedMachine::setLocationAuthorization(MachineState::LocationAuthorization authorization) {
    std::lock_guard guard(core_->lock);
    core_->state.locationAuthorization = authorization;
    // The notice carries the authorization as Core::roleAuthorization maps it; its last two fields
    // are empty.
    core_->locationEvents.emit({LocationEvent::Kind::authorizationChanged, Core::roleAuthorization(authorization), {}, {}});
}

void SimulatedMachine::setWindowHelperInstallable(bool installable) {
    std::lock_guard guard(core_->lock);
    // No notice is sent; the setting is only stored.
    core_->windowHelperInstallable = installable;
}

void SimulatedMachine::setWindowHelperStatus(WindowHelperStatus status) {
    std::lock_guard guard(core_->lock);
    // A status change is announced on the same trust notices as setTrusted().
    core_->windowHelper = std::move(status);
    core_->trustNotices.emit({});
}

void SimulatedMachine::answerTrustRequests(bool grant) {
    std::lock_guard guard(core_->lock);
    // Only stored for requests made later; nothing is asked now.
    core_->trustAnswer = grant;
}

void SimulatedMachine::answerLocationRequests(MachineState::LocationAuthorization answer) {
    std::lock_guard guard(core_->lock);
    core_->authorizationAnswer = answer;
}

void SimulatedMachine::queueLocationFixes(std::vector<LocationFix> fixes) {
    std::lock_guard guard(core_->lock);
    // Each call appends one answer, after any already queued; failNextLocation() appends to the
    // same queue.
    core_->locationAnswers.emplace_back(std::move(fixes));
}

void SimulatedMachine::failNextLocation(std::string error) {
    std::lock_guard guard(core_->lock);
    core_->locationAnswers.emplace_back(std::move(error));
}

void SimulatedMachine::setPower(MachineState::Power power) {
    std::lock_guard guard(core_->lock);
    core_->state.power = power;
    // A power notice is sent on every call, even when the value is unchanged.
    core_->powerNotices.emit({});
}

void SimulatedMachine::addCalendar(MachineState::Calendar calendar) {
    std::lock_guard guard(core_->lock);
    // A calendar with the same id is replaced rather than duplicated.
    std::erase_if(core_->state.calendars, [&](const auto& known) { return known.id == calendar.id; });
    core_->state.calendars.push_back(std::move(calendar));
    core_->calendarNotices.emit({});
}

void SimulatedMachine::addCalendarEvent(MachineState::CalendarEvent event) {
    std::lock_guard guard(core_->lock);
    std::erase_if(core_->state.events, [&](const auto& known) { return known.id == event.id; });
    core_->state.events.push_back(std::move(event));
    core_->calendarNotices.emit({});
}

void SimulatedMachine::changeCalendarEvent(MachineState::CalendarEvent event) {
    std::lock_guard guard(core_->lock);
    const auto found = std::ranges::find(core_->state.events, event.id, &MachineState::CalendarEvent::id);
    // Changing an unknown event throws, whereas addCalendarEvent() would add it.
    if (found == core_->state.events.end()) {
        throw OperationError("no calendar event \"" + event.id + "\"");
    }
    *found = std::move(event);
    core_->calendarNotices.emit({});
}

void SimulatedMachine::removeCalendarEvent(const std::string& id) {
    std::lock_guard guard(core_->lock);
    // A notice is sent only when something was actually removed.
    if (std::erase_if(core_->state.events, [&](const auto& known) { return known.id == id; }) > 0) {
        core_->calendarNotices.emit({});
    }
}

void SimulatedMachine::notifyCalendarChanged() {
    // This emits without taking the core's lock, unlike the other calendar methods.
    core_->calendarNotices.emit({});
}

void SimulatedMachine::setCalendarAnswer(MachineState::Permission answer) {
    std::lock_guard guard(core_->lock);
    core_->state.calendarAnswer = answer;
}

int SimulatedMachine::calendarQuestions() const {
    std::lock_guard guard(core_->lock);
    return core_->calendarQuestions;
}

void SimulatedMachine::addLoginItem(const std::string& appID) {
    std::lock_guard guard(core_->lock);
    // Adding an item that is already listed changes nothing.
    if (std::ranges::find(core_->state.loginItems, appID) == core_->state.loginItems.end()) {
        core_->state.loginItems.push_back(appID);
    }
}

void SimulatedMachine::removeLoginItem(const std::string& appID) {
    std::lock_guard guard(core_->lock);
    // Removes every occurrence of the id; an absent id is not an error.
    std::erase(core_->state.loginItems, appID);
}

void SimulatedMachine::setKeychainItem(MachineState::KeychainItem item) {
    std::lock_guard guard(core_->lock);
    // Keychain items are keyed by service and account together; a match is replaced.
    std::erase_if(core_->state.keychain, [&](const auto& known) {
        return known.service == item.service && known.account == item.account;
    });
    core_->state.keychain.push_back(std::move(item));
}

void SimulatedMachine::setPermission(const std::string& name, MachineState::Permission permission) {
    std::lock_guard guard(core_->lock);
    // The count check comes first, so operator[] never inserts a default value before the
    // comparison.
    const bool changed = core_->state.permissions.count(name) == 0 || core_->state.permissions[name] != permission;
    core_->state.permissions[name] = permission;
    // The calendar store reports a change of its access like a change of its events.
    if (name == "calendar" && changed) {
        core_->calendarNotices.emit({});
    }
}

void SimulatedMachine::showTab(const std::string& browserID, MachineState::BrowserTab tab) {
    std::lock_guard guard(core_->lock);
    // The title is copied before the tab is moved into the map.
    const std::optional<std::string> title = tab.title;
    core_->state.frontTabs[browserID] = std::move(tab);
    // A browser's window is titled after its page: the focused window takes the new title.
    for (MachineState::App& app : core_->state.apps) {
        // Every running instance of the browser that has a focused window is retitled. A window
        // that already bears the title gets no notice.
        if (app.bundleID != browserID || !app.focusedWindow) {
            continue;
        }
        const WindowElement element{app.pid, *app.focusedWindow};
        MachineState::Window& window = core_->window(element);
        if (window.title != title) {
            window.title = title;
            core_->notify(accessibility::titleChanged, element);
        }
    }
}

void SimulatedMachine::closeTabs(const std::string& browserID) {
    std::lock_guard guard(core_->lock);
    // Window titles are left as they were, and no notice is sent.
    core_->state.frontTabs.erase(browserID);
}

void SimulatedMachine::setAutomation(const std::string& browserID, MachineState::Automation automation) {
    std::lock_guard guard(core_->lock);
    core_->state.automation[browserID] = automation;
}

std::vector<SimulatedMachine::CommandRun> SimulatedMachine::commandsRun() const {
    std::lock_guard guard(core_->lock);
    // Returns a copy, so the caller's list stays the same even if more commands run later.
    return core_->commandsRun;
}

std::vector<std::string> SimulatedMachine::scriptsRun() const {
    std::lock_guard guard(core_->lock);
    return core_->scriptsRun;
}

int SimulatedMachine::automationQuestions() const {
    std::lock_guard guard(core_->lock);
    return core_->automationQuestions;
}

// ---- Displays and power ----

namespace {

MachineState::Display& connectedDisplay(MachineState& state, const std::string& id) {
    // An unknown id throws, which aborts the calling driver method before it changes anything.
    const auto found = std::ranges::find(state.displays, id, &MachineState::Display::id);
    if (found == state.displays.end()) {
        throw OperationError("no connected display " + id);
    }
    return *found;
}

} // namespace

void SimulatedMachine::arrangeDisplay(const std::string& id, double x, double y) {
    std::lock_guard guard(core_->lock);
    MachineState::Display& display = connectedDisplay(core_->state, id);
    display.frame.x = x;
    display.frame.y = y;
    core_->screenNotices.emit({});
}

void SimulatedMachine::setMainDisplay(const std::string& id) {
    std::lock_guard guard(core_->lock);
    // Called only for its check, so an unknown id throws before mainDisplay changes.
    connectedDisplay(core_->state, id);
    core_->state.mainDisplay = id;
    core_->screenNotices.emit({});
}

void SimulatedMachine::setDisplayKeptAwake(bool kept) {
    std::lock_guard guard(core_->lock);
    // No notice is sent; the flag is only stored.
    core_->state.displayKeptAwake = kept;
}

void SimulatedMachine::setReduceMotion(bool on) {
    std::lock_guard guard(core_->lock);
    // A notice is sent only when the setting actually changes.
    if (core_->state.reduceMotion == on) {
        return;
    }
    core_->state.reduceMotion = on;
    core_->appearanceChanges.emit({});
}

void SimulatedMachine::failCalls(const std::string& name, int times) {
    std::lock_guard guard(core_->lock);
    // A count of 0 clears the entry, like stopFailing(), and any negative count is stored as
    // always. A positive count is stored as given.
    if (times == 0) {
        core_->failures.erase(name);
    } else {
        core_->failures[name] = times < 0 ? always : times;
    }
}

void SimulatedMachine::stopFailing(const std::string& name) {
    std::lock_guard guard(core_->lock);
    core_->failures.erase(name);
}

int SimulatedMachine::calls(const std::string& name) const {
    std::lock_guard guard(core_->lock);
    const auto found = core_->counts.find(name);
    // A name never counted reads as 0.
    return found == core_->counts.end() ? 0 : found->second;
}

void SimulatedMachine::resetCalls() {
    std::lock_guard guard(core_->lock);
    // Only the call counts are cleared; failures set with failCalls() stay in force.
    core_->counts.clear();
}

} // namespace ostrel
