/*
 * Simulates one computer through a semester and writes the observations its sources would record,
 * and the triggers detected from them, into two vectors the caller hands to setOutput before
 * anything else. Every public action first runs advance or input up to its time, so timers due
 * earlier (calendar events, tab polls, idle checks, location fixes, power readings) are recorded
 * before the action's own records. record keeps timestamps from going backwards through now_.
 * Wake, unlock, start and calendar-event records rerun trigger detection, which can schedule tab
 * polls and a snapshot. The refresh functions remember their last payload and record only when it
 * changes.
 */
#include "semester/SimulatedComputer.hpp"

#include "core/browsing/SiteExclusionList.hpp"
#include "core/episodes/TriggerDetector.hpp"
#include "core/foundation/Url.hpp"
#include "core/learning/RunPayload.hpp"
#include "core/learning/UndoPayload.hpp"
#include "core/observations/AppPayload.hpp"
#include "core/observations/EmptyPayload.hpp"
#include "core/observations/EventStartPayload.hpp"
#include "core/observations/ExclusionList.hpp"
#include "core/observations/LocationPayload.hpp"
#include "core/observations/OstrelStartPayload.hpp"
#include "core/observations/RunningAppsPayload.hpp"
#include "core/observations/WindowPayload.hpp"
#include "core/observations/WindowsPayload.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace ostrel::semester {

namespace {

// How the sources look at the machine, in milliseconds.
constexpr std::int64_t idleThreshold = 300'000; // idle this long makes "user.idle"
// The idle source checks on a 60-second grid, so user.idle and user.active fall on its ticks
// rather than at the exact moment input stops or resumes.
constexpr std::int64_t idlePeriod = 60'000;     // the idle check's timer
// Tab polls fall on a 10-second grid; schedulePoll snaps every request onto it.
constexpr std::int64_t tabPeriod = 10'000;      // the browser tab poll
constexpr std::int64_t powerPeriod = 120'000;
// advance schedules each calendar event at its start plus this delay.
constexpr std::int64_t eventDelay = 1'200; // a calendar timer fires just after the start
// The trigger recorder's reach, as the application reads it: observations from 31 minutes back,
// triggers of the last 16 minutes.
constexpr std::int64_t recorderReads = 1'860'000;
// Inputs are kept 15 minutes longer than the span searched for triggers (1,860,000 − 960,000 =
// 900,000 ms), so a trigger near the start of that span still sees the observations before it.
constexpr std::int64_t recorderFinds = 960'000;

// The apps of a Debian desktop, named as the Linux workspace names them: by desktop-file id (the
// file's name without ".desktop"), with the entry's Name and the desktop file as the path.
const std::string files = "org.gnome.Nautilus";
const std::string firefox = "firefox-esr";
const std::string notesEditor = "org.xfce.mousepad";
const std::string pdfViewer = "org.gnome.Evince";
const std::string writer = "libreoffice-writer";
const std::string code = "code";
const std::string rstudio = "rstudio";
const std::string zotero = "zotero";
const std::string spotify = "spotify";
const std::string calendarApp = "org.gnome.Calendar";
const std::string terminal = "org.gnome.Terminal";
const std::string messenger = "signal-desktop";
const std::string mail = "thunderbird";
// The address a browser gets when it is activated with no tab address yet.
const std::string startPage = "https://www.google.com/";

// Windows without a document carry no URL; a document path is turned into a file URL through
// fileURL.
WindowPayload payload(const SimulatedComputer::Window& window) {
    return WindowPayload::make(window.appID,
                               window.document
                                   ? std::optional<std::string>(SimulatedComputer::fileURL(*window.document))
                                   : std::nullopt,
                               window.title, window.frame, window.minimized);
}

// The network and coordinates the place and location sources report for a place.
struct PlaceInfo {
    std::optional<std::string> network;
    double latitude = 0;
    double longitude = 0;
};

// The elsewhere case breaks out of the switch to the final return, giving no network and zero
// coordinates; refreshPlace then records no network and recordLocation records no fix.
PlaceInfo placeInfo(Place place) {
    switch (place) {
    case Place::home:
        return {"FRITZ!Box 7530 KQ", 52.5421, 13.4124};
    case Place::campus:
        return {"eduroam", 52.4566, 13.2953};
    case Place::library:
        return {"UB-Library", 52.4603, 13.3021};
    case Place::elsewhere:
        break;
    }
    return {std::nullopt, 0, 0};
}

// The displays and sound outputs as the desktop's back ends name them: a laptop panel without a
// name of its own goes by its output, an external display by its EDID name; sound outputs are
// PulseAudio sinks.
const DisplaysPayload::Display builtinDisplay{
    1, "37D8832A-2D66-02CA-B9F7-8F30A301B230", "eDP-1", 0, 0, 1512, 982, true, true};
// The external display starts at x 1512, the built-in panel's width, which is how
// connectExternalDisplay tells windows on it from those on the panel.
const DisplaysPayload::Display dellDisplay{
    2, "9A1B5C2E-64F0-4E7B-8D1A-3C5E7F9B2D40", "DELL U2720Q", 1512, -458, 2560, 1440, false, false};

// Always listed by refreshDevices and used as the output whenever no headphones are connected.
const AudioDevicesPayload::Device speakers{"alsa_output.pci-0000_00_1f.3.analog-stereo",
                                           "Built-in Audio Analog Stereo", "builtin"};
const AudioDevicesPayload::Device airPods{"bluez_output.74_A6_CD_21_9F_3B.1", "AirPods Pro", "bluetooth"};
const AudioDevicesPayload::Device displayAudio{"alsa_output.pci-0000_00_1f.3.hdmi-stereo",
                                               "Built-in Audio Digital Stereo (HDMI)", "hdmi"};

// Only these four signals feed the trigger detector; record copies them into triggerInputs_.
bool isTriggerSignal(const Signal& signal) {
    return signal == Signal::wake || signal == Signal::unlock || signal == Signal::quevStart ||
           signal == Signal::eventStart;
}

} // namespace

// Built once on first call as a function-local static and returned by reference; each path is the
// applications folder plus the id and ".desktop", so "code" gives
// "/usr/share/applications/code.desktop".
const std::vector<AppInfo>& SimulatedComputer::apps() {
    static const std::vector<AppInfo> list = [] {
        const std::vector<std::pair<std::string, std::string>> named = {
            {files, "Files"},
            {firefox, "Firefox ESR"},
            {notesEditor, "Mousepad"},
            {pdfViewer, "Document Viewer"},
            {writer, "LibreOffice Writer"},
            {code, "Visual Studio Code"},
            {rstudio, "RStudio"},
            {zotero, "Zotero"},
            {spotify, "Spotify"},
            {calendarApp, "Calendar"},
            {terminal, "Terminal"},
            {messenger, "Signal"},
            {mail, "Thunderbird"},
        };
        std::vector<AppInfo> apps;
        for (const auto& [id, name] : named) {
            apps.push_back({id, name, "/usr/share/applications/" + id + ".desktop"});
        }
        return apps;
    }();
    return list;
}

// Linear search over apps(); an id not in that list throws invalid_argument, so appEvent and
// snapshot check the exclusion list before looking an app up.
const AppInfo& SimulatedComputer::app(const std::string& appID) {
    for (const AppInfo& info : apps()) {
        if (info.appID == appID) {
            return info;
        }
    }
    throw std::invalid_argument("no app " + appID);
}

// Excluded apps are recorded only as AppPayload::excludedApp, left out of snapshots, and their
// windows are never tracked by activate.
bool SimulatedComputer::isExcluded(const std::string& appID) {
    return ExclusionList::defaultList().contains(appID);
}

const std::string& SimulatedComputer::browser() {
    return firefox;
}

const std::string& SimulatedComputer::fileManager() {
    return files;
}

const std::string& SimulatedComputer::notes() {
    return notesEditor;
}

const std::string& SimulatedComputer::messaging() {
    return messenger;
}

const std::string& SimulatedComputer::mailApp() {
    return mail;
}

// The ".txt" suffix makes appFor send these files back to the notes editor; the title goes in
// unchanged, so "Ideas" gives a file named "Ideas.txt".
std::string SimulatedComputer::notesFile(const std::string& title) {
    return "/home/alex/Documents/Notes/" + title + ".txt";
}

const std::vector<std::string>& SimulatedComputer::otherNotes() {
    static const std::vector<std::string> titles = {"Shopping list", "Ideas", "To do this week",
                                                    "Flat chores"};
    return titles;
}

std::string SimulatedComputer::fileURL(const std::string& path) {
    return ostrel::fileURL(path);
}

// Only these apps get a fresh window when activated with none showing; the others get windows only
// through openDocument or showNote.
bool SimulatedComputer::opensWindow(const std::string& appID) {
    return appID == firefox || appID == files || appID == spotify || appID == calendarApp ||
           appID == terminal || appID == zotero || appID == rstudio || appID == code;
}

// Chosen by suffix, case-sensitive: "thesis.docx" goes to the writer, "analysis.R" to RStudio, and
// anything unmatched, such as a ".pdf" or a lowercase ".r", to the PDF viewer.
const std::string& SimulatedComputer::appFor(const std::string& document) {
    if (document.ends_with(".docx")) {
        return writer;
    }
    if (document.ends_with(".py") || document.ends_with(".md")) {
        return code;
    }
    if (document.ends_with(".R")) {
        return rstudio;
    }
    if (document.ends_with(".txt")) {
        return notesEditor;
    }
    return pdfViewer;
}

// The main stream and the salt stream are both mixed from the seed with different constants, so
// drawing the salt does not shift the main random sequence.
SimulatedComputer::SimulatedComputer(std::uint64_t seed, std::vector<CalendarEvent> calendar)
    : random_(Random::mix(seed, 0x3ac)), calendar_(std::move(calendar)) {
    // The place source's salt for network names: 32 bytes, made once per installation.
    Random saltRandom(Random::mix(seed, 0x5a17));
    // Each salt byte is the low eight bits of one draw; the salt is fixed for a seed, so the same
    // network name always gives the same WiFi payload.
    for (int i = 0; i < 32; ++i) {
        salt_.push_back(static_cast<std::uint8_t>(saltRandom.next() & 0xff));
    }
}

// Only pointers are kept: the vectors must outlive every later recording call, and record and
// recordTriggers write through these pointers without a null check.
void SimulatedComputer::setOutput(std::vector<SignalObservation>& observations,
                                  std::vector<Trigger>& triggers) {
    observations_ = &observations;
    triggers_ = &triggers;
}

// Stamps each observation with now_, never with an earlier time: with now_ at 5000 and t at 4000
// the record is dated 5.0 seconds. A t in the future moves now_ forward, so later actions count
// from there.
template <class Payload>
void SimulatedComputer::record(std::int64_t t, const Signal& signal, const Payload& payload) {
    now_ = std::max(now_, t);
    observations_->emplace_back(signal, payload, static_cast<Date>(now_) / 1000.0);
    if (isTriggerSignal(signal)) {
        // The copy goes into triggerInputs_ before detection runs, so the new observation can
        // itself start a trigger.
        triggerInputs_.push_back(observations_->back());
        recordTriggers(now_);
    }
}

// Returns the first time at or after t that equals phase modulo period; the double modulo keeps
// the offset in [0, period) although C++'s % can be negative. For t 25000, period 10000, phase
// 3000: (3000 − 25000) % 10000 is −2000, plus 10000 is 8000, giving 33000; a t already on the grid
// is returned unchanged.
std::int64_t SimulatedComputer::nextTick(std::int64_t t, std::int64_t period, std::int64_t phase) const {
    const std::int64_t offset = ((phase - t) % period + period) % period;
    return t + offset;
}

// ---- Time passing ----

void SimulatedComputer::advance(std::int64_t t) {
    // A sentinel later than any timer, so nothing due leaves the loop.
    constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
    enum class Due { none, event, poll, idle, active, location, power };
    // Each pass finds the earliest due timer, handles it, and starts over, because handlers
    // reschedule timers and records can move now_; the loop ends once nothing is due at or before
    // t.
    while (true) {
        Due due = Due::none;
        std::int64_t at = never;
        const auto consider = [&](Due what, std::int64_t when) {
            if (when < at) {
                at = when;
                due = what;
            }
        };
        // Calendar events are considered even while asleep; the other timers only while awake.
        if (nextEvent_ < calendar_.size()) {
            consider(Due::event, calendar_[nextEvent_].start + eventDelay);
        }
        if (!asleep_) {
            if (!polls_.empty()) {
                consider(Due::poll, *polls_.begin());
            }
            if (!locked_ && !idleRecorded_) {
                // With last input at 100000 the idle time is 400000, and the next tick on the
                // 60-second grid at phase 17000 is 437000. The check stops while locked or once
                // idle has been recorded.
                consider(Due::idle, nextTick(lastInput_ + idleThreshold, idlePeriod, 17'000));
            }
            if (activeAt_) {
                consider(Due::active, *activeAt_);
            }
            if (locationAt_) {
                consider(Due::location, *locationAt_);
            }
            consider(Due::power, powerAt_);
        }
        // consider replaces only on a strictly earlier time, so on equal times the kind considered
        // first wins: event, poll, idle, active, location, power.
        if (due == Due::none || at > t) {
            break;
        }
        // A timer already overdue, for example after a record dated ahead moved now_, fires at
        // now_ so timestamps stay in order.
        const std::int64_t when = std::max(now_, at);
        switch (due) {
        case Due::event: {
            // The index advances even while asleep, so an event that starts during sleep is passed
            // over and never recorded.
            const CalendarEvent& event = calendar_[nextEvent_++];
            if (!asleep_) {
                EventStartPayload started;
                started.event = event.key;
                started.occurrence = event.occurrence;
                started.start = event.start;
                // Whole seconds since the last input, never below zero.
                started.idle = std::max<std::int64_t>(0, (when - lastInput_) / 1000);
                started.locked = locked_;
                record(when, Signal::eventStart, started);
            }
            break;
        }
        case Due::poll:
            // The earliest poll is removed whether or not it is read; while locked the tab is
            // simply not read.
            polls_.erase(polls_.begin());
            if (!locked_) {
                pollTab(when);
            }
            break;
        case Due::idle:
            record(when, Signal::userIdle, EmptyPayload{});
            // Keeps the idle check off until input schedules user.active or arrive clears it.
            idleRecorded_ = true;
            break;
        case Due::active:
            // Cleared before recording so the timer cannot fire twice.
            activeAt_.reset();
            idleRecorded_ = false;
            record(when, Signal::userActive, EmptyPayload{});
            break;
        case Due::location:
            recordLocation(when);
            // Each location fix schedules the next one 15 to 45 minutes later.
            locationAt_ = when + random_.between(15, 45) * 60'000;
            break;
        case Due::power:
            refreshPower(when);
            powerAt_ = when + powerPeriod;
            break;
        case Due::none:
            break;
        }
    }
    // now_ reaches t even when no timer fired.
    now_ = std::max(now_, t);
}

// After a recorded idle, input schedules user.active on the idle source's next tick instead of at
// once: input at 437500 gives 497000. Repeated inputs before then leave that time as it is.
void SimulatedComputer::input(std::int64_t t) {
    advance(t);
    lastInput_ = now_;
    if (idleRecorded_ && !activeAt_) {
        activeAt_ = nextTick(now_, idlePeriod, 17'000);
    }
}

// ---- Triggers and snapshots ----

void SimulatedComputer::recordTriggers(std::int64_t t) {
    // Drops inputs older than the 31-minute reach, so the detector only sees what the application
    // would read.
    std::erase_if(triggerInputs_, [&](const SignalObservation& o) { return o.ts < t - recorderReads; });
    for (const Trigger& trigger : TriggerDetector::triggers(triggerInputs_, t - recorderFinds, t + 1)) {
        // Every new input reruns detection over an overlapping span and finds earlier triggers
        // again; stored_ keeps each (time, kind) pair to one record.
        if (!stored_.emplace(trigger.ts, trigger.kind).second) {
            continue;
        }
        triggers_->push_back(trigger);
        // lastTrigger_ holds the latest trigger time, which TabPayload::make uses to decide
        // whether an address may be kept.
        lastTrigger_ = std::max(lastTrigger_.value_or(trigger.ts), trigger.ts);
        // A tab read from now on may keep its address, until the window after the trigger closes.
        schedulePoll(t);
        // A second poll just after the address window closes rereads the tab, so the change when
        // the address may no longer be kept gets recorded.
        schedulePoll(trigger.ts + TabPayload::addressWindow + 1);
        if (isArrival(trigger.kind)) {
            // Arrival triggers get a snapshot of running apps and windows 0.8 to 2.5 seconds
            // later.
            snapshot(t + random_.between(800, 2'500));
        }
    }
}

// Records running apps (excluded ones left out) and then every window; the windows record uses
// now_, which after the first record is at least t.
void SimulatedComputer::snapshot(std::int64_t t) {
    RunningAppsPayload running;
    for (const std::string& appID : running_) {
        if (!isExcluded(appID)) {
            const AppInfo& info = app(appID);
            running.apps.emplace_back(info.appID, info.name, info.path, isHidden(appID));
        }
    }
    // front_ is empty after the front app quits; an empty or excluded front app is left unset.
    if (!front_.empty() && !isExcluded(front_)) {
        running.front = front_;
    }
    record(t, Signal::appsRunning, running);
    WindowsPayload windows;
    for (const Window& window : windows_) {
        windows.windows.push_back(payload(window));
    }
    record(now_, Signal::windows, windows);
}

// ---- The machine ----

void SimulatedComputer::resetFilters() {
    // Clearing the remembered payloads makes the next refresh of each kind record even if nothing
    // changed, as on a fresh start.
    lastTab_.reset();
    lastDisplays_.reset();
    lastAudio_.reset();
    lastDevices_.reset();
    lastWiFi_.reset();
    lastPower_.reset();
}

// Resets idle tracking and restarts the power and location timers: power in two minutes, the first
// location fix in 10 to 60 seconds.
void SimulatedComputer::arrive(std::int64_t t) {
    lastInput_ = t;
    idleRecorded_ = false;
    activeAt_.reset();
    powerAt_ = t + powerPeriod;
    locationAt_ = t + random_.between(10'000, 60'000);
}

void SimulatedComputer::boot(std::int64_t t, Place place) {
    advance(t);
    // Power is brought up to date before asleep_ changes, so the time until now drains at the
    // earlier state's rate.
    refreshPower(now_);
    asleep_ = false;
    locked_ = false;
    place_ = place;
    bootedAt_ = now_;
    // Every boot starts with the file manager running and in front, and half the time one more
    // app.
    running_ = {files};
    if (random_.chance(0.5)) {
        running_.push_back(spotify);
    }
    hidden_.clear();
    windows_.clear();
    front_ = files;
    tabURL_.clear();
    tabPrivate_ = false;
    polls_.clear();
    resetFilters();
    externalDisplay_ = false;
    headphones_ = false;
    // Login comes 25 to 45 seconds after boot and the application starts 8 to 40 seconds after
    // login; booting at 0 with the start at 50000 gives a start payload of 50.0 seconds.
    const std::int64_t login = bootedAt_ + random_.between(25'000, 45'000);
    const std::int64_t start = login + random_.between(8'000, 40'000);
    arrive(start);
    record(start, Signal::quevStart,
           OstrelStartPayload(static_cast<double>(start - bootedAt_) / 1000.0, "1.0", login));
    // The filters were just cleared, so each of these records a fresh reading at the start time.
    refreshDisplays(now_);
    refreshDevices(now_);
    refreshPlace(now_);
    refreshPower(now_);
}

void SimulatedComputer::wake(std::int64_t t, Place place) {
    advance(t);
    refreshPower(now_);
    asleep_ = false;
    // The machine wakes locked; the unlock at the end records unlock and restarts the timers.
    locked_ = true;
    place_ = place;
    arrive(now_);
    record(now_, Signal::wake, EmptyPayload{});
    refreshDisplays(now_);
    refreshDevices(now_);
    // The computer usually rejoins its network within a second or two, now and then only later.
    refreshPlace(now_ + (random_.chance(0.9) ? random_.between(200, 2'000) : random_.between(6'000, 20'000)));
    refreshPower(now_);
    // Most unlocks follow within 4 to 25 seconds; one in ten waits 61 to 100 seconds, during which
    // any due timers fire inside unlock's advance.
    unlock(now_ + (random_.chance(0.9) ? random_.between(4'000, 25'000) : random_.between(61'000, 100'000)));
}

void SimulatedComputer::sleep(std::int64_t t) {
    advance(t);
    refreshPower(now_);
    record(now_, Signal::sleep, EmptyPayload{});
    // From here advance skips every timer but calendar events; the power timer stays set but is
    // not considered until waking.
    asleep_ = true;
    // Cleared so the locked state does not carry over; wake sets it again.
    locked_ = false;
    polls_.clear();
    activeAt_.reset();
    locationAt_.reset();
    // Headphones drop their connection to a sleeping computer.
    headphones_ = false;
}

// While locked, advance stops considering the idle check and due polls are dropped unread.
void SimulatedComputer::lock(std::int64_t t) {
    advance(t);
    record(now_, Signal::lock, EmptyPayload{});
    locked_ = true;
}

void SimulatedComputer::unlock(std::int64_t t) {
    advance(t);
    record(now_, Signal::unlock, EmptyPayload{});
    locked_ = false;
    // arrive restarts idle tracking and the power and location timers, and a browser in front gets
    // its tab read again.
    arrive(now_);
    if (front_ == firefox) {
        schedulePoll(now_);
    }
}

void SimulatedComputer::connectExternalDisplay(std::int64_t t, bool connected) {
    advance(t);
    // Power is read before the change so the time until now is charged at the old rate.
    refreshPower(now_);
    externalDisplay_ = connected;
    // Connecting also puts the laptop on the charger; disconnecting leaves the charger as it was.
    charger_ = connected || charger_;
    if (!connected) {
        // Windows on the external display come back to the built-in one.
        for (Window& window : windows_) {
            // Frames starting at or right of the panel's width are on the external display and are
            // moved to one fixed frame on the panel.
            if (window.frame.x >= builtinDisplay.width) {
                window.frame = {40, 40, 1200, 860};
            }
        }
    }
    refreshDisplays(now_);
    refreshDevices(now_);
    refreshPower(now_);
}

void SimulatedComputer::connectHeadphones(std::int64_t t, bool connected) {
    advance(t);
    headphones_ = connected;
    refreshDevices(now_);
}

void SimulatedComputer::plugCharger(std::int64_t t, bool plugged) {
    advance(t);
    refreshPower(now_);
    charger_ = plugged;
    refreshPower(now_);
}

// Only the built-in panel, plus the external display when connected; recorded only when the list
// differs from the last one.
void SimulatedComputer::refreshDisplays(std::int64_t t) {
    DisplaysPayload displays;
    displays.displays.push_back(builtinDisplay);
    if (externalDisplay_) {
        displays.displays.push_back(dellDisplay);
    }
    if (lastDisplays_ != displays) {
        lastDisplays_ = displays;
        record(t, Signal::displays, displays);
    }
}

// The device list and the current output are filtered separately, so a volume or mute change
// records only the output. Headphones, when connected, are the output, each output keeping its own
// volume.
void SimulatedComputer::refreshDevices(std::int64_t t) {
    std::vector<AudioDevicesPayload::Device> present = {speakers};
    if (headphones_) {
        present.push_back(airPods);
    }
    if (externalDisplay_) {
        present.push_back(displayAudio);
    }
    const AudioDevicesPayload devices = AudioDevicesPayload::make(std::move(present));
    if (lastDevices_ != devices) {
        lastDevices_ = devices;
        record(t, Signal::audioDevices, devices);
    }
    const AudioPayload audio = headphones_ ? AudioPayload(airPods.uid, airPods.name, airPods.transport,
                                                          std::nullopt, headphoneVolume_, muted_)
                                           : AudioPayload(speakers.uid, speakers.name, speakers.transport,
                                                          "Speakers", speakerVolume_, muted_);
    if (lastAudio_ != audio) {
        lastAudio_ = audio;
        record(t, Signal::audio, audio);
    }
}

void SimulatedComputer::refreshPlace(std::int64_t t) {
    const PlaceInfo info = placeInfo(place_);
    // The network name is hashed with the installation's salt; elsewhere gives a payload with no
    // network.
    const WiFiPayload wifi = WiFiPayload::make(
        info.network ? std::optional<std::string_view>(*info.network) : std::nullopt, salt_);
    if (lastWiFi_ != wifi) {
        lastWiFi_ = wifi;
        record(t, Signal::wifi, wifi);
    }
}

// No fix is recorded where the place has no network. The coordinates are jittered through
// random_.around and the accuracy drawn from 5 to 65; make may refuse the fix, and then nothing is
// recorded.
void SimulatedComputer::recordLocation(std::int64_t t) {
    const PlaceInfo info = placeInfo(place_);
    if (!info.network) {
        return;
    }
    const auto fix = LocationPayload::make(info.latitude + random_.around(0, 0.0003),
                                           info.longitude + random_.around(0, 0.0003),
                                           static_cast<double>(random_.between(5, 65)));
    if (fix) {
        record(t, Signal::location, *fix);
    }
}

// Thirty minutes awake on battery take 30 × 0.16 = 4.8 points; the charger adds 0.8 a minute. The
// level stays between 5 and 100, and batteryAt_ never moves back, so an earlier t adds no time.
void SimulatedComputer::refreshPower(std::int64_t t) {
    // Charge moves with the time since the last reading: up on the charger, down faster while awake.
    const double minutes = static_cast<double>(std::max<std::int64_t>(0, t - batteryAt_)) / 60'000.0;
    batteryAt_ = std::max(batteryAt_, t);
    const double rate = charger_ ? 0.8 : (asleep_ ? -0.01 : -0.16);
    battery_ = std::clamp(battery_ + rate * minutes, 5.0, 100.0);
    // Charge keeps changing during sleep, but no reading is recorded.
    if (asleep_) {
        return;
    }
    // Rounded to the nearest percent (57.5 becomes 58); charging is reported only below 100.
    const auto percent = static_cast<std::int64_t>(battery_ + 0.5);
    const PowerPayload power(charger_ ? PowerPayload::Source::ac : PowerPayload::Source::battery, percent,
                             charger_ && percent < 100);
    if (lastPower_ != power) {
        lastPower_ = power;
        record(t, Signal::power, power);
    }
}

// ---- The front tab ----

void SimulatedComputer::schedulePoll(std::int64_t t) {
    // Snapped to the 10-second grid at phase 3 seconds: requests at 25000 and 31000 both land on
    // 33000.
    polls_.insert(nextTick(t, tabPeriod, 3'000));
}

void SimulatedComputer::pollTab(std::int64_t t) {
    // Storing an engaged empty value, unlike reset, means the tab is known to be absent, so the
    // next real tab counts as a change and is recorded.
    if (front_ != firefox || tabURL_.empty()) {
        lastTab_.emplace(std::nullopt);
        return;
    }
    // A private window is recorded as excluded, whatever its site, as the browser source does.
    const auto tab = tabPrivate_
                         ? std::optional<TabPayload>(TabPayload{std::nullopt, std::nullopt, true})
                         : TabPayload::make(tabURL_, t, lastTrigger_, SiteExclusionList::defaultList());
    // Records only on change; when make gives no payload the absence is remembered but nothing is
    // recorded.
    if (!lastTab_ || *lastTab_ != tab) {
        lastTab_ = tab;
        if (tab) {
            record(t, Signal::browserTab, *tab);
        }
    }
}

// ---- The user ----

void SimulatedComputer::appEvent(std::int64_t t, const Signal& signal, const std::string& appID) {
    // Excluded apps are recorded without being looked up in apps().
    if (isExcluded(appID)) {
        record(t, signal, AppPayload::excludedApp);
        return;
    }
    const AppInfo& info = app(appID);
    record(t, signal, AppPayload(info.appID, info.name, info.path, isHidden(appID)));
}

// windows_ is kept most recently focused first, so this finds the front app's latest window that
// is not minimized.
std::optional<std::size_t> SimulatedComputer::frontWindow() const {
    for (std::size_t i = 0; i < windows_.size(); ++i) {
        if (windows_[i].appID == front_ && !windows_[i].minimized) {
            return i;
        }
    }
    return std::nullopt;
}

void SimulatedComputer::focusWindow(std::int64_t t, std::size_t index) {
    // The window is copied before erasing, then put at the front, which keeps the list in focus
    // order.
    Window window = windows_[index];
    windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(index));
    windows_.insert(windows_.begin(), window);
    record(t, Signal::windowFocus, payload(window));
}

Rect SimulatedComputer::layoutFrame() {
    static const std::array<Rect, 4> builtin = {Rect{0, 25, 1512, 957}, Rect{0, 25, 756, 957},
                                                Rect{756, 25, 756, 957}, Rect{180, 90, 1150, 800}};
    static const std::array<Rect, 3> external = {Rect{1512, -433, 2560, 1415}, Rect{1512, -433, 1280, 1415},
                                                 Rect{2792, -433, 1280, 1415}};
    // The chance is drawn only when an external display is connected, so connecting one changes
    // the rest of the random sequence. Three times in ten the frame is then shifted and narrowed
    // by up to 120.
    Rect frame = externalDisplay_ && random_.chance(0.7) ? external[random_.index(external.size())]
                                                         : builtin[random_.index(builtin.size())];
    if (random_.chance(0.3)) {
        frame.x += static_cast<double>(random_.between(0, 60));
        frame.y += static_cast<double>(random_.between(0, 40));
        frame.width -= static_cast<double>(random_.between(0, 120));
    }
    return frame;
}

void SimulatedComputer::activate(std::int64_t t, std::string appID) {
    activate(t, std::move(appID), true);
}

// Launches the app if not running and unhides it if hidden, then records its activation;
// focusFront is false from openDocument, which focuses its document's window itself.
void SimulatedComputer::activate(std::int64_t t, std::string appID, bool focusFront) {
    input(t);
    if (std::find(running_.begin(), running_.end(), appID) == running_.end()) {
        running_.push_back(appID);
        appEvent(now_, Signal::appLaunch, appID);
    }
    if (hidden_.erase(appID) != 0) {
        appEvent(now_, Signal::appUnhide, appID);
    }
    front_ = appID;
    appEvent(now_, Signal::appActivate, appID);
    // Excluded apps are not followed further: their windows are not tracked and the tab is marked
    // absent.
    if (isExcluded(appID)) {
        // Its windows are never watched, and the browser is no longer in front.
        lastTab_.emplace(std::nullopt);
        return;
    }
    auto index = focusFront ? frontWindow() : std::nullopt;
    if (focusFront && !index && opensWindow(appID)) {
        // The windowOpen record is dated 0.1 to 0.7 seconds later, moving now_ there before the
        // focus is recorded.
        windows_.insert(windows_.begin(), Window{appID, std::nullopt, std::nullopt, layoutFrame(), false});
        record(now_ + random_.between(100, 700), Signal::windowOpen, payload(windows_.front()));
        index = 0;
    }
    if (index) {
        focusWindow(now_, *index);
    }
    // Bringing the browser forward shows the start page if it had no address and schedules a tab
    // read; any other app marks the tab absent.
    if (appID == firefox) {
        if (tabURL_.empty()) {
            tabURL_ = startPage;
        }
        schedulePoll(now_);
    } else {
        lastTab_.emplace(std::nullopt);
    }
}

// An existing window for the same path is unminimized if needed and focused; otherwise a new
// window opens in front, its open and focus recorded at one time.
void SimulatedComputer::openDocument(std::int64_t t, const std::string& path) {
    const std::string& owner = appFor(path);
    if (front_ != owner) {
        activate(t, owner, false);
    } else {
        input(t);
    }
    for (std::size_t i = 0; i < windows_.size(); ++i) {
        if (windows_[i].document == path) {
            if (windows_[i].minimized) {
                windows_[i].minimized = false;
                record(now_, Signal::windowUnminimize, payload(windows_[i]));
            }
            focusWindow(now_ + random_.between(100, 600), i);
            return;
        }
    }
    windows_.insert(windows_.begin(), Window{owner, path, std::nullopt, layoutFrame(), false});
    const std::int64_t opened = now_ + random_.between(300, 1'500);
    record(opened, Signal::windowOpen, payload(windows_.front()));
    record(opened, Signal::windowFocus, payload(windows_.front()));
    // Old windows get closed now and then, so the list stays the size a student keeps.
    if (windows_.size() > 10) {
        const Window oldest = windows_.back();
        windows_.pop_back();
        record(now_ + random_.between(2'000, 9'000), Signal::windowClose, payload(oldest));
    }
}

// The first notes-editor window is reused by switching its document, recorded as a change, whether
// or not it is minimized; only with none does a new window open.
void SimulatedComputer::showNote(std::int64_t t, const std::string& title) {
    if (front_ != notesEditor) {
        activate(t, notesEditor);
    } else {
        input(t);
    }
    const std::string file = notesFile(title);
    for (Window& window : windows_) {
        if (window.appID == notesEditor) {
            if (window.document != file) {
                window.document = file;
                record(now_ + random_.between(300, 3'000), Signal::windowChange, payload(window));
            }
            return;
        }
    }
    windows_.insert(windows_.begin(), Window{notesEditor, file, std::nullopt, layoutFrame(), false});
    const std::int64_t opened = now_ + random_.between(300, 1'500);
    record(opened, Signal::windowOpen, payload(windows_.front()));
    record(opened, Signal::windowFocus, payload(windows_.front()));
}

// The tab is read 0.3 to 2 seconds later, snapped to the poll grid, so a quick change of page
// before then is read only once.
void SimulatedComputer::showPage(std::int64_t t, const std::string& url) {
    if (front_ != firefox) {
        activate(t, firefox);
    } else {
        input(t);
    }
    tabURL_ = url;
    tabPrivate_ = false;
    schedulePoll(now_ + random_.between(300, 2'000));
}

void SimulatedComputer::showPrivatePage(std::int64_t t, const std::string& url) {
    showPage(t, url);
    // Set after showPage has scheduled the read; polls run only in a later advance, so that read
    // already sees the private flag.
    tabPrivate_ = true;
}

// Focuses the front app's second visible window; with fewer than two nothing is focused.
void SimulatedComputer::focusOtherWindow(std::int64_t t) {
    input(t);
    std::size_t seen = 0;
    for (std::size_t i = 0; i < windows_.size(); ++i) {
        if (windows_[i].appID == front_ && !windows_[i].minimized && ++seen == 2) {
            focusWindow(now_, i);
            return;
        }
    }
}

void SimulatedComputer::moveWindow(std::int64_t t) {
    input(t);
    const auto index = frontWindow();
    if (!index) {
        return;
    }
    Window& window = windows_[*index];
    // Always records the new frame; four times in ten a second frame follows as the drag settles.
    window.frame = layoutFrame();
    record(now_, Signal::windowFrame, payload(window));
    if (random_.chance(0.4)) {
        // A drag reports where it passed through before it settles.
        window.frame.x += static_cast<double>(random_.between(-30, 30));
        window.frame.y += static_cast<double>(random_.between(0, 20));
        record(now_ + random_.between(150, 900), Signal::windowFrame, payload(window));
    }
}

void SimulatedComputer::closeWindow(std::int64_t t) {
    input(t);
    const auto index = frontWindow();
    if (!index) {
        return;
    }
    // Closed windows are copied before erasing; the front app's next visible window, if any, is
    // then focused.
    const Window closed = windows_[*index];
    windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(*index));
    record(now_, Signal::windowClose, payload(closed));
    if (const auto next = frontWindow()) {
        focusWindow(now_ + random_.between(50, 400), *next);
    }
}

// After minimizing, the same app's next visible window takes focus.
void SimulatedComputer::minimizeWindow(std::int64_t t) {
    input(t);
    const auto index = frontWindow();
    if (!index) {
        return;
    }
    windows_[*index].minimized = true;
    record(now_, Signal::windowMinimize, payload(windows_[*index]));
    if (const auto next = frontWindow()) {
        focusWindow(now_ + random_.between(200, 600), *next);
    }
}

void SimulatedComputer::unminimizeWindow(std::int64_t t) {
    // Only the first minimized window in focus order is considered; with none, nothing happens,
    // not even advancing time.
    for (std::size_t i = 0; i < windows_.size(); ++i) {
        if (windows_[i].minimized) {
            const std::string owner = windows_[i].appID;
            if (front_ != owner) {
                activate(t, owner);
            } else {
                input(t);
            }
            // Activating may have opened or reordered windows: find it again.
            for (std::size_t j = 0; j < windows_.size(); ++j) {
                if (windows_[j].minimized && windows_[j].appID == owner) {
                    windows_[j].minimized = false;
                    record(now_ + random_.between(100, 500), Signal::windowUnminimize, payload(windows_[j]));
                    focusWindow(now_, j);
                    return;
                }
            }
            return;
        }
    }
}

// Picks the app of the most recently focused window that is not in front and not hidden, falling
// back to the file manager; the id is copied before activate reshapes windows_.
void SimulatedComputer::activateNextVisible(std::int64_t t) {
    for (const Window& window : windows_) {
        if (window.appID != front_ && !isHidden(window.appID)) {
            const std::string next = window.appID;
            activate(t, next);
            return;
        }
    }
    activate(t, files);
}

void SimulatedComputer::hideFrontApp(std::int64_t t) {
    input(t);
    // The file manager is never hidden, and nothing is hidden when no app is in front.
    if (front_ == files || front_.empty()) {
        return;
    }
    hidden_.insert(front_);
    appEvent(now_, Signal::appHide, front_);
    activateNextVisible(now_ + random_.between(100, 500));
}

void SimulatedComputer::quitApp(std::int64_t t, std::string appID) {
    input(t);
    const auto found = std::find(running_.begin(), running_.end(), appID);
    // The file manager cannot quit, and quitting an app that is not running does nothing.
    if (appID == files || found == running_.end()) {
        return;
    }
    running_.erase(found);
    // Its windows are dropped without windowClose records, before the quit is recorded.
    std::erase_if(windows_, [&](const Window& window) { return window.appID == appID; });
    appEvent(now_, Signal::appQuit, appID);
    hidden_.erase(appID);
    if (front_ == appID) {
        front_.clear();
        activateNextVisible(now_ + random_.between(100, 500));
    }
}

void SimulatedComputer::changeVolume(std::int64_t t) {
    input(t);
    double& volume = headphones_ ? headphoneVolume_ : speakerVolume_;
    // A step of 6 to 19 percent, up or down at even odds, applied to the output in use and kept
    // within 0 to 1.
    const double step = static_cast<double>(random_.between(6, 19)) / 100.0;
    volume = std::clamp(volume + (random_.chance(0.5) ? step : -step), 0.0, 1.0);
    refreshDevices(now_);
}

void SimulatedComputer::toggleMute(std::int64_t t) {
    input(t);
    muted_ = !muted_;
    refreshDevices(now_);
}

// ---- The application's own records ----

void SimulatedComputer::recordAnswer(std::int64_t t, const std::string& routine,
                                     AnswerPayload::Answer answer) {
    // The application's own records are dated at now_ after timers up to t have fired, like the
    // machine's observations.
    advance(t);
    record(now_, Signal::quevAnswer, AnswerPayload{routine, answer});
}

void SimulatedComputer::recordRun(std::int64_t t, const std::string& run, const std::string& routine,
                                  const std::vector<std::string>& items, bool automatic) {
    advance(t);
    RunPayload payload;
    payload.run = run;
    payload.routine = routine;
    payload.items = items;
    payload.automatic = automatic;
    // Counts of windows hidden and arranged are always zero.
    payload.hid = 0;
    payload.arranged = 0;
    record(now_, Signal::quevRun, payload);
}

void SimulatedComputer::recordUndo(std::int64_t t, const std::string& run, bool tidy) {
    advance(t);
    // The same undo payload is recorded under a tidy signal or an undo signal.
    record(now_, tidy ? Signal::quevTidy : Signal::quevUndo, UndoPayload{run});
}

} // namespace ostrel::semester
