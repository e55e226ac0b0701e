/*
 * Drives a simulated machine the way a student's hands would, on a virtual clock measured in
 * milliseconds. The constructor sets the machine up once: installed apps, link and document
 * handlers, the document list, the timetable calendar, grants, the built-in display and the
 * built-in audio. Each action takes a target time, first brings the clock there through passTime,
 * which also keeps the idle reading current, and usually records input. recent_ holds window ids
 * with the most recently used first, and it orders windows, picks the window to close and picks
 * the window to restore. Reads return references to mutable cached members that the next call of
 * the same read overwrites.
 */
#include "semester/StudentHands.hpp"

#include "core/foundation/Date.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "semester/SimulatedComputer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace ostrel::semester {

namespace {

// In milliseconds, so one minute. A five-minute passTime from 0 to 300000 steps to 60000, 120000,
// 180000 and 240000, then lands on 300000, setting idle five times.
constexpr std::int64_t idleStep = 60'000; // how often the idle time is brought up to date

// A place's Wi-Fi network, where nullopt means none, and the location handed to moveTo.
struct PlaceInfo {
    std::optional<std::string> network;
    MachineState::Location location;
};

// Any place that is not listed, including elsewhere, falls through to the fallback location with
// no network.
PlaceInfo placeInfo(Place place) {
    switch (place) {
    case Place::home:
        return {"Home-5G", {52.5421, 13.4124, 30}};
    case Place::campus:
        return {"eduroam", {52.4566, 13.2953, 25}};
    case Place::library:
        return {"Library", {52.4603, 13.3021, 20}};
    case Place::elsewhere:
        break;
    }
    return {std::nullopt, {52.5200, 13.4050, 65}};
}

// Its 1512-point width is the boundary this file uses: frames with x at or beyond 1512 count as
// lying on the external display.
MachineState::Display builtInDisplay() {
    MachineState::Display display;
    display.id = "eDP-1";
    display.name = "eDP-1"; // a laptop panel without a name of its own goes by its output
    display.frame = {0, 0, 1512, 982};
    display.scale = 2;
    display.builtIn = true;
    display.number = 1;
    display.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    return display;
}

// Placed right of the built-in panel at x 1512; y -458 plus height 1440 gives 982, so both
// displays share a bottom edge.
MachineState::Display dellDisplay() {
    MachineState::Display display;
    display.id = StudentHands::externalDisplayID;
    display.name = "DELL U2720Q";
    display.frame = {1512, -458, 2560, 1440};
    display.number = 2;
    display.uuid = StudentHands::externalDisplayUUID;
    return display;
}

// A mute state is set only when a volume is given, so a device built without a volume has neither,
// and changeVolume and toggleMute leave it alone.
MachineState::AudioDevice device(std::string id, std::string name, AudioTransport transport, bool output,
                                 std::optional<std::string> source, std::optional<double> volume) {
    MachineState::AudioDevice device;
    device.id = std::move(id);
    device.name = std::move(name);
    device.transport = transport;
    device.output = output;
    device.dataSource = std::move(source);
    device.volume = volume;
    device.muted = volume ? std::optional<bool>(false) : std::nullopt;
    return device;
}

// The HDMI output that comes and goes with the external display; it is added without becoming the
// default output.
const std::string displayAudioID = "alsa_output.pci-0000_00_1f.3.hdmi-stereo";

// Returns the lower-cased text after the last dot, or empty when there is no dot or the dot sits
// in a directory name. "/a.b/notes" gives empty because the dot comes before the last slash;
// "Lecture.PDF" gives "pdf"; "file." gives empty.
std::string extension(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// The text after the last slash, or the whole path when it has no slash.
std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The notes editor names its window after the file it shows.
std::string editorTitle(const std::string& path) {
    return fileName(path) + " - " + SimulatedComputer::app(SimulatedComputer::notes()).name;
}

// A browser names its window after the page; the address without its scheme stands in for it.
std::string pageTitle(const std::string& url) {
    const auto scheme = url.find("://");
    return scheme == std::string::npos ? url : url.substr(scheme + 3);
}

// Times are converted from milliseconds to seconds. The id joins key and occurrence, so each
// occurrence of a recurring event gets its own id while externalID stays shared. Only the first
// link becomes the url.
MachineState::CalendarEvent calendarEvent(const CalendarEvent& event) {
    MachineState::CalendarEvent entry;
    entry.id = event.key + "/" + std::to_string(event.occurrence);
    entry.calendarID = StudentHands::calendarID;
    entry.title = event.title;
    entry.start = static_cast<Date>(event.start) / 1000.0;
    entry.end = static_cast<Date>(event.end) / 1000.0;
    entry.location = event.location;
    if (!event.links.empty()) {
        entry.url = event.links.front();
    }
    entry.externalID = event.key;
    entry.occurrence = static_cast<Date>(event.occurrence) / 1000.0;
    entry.recurring = event.recurring;
    return entry;
}

// An app with no windows, or with only minimized windows, is not visible; the hidden flag is not
// consulted here.
bool visible(const MachineState::App& app) {
    return std::any_of(app.windows.begin(), app.windows.end(),
                       [](const MachineState::Window& window) { return !window.minimized; });
}

} // namespace

// Sets up everything the student's machine has before any action runs.
StudentHands::StudentHands(SimulatedMachine& machine, VirtualTime& time,
                           const std::vector<CalendarEvent>& calendar, const std::vector<Course>& courses,
                           std::uint64_t seed)
    : machine_(machine), time_(time), random_(Random::mix(seed, 0x3ad)) {
    for (const AppInfo& info : SimulatedComputer::apps()) {
        MachineState::InstalledApp app;
        app.appID = info.appID;
        app.name = info.name;
        app.path = info.path;
        machine_.installApp(std::move(app));
    }
    machine_.setDefaultHandler("https", SimulatedComputer::browser());
    machine_.setDefaultHandler("http", SimulatedComputer::browser());
    // Document types and files have no driver operation: they are how the machine was set up.
    MachineState state = machine_.state();
    // The courses' documents and the notes files, the courses' and the student's own.
    std::vector<std::string> documents;
    // Each course contributes its extra documents, its main document and its notes file if it has
    // one; duplicates are dropped further down.
    for (const Course& course : courses) {
        documents.insert(documents.end(), course.documents.begin(), course.documents.end());
        documents.push_back(course.document);
        if (course.note) {
            documents.push_back(SimulatedComputer::notesFile(*course.note));
        }
    }
    for (const std::string& title : SimulatedComputer::otherNotes()) {
        documents.push_back(SimulatedComputer::notesFile(title));
    }
    for (const std::string& document : documents) {
        if (const std::string ext = extension(document); !ext.empty()) {
            // Documents with the same extension overwrite each other's entry, so the last one
            // listed decides the handler.
            state.documentHandlers[ext] = SimulatedComputer::appFor(document);
        }
        // Keeps the existing order and skips documents the state already lists, including ones
        // listed before this constructor ran.
        if (std::find(state.documents.begin(), state.documents.end(), document) == state.documents.end()) {
            state.documents.push_back(document);
        }
    }
    // The edited state goes back in one write, after all documents and handlers are collected.
    machine_.setState(std::move(state));

    machine_.setPermission("calendar", MachineState::Permission::granted);
    // Every timetable event goes into this one calendar.
    machine_.addCalendar({calendarID, "Timetable"});
    for (const CalendarEvent& event : calendar) {
        machine_.addCalendarEvent(calendarEvent(event));
    }
    // These grants are set once here, and nothing in this file withdraws them.
    machine_.setLocationAuthorization(MachineState::LocationAuthorization::always);
    machine_.setTrusted(true);
    MachineState::Automation automation;
    automation.permission = MachineState::Permission::granted;
    machine_.setAutomation(SimulatedComputer::browser(), automation);

    // The machine starts with the built-in display only; connectExternalDisplay adds the other
    // one.
    machine_.connectDisplay(builtInDisplay());
    machine_.addAudioDevice(
        device(speakersID, "Built-in Audio Analog Stereo", AudioTransport::builtIn, true, "ispk", 0.5));
    machine_.addAudioDevice(device("alsa_input.pci-0000_00_1f.3.analog-stereo",
                                   "Built-in Audio Analog Stereo", AudioTransport::builtIn, false,
                                   std::nullopt, std::nullopt));
    // Speakers stay the default until connectHeadphones switches to headphones and back.
    machine_.setDefaultOutput(std::string(speakersID));
    // Idle time and battery drain both count from construction; updatePower then publishes the
    // starting charge with zero minutes elapsed.
    lastInput_ = now();
    batteryAt_ = now();
    updatePower();
}

// The hook runs at the end of the first boot only, since later boots become wakes; setting it
// after that first boot has no effect.
void StudentHands::onFirstBoot(std::function<void()> hook) {
    onFirstBoot_ = std::move(hook);
}

// Raises lastTrigger_ to ts only if ts is later. On failure compare_exchange_weak reloads seen, so
// the loop retries until the stored value is at least ts; with 500 stored, a call with 300 never
// enters the loop.
void StudentHands::noteTrigger(std::int64_t ts) {
    std::int64_t seen = lastTrigger_.load();
    while (seen < ts && !lastTrigger_.compare_exchange_weak(seen, ts)) {
    }
}

std::optional<std::int64_t> StudentHands::lastTrigger() const {
    const std::int64_t seen = lastTrigger_.load();
    // The lowest int64 value marks that no trigger has been noted yet.
    return seen == std::numeric_limits<std::int64_t>::min() ? std::nullopt : std::optional(seen);
}

// A fixed lookup; elsewhere has no network.
std::optional<std::string> StudentHands::network(Place place) {
    return placeInfo(place).network;
}

// ---- Reads ----

std::int64_t StudentHands::now() const {
    // The virtual clock in whole milliseconds, or 0 when it cannot be rounded.
    return roundedMilliseconds(time_.clock().now()).value_or(0);
}

bool StudentHands::locked() const {
    return machine_.read([](const MachineState& state) { return state.locked; });
}

const std::string& StudentHands::front() const {
    // Empty when no app is in front or the front app has no bundle ID. The reference stays valid
    // only until the next call.
    front_ = machine_.read([](const MachineState& state) {
        const MachineState::App* app = state.frontPid ? state.findApp(*state.frontPid) : nullptr;
        return app != nullptr ? app->bundleID.value_or("") : "";
    });
    return front_;
}

const std::vector<std::string>& StudentHands::running() const {
    // Cleared and refilled on each call, so a held reference changes under the caller. The
    // machine's own process, non-regular apps and apps without a bundle ID are left out.
    running_.clear();
    machine_.read([this](const MachineState& state) {
        for (const MachineState::App& app : state.apps) {
            if (app.pid != state.ownPid && app.regular && app.bundleID) {
                running_.push_back(*app.bundleID);
            }
        }
    });
    return running_;
}

bool StudentHands::isHidden(const std::string& appID) const {
    return machine_.read([&](const MachineState& state) {
        // An app that is not running counts as not hidden.
        const MachineState::App* app = state.findAppByID(appID);
        return app != nullptr && app->hidden;
    });
}

const std::vector<StudentComputer::Window>& StudentHands::windows() const {
    machine_.read([this](const MachineState& state) { windowsOf(state); });
    return windows_;
}

// Bumps the front app's focused window first, so focus changed on the machine still ranks first.
// Windows missing from recent_ get rank recent_.size() and, since the sort is stable, keep machine
// order after the ranked ones: with recent_ [7, 3] and windows 3, 9, 7 the order becomes 7, 3, 9.
// Minimized windows are included.
void StudentHands::windowsOf(const MachineState& state) const {
    if (const MachineState::App* app = state.frontPid ? state.findApp(*state.frontPid) : nullptr;
        app != nullptr && app->focusedWindow) {
        bump(*app->focusedWindow);
    }
    struct Ranked {
        std::size_t rank;
        Window window;
    };
    std::vector<Ranked> ranked;
    for (const MachineState::App& app : state.apps) {
        if (app.pid == state.ownPid) {
            continue;
        }
        for (const MachineState::Window& window : app.windows) {
            const auto found = std::find(recent_.begin(), recent_.end(), window.id);
            ranked.push_back({static_cast<std::size_t>(found - recent_.begin()),
                              Window{app.bundleID.value_or(""), window.document, window.title,
                                     window.frame.value_or(Rect{}), window.minimized}});
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    windows_.clear();
    for (Ranked& entry : ranked) {
        windows_.push_back(std::move(entry.window));
    }
}

bool StudentHands::externalDisplay() const {
    // Matched by id only.
    return machine_.read([](const MachineState& state) {
        return std::any_of(
            state.displays.begin(), state.displays.end(),
            [](const MachineState::Display& display) { return display.id == externalDisplayID; });
    });
}

bool StudentHands::headphones() const {
    // Present means the headphones device is in the device list, whether or not it is the default
    // output.
    return machine_.read([](const MachineState& state) {
        return std::any_of(state.audioDevices.begin(), state.audioDevices.end(),
                           [](const MachineState::AudioDevice& device) { return device.id == headphonesID; });
    });
}

// ---- Time ----

void StudentHands::passTime(std::int64_t t) {
    if (asleep_) {
        return; // the time asleep passes at once when the machine wakes
    }
    // Idle time is a reading, not a clock: it is brought up to date as time moves.
    while (now() + idleStep < t) {
        time_.advanceTo(static_cast<Date>(now() + idleStep) / 1000.0);
        machine_.setIdle(static_cast<double>(now() - lastInput_) / 1000.0);
    }
    time_.advanceTo(static_cast<Date>(t) / 1000.0);
    // The clamp keeps idle from going negative when lastInput_ is later than the clock.
    machine_.setIdle(static_cast<double>(std::max<std::int64_t>(0, now() - lastInput_)) / 1000.0);
}

void StudentHands::input(std::int64_t t) {
    // Time passes first so the input is stamped at t, and then idle restarts from zero.
    passTime(t);
    lastInput_ = now();
    machine_.setIdle(0.0);
}

void StudentHands::after(std::int64_t from, std::int64_t low, std::int64_t high) {
    // Jumps to a random moment between from plus low and from plus high, in milliseconds, without
    // recording input.
    passTime(from + random_.between(low, high));
}

void StudentHands::advance(std::int64_t t) {
    // Unlike input, this leaves lastInput_ alone, so idle keeps growing.
    passTime(t);
}

// ---- The machine ----

void StudentHands::goTo(Place place) {
    // A place without a network leaves the current Wi-Fi only if one is joined; the location moves
    // either way.
    const PlaceInfo info = placeInfo(place);
    if (info.network) {
        machine_.joinWiFi(*info.network);
    } else if (machine_.read([](const MachineState& state) { return state.wifiNetwork.has_value(); })) {
        machine_.leaveWiFi();
    }
    machine_.moveTo(info.location);
}

void StudentHands::updatePower() {
    // Integrates the charge since batteryAt_: +0.8 per minute on the charger, -0.16 on battery,
    // clamped to 5 to 100. Thirty minutes on battery from 50 gives 45.2, shown as 45. Charging is
    // reported below 99.5, the value that rounds to 100. batteryAt_ never moves backwards.
    const std::int64_t at = now();
    const double minutes = static_cast<double>(std::max<std::int64_t>(0, at - batteryAt_)) / 60'000.0;
    batteryAt_ = std::max(batteryAt_, at);
    battery_ = std::clamp(battery_ + (charger_ ? 0.8 : -0.16) * minutes, 5.0, 100.0);
    MachineState::Power power;
    power.source = charger_ ? MachineState::PowerSource::ac : MachineState::PowerSource::battery;
    power.percent = std::round(battery_);
    power.charging = charger_ && battery_ < 99.5;
    machine_.setPower(power);
}

void StudentHands::boot(std::int64_t t, Place place) {
    // A second boot is a wake. On the first boot the battery clock starts after passTime, so time
    // before boot costs no charge. The file manager comes forward without a window of its own,
    // then the place, power and input are set, and the hook runs last.
    if (booted_) {
        wake(t, place);
        return;
    }
    booted_ = true;
    asleep_ = false;
    passTime(t);
    batteryAt_ = now();
    machine_.unlock();
    bringForward(SimulatedComputer::fileManager(), false);
    goTo(place);
    updatePower();
    input(now());
    if (onFirstBoot_) {
        onFirstBoot_();
    }
}

void StudentHands::wake(std::int64_t t, Place place) {
    // Waking a machine that never booted boots it. Asleep, charge drops 0.01 per minute slept:
    // eight hours, 480 minutes, cost 4.8. batteryAt_ is reset after machine_.sleep so updatePower
    // does not bill the asleep span again at the awake rate.
    if (!booted_) {
        boot(t, place);
        return;
    }
    if (asleep_) {
        asleep_ = false;
        const std::int64_t slept = std::max<std::int64_t>(0, t - now());
        battery_ = std::clamp(battery_ - 0.01 * static_cast<double>(slept) / 60'000.0, 5.0, 100.0);
        // Carried elsewhere while asleep, it wakes without the old network: a machine that woke
        // still on it would set up for where it was, not where it is.
        if (const auto network = machine_.read([](const MachineState& state) { return state.wifiNetwork; });
            network && network != placeInfo(place).network) {
            machine_.leaveWiFi();
        }
        machine_.sleep(static_cast<double>(slept) / 1000.0);
        batteryAt_ = now();
        // Headphones drop their connection to a sleeping machine.
        if (headphones()) {
            machine_.removeAudioDevice(headphonesID);
        }
    } else {
        passTime(t);
    }
    // Idle counts from waking, before the network and unlock delays below.
    lastInput_ = now();
    // The network comes back within a second or two, now and then only later.
    const bool quickly = random_.chance(0.9);
    // Nine times in ten the network is back in 0.2 to 2 seconds; otherwise 6 to 20 seconds.
    after(now(), quickly ? 200 : 6'000, quickly ? 2'000 : 20'000);
    goTo(place);
    updatePower();
    // The unlock comes 4 to 25 seconds after the network and counts as input.
    after(now(), 4'000, 25'000);
    unlock(now());
}

void StudentHands::sleep(std::int64_t t) {
    // Power is brought up to date before asleep_ is set, so the awake time up to the lid closing
    // is billed; after that passTime returns at once until the next wake.
    passTime(t);
    updatePower();
    // The screen locks as the lid closes; the time asleep passes at the next wake.
    machine_.lock();
    asleep_ = true;
}

void StudentHands::lock(std::int64_t t) {
    // Unlike sleep, locking leaves asleep_ false, so time keeps passing.
    passTime(t);
    machine_.lock();
}

void StudentHands::unlock(std::int64_t t) {
    passTime(t);
    // Unlocking counts as input and resets idle.
    machine_.unlock();
    input(now());
}

void StudentHands::connectExternalDisplay(std::int64_t t, bool connected) {
    passTime(t);
    if (connected) {
        machine_.connectDisplay(dellDisplay());
        machine_.addAudioDevice(device(displayAudioID, "Built-in Audio Digital Stereo (HDMI)",
                                       AudioTransport::hdmi, true, std::nullopt, 0.6));
        // Disconnecting leaves charger_ as it is; only plugCharger turns it off.
        charger_ = true; // the dock powers the machine
    } else if (externalDisplay()) {
        // Windows on the external display come back to the built-in one.
        const std::vector<WindowElement> outside = machine_.read([](const MachineState& state) {
            std::vector<WindowElement> found;
            for (const MachineState::App& app : state.apps) {
                for (const MachineState::Window& window : app.windows) {
                    // Windows without a frame stay where they are; the others move to (40, 40) on
                    // the built-in panel.
                    if (window.frame && window.frame->x >= 1512) {
                        found.push_back({app.pid, window.id});
                    }
                }
            }
            return found;
        });
        for (const WindowElement& window : outside) {
            machine_.moveWindow(window, 40, 40);
        }
        machine_.disconnectDisplay(externalDisplayID);
        machine_.removeAudioDevice(displayAudioID);
    }
    updatePower();
}

// Connecting makes the headphones the default output; disconnecting acts only if they are present
// and hands output back to the speakers.
void StudentHands::connectHeadphones(std::int64_t t, bool connected) {
    passTime(t);
    if (connected) {
        machine_.addAudioDevice(
            device(headphonesID, "Headphones", AudioTransport::bluetooth, true, "hdpn", 0.35));
        machine_.setDefaultOutput(std::string(headphonesID));
    } else if (headphones()) {
        machine_.removeAudioDevice(headphonesID);
        machine_.setDefaultOutput(std::string(speakersID));
    }
}

void StudentHands::plugCharger(std::int64_t t, bool plugged) {
    // The first updatePower bills the elapsed time at the old rate; the second publishes the new
    // power source.
    passTime(t);
    updatePower();
    charger_ = plugged;
    updatePower();
}

// ---- Apps and windows ----

void StudentHands::bump(std::uint64_t window) const {
    // Removes any earlier entry before inserting at the front, so recent_ holds each id once, the
    // most recent first.
    std::erase(recent_, window);
    recent_.insert(recent_.begin(), window);
}

int StudentHands::bringForward(const std::string& appID, bool ownWindow) {
    // pid 0 stands for not running: such an app is launched rather than activated.
    int pid = machine_.read([&](const MachineState& state) {
        const MachineState::App* app = state.findAppByID(appID);
        return app != nullptr ? app->pid : 0;
    });
    if (pid != 0) {
        machine_.activate(pid);
    } else {
        pid = machine_.launch(appID);
    }
    // A window is opened only when the app has none visible. An app that cannot be found after
    // launch counts as shown, so no window is opened.
    if (ownWindow && SimulatedComputer::opensWindow(appID)) {
        const bool shown = machine_.read([pid](const MachineState& state) {
            const MachineState::App* app = state.findApp(pid);
            return app == nullptr || visible(*app);
        });
        if (!shown) {
            MachineState::Window window;
            window.title = SimulatedComputer::app(appID).name;
            window.frame = layoutFrame();
            bump(machine_.openWindow(pid, std::move(window)).id);
        }
    }
    return pid;
}

void StudentHands::focus(WindowElement element) {
    // A window that no longer exists is ignored. A minimized one is restored, any other is
    // focused, and either way it moves to the front of recent_.
    const std::optional<bool> minimized =
        machine_.read([&element](const MachineState& state) -> std::optional<bool> {
            const MachineState::Window* window = state.findWindow(element);
            return window != nullptr ? std::optional<bool>(window->minimized) : std::nullopt;
        });
    if (!minimized) {
        return;
    }
    if (*minimized) {
        machine_.unminimizeWindow(element);
    } else {
        machine_.focusWindow(element);
    }
    bump(element.id);
}

std::optional<WindowElement> StudentHands::frontWindow() const {
    return machine_.read([](const MachineState& state) { return frontWindowOf(state); });
}

// Prefers the focused window if it is not minimized, then the first unminimized window in the
// app's order; none for the machine's own process.
std::optional<WindowElement> StudentHands::frontWindowOf(const MachineState& state) {
    const MachineState::App* app = state.frontPid ? state.findApp(*state.frontPid) : nullptr;
    if (app == nullptr || app->pid == state.ownPid) {
        return std::nullopt;
    }
    if (app->focusedWindow) {
        const MachineState::Window* focused = state.findWindow({app->pid, *app->focusedWindow});
        if (focused != nullptr && !focused->minimized) {
            return WindowElement{app->pid, focused->id};
        }
    }
    for (const MachineState::Window& window : app->windows) {
        if (!window.minimized) {
            return WindowElement{app->pid, window.id};
        }
    }
    return std::nullopt;
}

// A student keeps about ten windows: the one longest out of use goes.
void StudentHands::closeOldest() {
    // Counts every window of other apps, minimized ones included. The largest rank wins, and
    // windows missing from recent_ share rank recent_.size(), so the first such window met is
    // chosen. With 11 windows one is closed; each call closes at most one.
    std::optional<WindowElement> oldest;
    std::size_t count = 0;
    machine_.read([&](const MachineState& state) {
        std::size_t oldestRank = 0;
        for (const MachineState::App& app : state.apps) {
            if (app.pid == state.ownPid) {
                continue;
            }
            for (const MachineState::Window& window : app.windows) {
                ++count;
                const auto rank = static_cast<std::size_t>(
                    std::find(recent_.begin(), recent_.end(), window.id) - recent_.begin());
                if (!oldest || rank > oldestRank) {
                    oldest = WindowElement{app.pid, window.id};
                    oldestRank = rank;
                }
            }
        }
    });
    if (count > 10 && oldest) {
        machine_.closeWindow(*oldest);
        std::erase(recent_, oldest->id);
    }
}

Rect StudentHands::layoutFrame() {
    // Built-in choices are full width, left half, right half and a centred frame; external ones
    // are full width, left half and right half.
    static const std::array<Rect, 4> builtIn = {Rect{0, 25, 1512, 957}, Rect{0, 25, 756, 957},
                                                Rect{756, 25, 756, 957}, Rect{180, 90, 1150, 800}};
    static const std::array<Rect, 3> external = {Rect{1512, -433, 2560, 1415}, Rect{1512, -433, 1280, 1415},
                                                 Rect{2792, -433, 1280, 1415}};
    // With no external display the 0.7 chance is never drawn, which changes the later draws from
    // the same seed.
    Rect frame = externalDisplay() && random_.chance(0.7) ? external[random_.index(external.size())]
                                                          : builtIn[random_.index(builtIn.size())];
    // Nudging shifts x by up to 60 and y by up to 40 and narrows the width by up to 120. The left
    // half {0, 25, 756, 957} nudged by 30, 10 and 100 becomes {30, 35, 656, 957}; the height never
    // changes.
    if (random_.chance(0.3)) {
        frame.x += static_cast<double>(random_.between(0, 60));
        frame.y += static_cast<double>(random_.between(0, 40));
        frame.width -= static_cast<double>(random_.between(0, 120));
    }
    return frame;
}

void StudentHands::activate(std::int64_t t, std::string appID) {
    // Records input first, then brings the app forward with a window of its own when it has none
    // visible.
    input(t);
    bringForward(appID, true);
}

void StudentHands::openDocument(std::int64_t t, const std::string& path) {
    input(t);
    // The app is brought forward without its own window, since the document gets one below.
    const int pid = bringForward(SimulatedComputer::appFor(path), false);
    const std::optional<WindowElement> shown =
        machine_.read([&](const MachineState& state) -> std::optional<WindowElement> {
            if (const MachineState::App* app = state.findApp(pid)) {
                for (const MachineState::Window& window : app->windows) {
                    // The application may have opened it by its path; the student's windows name it as
                    // a desktop's accessibility does, by its file URL.
                    if (window.document == path || window.document == SimulatedComputer::fileURL(path)) {
                        return WindowElement{pid, window.id};
                    }
                }
            }
            return std::nullopt;
        });
    if (shown) {
        focus(*shown);
        return;
    }
    // A new window names the document by its file URL and is titled by its file name, after which
    // closeOldest may close another window.
    MachineState::Window window;
    window.title = fileName(path);
    window.document = SimulatedComputer::fileURL(path);
    window.frame = layoutFrame();
    bump(machine_.openWindow(pid, std::move(window)).id);
    closeOldest();
}

void StudentHands::showNote(std::int64_t t, const std::string& title) {
    input(t);
    // Unlike openDocument, this never opens a second editor window and never calls closeOldest.
    const int pid = bringForward(SimulatedComputer::notes(), false);
    const std::string file = SimulatedComputer::notesFile(title);
    const std::string url = SimulatedComputer::fileURL(file);
    // The notes editor shows one notes file at a time, in its front window: its id and whether it
    // shows this file.
    const auto front =
        machine_.read([&](const MachineState& state) -> std::optional<std::pair<std::uint64_t, bool>> {
            const MachineState::App* app = state.findApp(pid);
            if (app == nullptr || app->windows.empty()) {
                return std::nullopt;
            }
            // The application may have opened it by its path.
            const std::optional<std::string>& shown = app->windows.front().document;
            // The app's first window is taken as its front window.
            return std::pair(app->windows.front().id, shown == url || shown == file);
        });
    if (front) {
        if (!front->second) {
            // The existing window switches to the note instead of a new one opening.
            machine_.changeDocument({pid, front->first}, url, editorTitle(file));
        }
        focus({pid, front->first});
        return;
    }
    MachineState::Window window;
    window.title = editorTitle(file);
    window.document = url;
    window.frame = layoutFrame();
    bump(machine_.openWindow(pid, std::move(window)).id);
}

void StudentHands::showPage(std::int64_t t, const std::string& url) {
    showTab(t, url, false);
}

void StudentHands::showPrivatePage(std::int64_t t, const std::string& url) {
    showTab(t, url, true);
}

void StudentHands::showTab(std::int64_t t, const std::string& url, bool privateWindow) {
    // The browser is brought forward with a window of its own when none is visible.
    input(t);
    const std::string& browser = SimulatedComputer::browser();
    bringForward(browser, true);
    const bool shown = machine_.read([&](const MachineState& state) {
        const auto tab = state.frontTabs.find(browser);
        return tab != state.frontTabs.end() && tab->second.url == url &&
               tab->second.privateWindow == privateWindow;
    });
    // The same url already shown in the same kind of window means nothing changes.
    if (shown) {
        return;
    }
    MachineState::BrowserTab page;
    page.url = url;
    page.title = pageTitle(url);
    page.privateWindow = privateWindow;
    machine_.showTab(browser, std::move(page));
}

void StudentHands::focusOtherWindow(std::int64_t t) {
    input(t);
    const std::optional<WindowElement> second =
        machine_.read([](const MachineState& state) -> std::optional<WindowElement> {
            const MachineState::App* app = state.frontPid ? state.findApp(*state.frontPid) : nullptr;
            if (app == nullptr || app->pid == state.ownPid) {
                return std::nullopt;
            }
            // Counts only unminimized windows, in the app's own order, and takes the second; with
            // fewer than two nothing happens.
            int seen = 0;
            for (const MachineState::Window& window : app->windows) {
                if (!window.minimized && ++seen == 2) {
                    return WindowElement{app->pid, window.id};
                }
            }
            return std::nullopt;
        });
    if (second) {
        focus(*second);
    }
}

void StudentHands::moveWindow(std::int64_t t) {
    input(t);
    const auto window = frontWindow();
    if (!window) {
        return;
    }
    // Moves the window to a random layout origin, then reads the moved frame and resizes only if
    // its size differs or it has no frame.
    const Rect frame = layoutFrame();
    machine_.moveWindow(*window, frame.x, frame.y);
    const bool resize = machine_.read([&](const MachineState& state) {
        const MachineState::Window* moved = state.findWindow(*window);
        return moved != nullptr &&
               (!moved->frame || moved->frame->width != frame.width || moved->frame->height != frame.height);
    });
    if (resize) {
        machine_.resizeWindow(*window, frame.width, frame.height);
    }
}

void StudentHands::closeWindow(std::int64_t t) {
    input(t);
    if (const auto window = frontWindow()) {
        machine_.closeWindow(*window);
        // A closed window leaves recent_ too, so it cannot rank again.
        std::erase(recent_, window->id);
    }
}

void StudentHands::minimizeWindow(std::int64_t t) {
    input(t);
    if (const auto window = frontWindow()) {
        // recent_ keeps the minimized window's rank, which unminimizeWindow uses to choose.
        machine_.minimizeWindow(*window);
    }
}

void StudentHands::unminimizeWindow(std::int64_t t) {
    input(t);
    // Refreshes recent_ with the focused window before ranks are compared.
    windows(); // brings the order up to date
    std::optional<WindowElement> found;
    std::optional<std::string> owner;
    machine_.read([&](const MachineState& state) {
        std::size_t best = 0;
        for (const MachineState::App& app : state.apps) {
            for (const MachineState::Window& window : app.windows) {
                const auto rank = static_cast<std::size_t>(
                    std::find(recent_.begin(), recent_.end(), window.id) - recent_.begin());
                // Picks the minimized window with the smallest rank, the most recently used; on
                // equal ranks the first met stays.
                if (app.pid != state.ownPid && window.minimized && (!found || rank < best)) {
                    found = WindowElement{app.pid, window.id};
                    best = rank;
                }
            }
        }
        if (const MachineState::App* app = found ? state.findApp(found->pid) : nullptr) {
            owner = app->bundleID;
        }
    });
    if (!found) {
        return;
    }
    if (owner) {
        // The owning app comes forward without a new window before its window is restored.
        bringForward(*owner, false);
    }
    machine_.unminimizeWindow(*found);
    bump(found->id);
}

void StudentHands::hideFrontApp(std::int64_t t) {
    input(t);
    const std::optional<int> front = machine_.read([](const MachineState& state) -> std::optional<int> {
        const MachineState::App* app = state.frontPid ? state.findApp(*state.frontPid) : nullptr;
        // The machine's own app and the file manager are never hidden.
        if (app == nullptr || app->pid == state.ownPid || app->bundleID == SimulatedComputer::fileManager()) {
            return std::nullopt;
        }
        return app->pid;
    });
    if (front) {
        machine_.hide(*front);
    }
}

void StudentHands::quitApp(std::int64_t t, std::string appID) {
    input(t);
    const std::optional<int> running =
        machine_.read([&appID](const MachineState& state) -> std::optional<int> {
            const MachineState::App* app = state.findAppByID(appID);
            // The machine's own app and the file manager are never quit; an app that is not
            // running is skipped.
            if (app == nullptr || app->pid == state.ownPid || appID == SimulatedComputer::fileManager()) {
                return std::nullopt;
            }
            return app->pid;
        });
    if (running) {
        machine_.quit(*running);
    }
}

void StudentHands::changeVolume(std::int64_t t) {
    input(t);
    const std::optional<double> volume = machine_.read([](const MachineState& state) {
        const MachineState::AudioDevice* output = defaultOutputOf(state);
        return output != nullptr ? output->volume : std::nullopt;
    });
    if (volume) {
        // A step of 0.06 to 0.19, up or down with equal chance, clamped to 0 to 1: 0.5 stepped
        // down by 0.1 gives 0.4.
        const double step = static_cast<double>(random_.between(6, 19)) / 100.0;
        machine_.setVolume(std::clamp(*volume + (random_.chance(0.5) ? step : -step), 0.0, 1.0));
    }
}

void StudentHands::toggleMute(std::int64_t t) {
    input(t);
    const std::optional<bool> muted = machine_.read([](const MachineState& state) {
        const MachineState::AudioDevice* output = defaultOutputOf(state);
        return output != nullptr ? output->muted : std::nullopt;
    });
    // A default output without a mute state is left alone.
    if (muted) {
        machine_.setMuted(!*muted);
    }
}

// nullptr when no device has the default output's id.
const MachineState::AudioDevice* StudentHands::defaultOutputOf(const MachineState& state) {
    for (const MachineState::AudioDevice& output : state.audioDevices) {
        if (output.id == state.defaultOutput) {
            return &output;
        }
    }
    return nullptr;
}

// ---- The application's own records ----

void StudentHands::recordAnswer(std::int64_t, const std::string&, AnswerPayload::Answer) {
    throw std::logic_error("the application answers for itself on the machine");
}

void StudentHands::recordRun(std::int64_t, const std::string&, const std::string&,
                             const std::vector<std::string>&, bool) {
    throw std::logic_error("the application runs its setups itself on the machine");
}

void StudentHands::recordUndo(std::int64_t, const std::string&, bool) {
    throw std::logic_error("the application undoes its setups itself on the machine");
}

} // namespace ostrel::semester
