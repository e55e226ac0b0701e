/*
 * Implements every platform role as a not-available stub and keeps one of each in a single
 * heap-allocated Roles. The accessors and platform() hand these out by reference. Each stub's
 * availability() returns a no that carries UnavailablePlatform::reason, and reads return empty,
 * absent or false values. Actions either do nothing or throw OperationError through refuse().
 * Nearly every subscription keeps nothing; NoLocation holds its subscribers, and NoUserActivity
 * passes its next-input callback to InputWaiters. The references stay valid for as long as the
 * UnavailablePlatform lives, since roles_ owns them and the class cannot be copied.
 */
#include "platform/linux/UnavailablePlatform.hpp"

#include "platform/InputWaiters.hpp"
#include "platform/UnavailableScreenCapture.hpp"
#include "platform/linux/LoginName.hpp"

#include <unistd.h>

namespace ostrel {

namespace {

// Every role's availability() gives this same reason, so each missing role reports one message.
Availability unavailable() {
    return Availability::no(UnavailablePlatform::reason);
}

// Builds the message as "Couldn't <what>: <reason>". For example, refuse("hide the app") throws
// "Couldn't hide the app: not available on this desktop yet".
[[noreturn]] void refuse(const std::string& what) {
    throw OperationError("Couldn't " + what + ": " + UnavailablePlatform::reason);
}

// A workspace with no apps: queries answer empty, absent or false, and every call that would
// change an app or open something throws.
class NoWorkspace final : public Workspace {
public:
    Availability availability() const override { return unavailable(); }
    std::vector<RunningApp> runningApps() const override { return {}; }
    std::optional<RunningApp> frontmost() const override { return std::nullopt; }
    // The pid still comes from getpid, since this process exists whatever the desktop.
    int ownPid() const override { return static_cast<int>(::getpid()); }
    // Nothing keeps the callback, so it never runs.
    Subscription subscribe(Executor&, Callback) override { return {}; }
    void launch(const std::string&) override { refuse("open the app"); }
    void launchHidden(const std::string&) override { refuse("open the app"); }
    void activate(int) override { refuse("bring the app forward"); }
    void hide(int) override { refuse("hide the app"); }
    void unhide(int) override { refuse("show the app"); }
    void quit(int) override { refuse("quit the app"); }
    void openURL(const std::string&, const std::optional<std::string>&) override { refuse("open the page"); }
    std::optional<std::string> applicationPath(const std::string&) const override { return std::nullopt; }
    // These throw before completion is ever called, so a caller's completion never runs here.
    void launchApp(const std::string&, bool, OpenCompletion) override { refuse("open the app"); }
    std::optional<std::string> documentHandler(const std::string&) const override { return std::nullopt; }
    void openDocument(const std::string&, bool, OpenCompletion) override { refuse("open the document"); }
    void openPage(const std::string&, OpenCompletion) override { refuse("open the page"); }
    bool hasDocument(const std::string&) const override { return false; }
    bool opensDocuments(const std::string&) const override { return false; }
    std::optional<int> typeDistance(const std::string&, const std::string&) const override { return std::nullopt; }
    void openDocumentWith(const std::string&, const std::string&, bool, OpenCompletion) override {
        refuse("open the document");
    }
    std::optional<AppInstance> instance(int) const override { return std::nullopt; }
    bool isRunning(const AppInstance&) const override { return false; }
    void hide(const AppInstance&) override { refuse("hide the app"); }
    void unhide(const AppInstance&) override { refuse("show the app"); }
    void requestQuit(const AppInstance&) override { refuse("quit the app"); }
    std::optional<std::string> defaultHandler(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> appName(const std::string&) const override { return std::nullopt; }
};

// Reports an unlocked session whose lock state never changes, since no subscriber is kept.
class NoSessionEvents final : public SessionEvents {
public:
    Availability availability() const override { return unavailable(); }
    bool isLocked() const override { return false; }
    Subscription subscribe(Executor&, Callback) override { return {}; }
};

// User activity with no idle time and no wake lock; only watchNextInput still passes its callback
// on.
class NoUserActivity final : public UserActivity {
public:
    Availability availability() const override { return unavailable(); }
    std::optional<double> idleSeconds() const override { return std::nullopt; }
    Availability nextInputAvailability() const override { return unavailable(); }
    // Unlike the other subscriptions in this file, the callback is handed to InputWaiters::now
    // together with the executor instead of being dropped.
    Subscription watchNextInput(Executor& executor, std::function<void()> callback) override {
        return InputWaiters::now(executor, std::move(callback));
    }
    bool displayKeptAwake() const override { return false; }
    // An empty WakeLock, which agrees with displayKeptAwake() answering false.
    WakeLock keepAwake(const std::string&) override { return {}; }
};

// No window can be seen or changed: every query is absent, and every change reports false.
class NoWindowAccessibility final : public WindowAccessibility {
public:
    Availability availability() const override { return unavailable(); }
    // Never trusted, and requestTrust does nothing, so the trust answer never changes.
    bool isTrusted() const override { return false; }
    Subscription subscribeTrust(Executor&, TrustCallback) override { return {}; }
    void requestTrust() override {}
    void setMessagingTimeout(double) override {}
    // Returns null instead of an observer, so callers must check the pointer before using it.
    std::unique_ptr<AccessibilityObserver> observe(int, Executor&, AccessibilityObserver::Callback) override {
        return nullptr;
    }
    std::optional<std::vector<WindowElement>> windows(int) const override { return std::nullopt; }
    std::optional<WindowElement> focusedWindow(int) const override { return std::nullopt; }
    std::optional<std::string> subrole(WindowElement) const override { return std::nullopt; }
    std::optional<std::string> title(WindowElement) const override { return std::nullopt; }
    std::optional<std::string> document(WindowElement) const override { return std::nullopt; }
    std::optional<Rect> frame(WindowElement) const override { return std::nullopt; }
    std::optional<bool> minimized(WindowElement) const override { return std::nullopt; }
    bool setSize(WindowElement, double, double) override { return false; }
    bool setPosition(WindowElement, double, double) override { return false; }
    bool setFrame(WindowElement, Rect) override { return false; }
    bool closeWindow(WindowElement) override { return false; }
};

// No records to pick a login from; the user's name and the uptime are still this machine's, since
// the start record carries the uptime.
class NoLoginRecords final : public LoginRecords {
public:
    Availability availability() const override { return unavailable(); }
    std::vector<LoginRecord> records() const override { return {}; }
    // The name is looked up for this process's real user id.
    std::string userName() const override { return loginName(::getuid()); }
    double uptime() const override { return secondsSinceBoot(); }
};

// No network is ever reported and no change is ever delivered.
class NoWiFi final : public WiFi {
public:
    Availability availability() const override { return unavailable(); }
    std::optional<std::string> ssid() const override { return std::nullopt; }
    Subscription subscribe(Executor&, Callback) override { return {}; }
};

// Denied, so nothing waits for an answer that never comes; a request is answered with a failure,
// as the role promises.
class NoLocation final : public Location {
public:
    Availability availability() const override { return unavailable(); }
    LocationAuthorization authorization() const override { return LocationAuthorization::denied; }
    Subscription subscribe(Executor& executor, Callback callback) override {
        // Unlike most roles here, subscribers are kept, so that requestLocation's failure reaches
        // them.
        return subscribers_.add(executor, std::move(callback));
    }
    // Each request emits one failed event that carries the shared reason to those subscribed at
    // that moment.
    void requestLocation() override {
        LocationEvent event;
        event.kind = LocationEvent::Kind::failed;
        event.error = UnavailablePlatform::reason;
        subscribers_.emit(event);
    }
    // Nobody to ask: the status stays denied.
    void requestAuthorization() override {}

private:
    // Holds the callbacks that requestLocation's failure events go to.
    Subscribers<LocationEvent> subscribers_;
};

// No devices: every per-device query is absent or false for any id it is given, and setMuted
// changes nothing.
class NoAudioSystem final : public AudioSystem {
public:
    Availability availability() const override { return unavailable(); }
    std::optional<AudioDeviceID> defaultOutputDevice() const override { return std::nullopt; }
    std::vector<AudioDeviceID> devices() const override { return {}; }
    std::optional<bool> hasOutputStreams(AudioDeviceID) const override { return std::nullopt; }
    std::optional<std::string> deviceUID(AudioDeviceID) const override { return std::nullopt; }
    std::optional<std::string> deviceName(AudioDeviceID) const override { return std::nullopt; }
    std::optional<AudioTransport> transport(AudioDeviceID) const override { return std::nullopt; }
    bool hasControl(AudioDeviceID, AudioControl) const override { return false; }
    std::optional<std::uint32_t> dataSource(AudioDeviceID) const override { return std::nullopt; }
    std::optional<float> volume(AudioDeviceID) const override { return std::nullopt; }
    std::optional<bool> muted(AudioDeviceID) const override { return std::nullopt; }
    bool setMuted(AudioDeviceID, bool) override { return false; }
    Subscription subscribe(Executor&, SystemCallback) override { return {}; }
    Subscription subscribe(AudioDeviceID, AudioControl, Executor&, DeviceCallback) override { return {}; }
};

// Reports no screens and never delivers a change.
class NoDisplays final : public Displays {
public:
    Availability availability() const override { return unavailable(); }
    std::vector<Screen> screens() const override { return {}; }
    Subscription subscribe(Executor&, Callback) override { return {}; }
};

// Power info is absent, and watchPower returns std::nullopt instead of a subscription, which its
// callers must handle.
class NoPowerSources final : public PowerSources {
public:
    Availability availability() const override { return unavailable(); }
    std::optional<PowerInfo> powerInfo() const override { return std::nullopt; }
    std::optional<Subscription> watchPower(Executor&, Callback) override { return std::nullopt; }
};

// Both calls answer with the same notPermitted code, so scripting is refused whatever is asked.
class NoBrowserScripting final : public BrowserScripting {
public:
    Availability availability() const override { return unavailable(); }
    // Permission is notPermitted for every argument.
    int permission(const std::string&, bool) override { return notPermitted; }
    ScriptResult run(const std::string&) override {
        // The failure carries both the notPermitted code and the shared reason text.
        return ScriptResult::failure(notPermitted, UnavailablePlatform::reason);
    }
};

// Denied: there is no store to ask, and a request is answered at once.
class NoEventStore final : public EventStore {
public:
    Availability availability() const override { return unavailable(); }
    CalendarAccess access() const override { return CalendarAccess::denied; }
    // done may be empty. When it is set, it runs at once on the calling thread with false.
    void requestFullAccess(std::function<void(bool granted)> done) override {
        if (done) {
            done(false);
        }
    }
    void reset() override {}
    // No events for any date range.
    std::vector<EventRecord> events(Date, Date) override { return {}; }
    Subscription subscribe(Executor&, Callback) override { return {}; }
};

// Reads find nothing, and writes and removals report Status::unavailable, so nothing is ever
// stored.
class NoKeychain final : public Keychain {
public:
    Availability availability() const override { return unavailable(); }
    std::optional<std::string> read(const std::string&, const std::string&) override { return std::nullopt; }
    Status write(const std::string&, const std::string&, const std::string&) override { return Status::unavailable; }
    Status remove(const std::string&, const std::string&) override { return Status::unavailable; }
};

// Reduced motion is reported off and never changes.
class NoAppearance final : public Appearance {
public:
    bool reduceMotion() const override { return false; }
    Subscription subscribe(Executor&, Callback) override { return {}; }
};

} // namespace

// One instance of each role, built together so that the accessors and platform() hand out
// references into a single allocation.
struct UnavailablePlatform::Roles {
    NoWorkspace workspace;
    NoSessionEvents session;
    NoUserActivity activity;
    NoWindowAccessibility accessibility;
    NoLoginRecords logins;
    NoWiFi wifi;
    NoLocation location;
    NoAudioSystem audio;
    NoDisplays displays;
    NoPowerSources power;
    NoBrowserScripting scripting;
    NoEventStore events;
    NoKeychain keychain;
    NoAppearance appearance;
    // Built from a shared class and given the same reason as the other roles.
    UnavailableScreenCapture screenCapture{UnavailablePlatform::reason};
};

// Roles is allocated once here; every reference handed out points into it and is gone once this
// object is destroyed.
UnavailablePlatform::UnavailablePlatform() : roles_(std::make_unique<Roles>()) {}
// Defaulted here, where Roles is a complete type, so the unique_ptr can delete it.
UnavailablePlatform::~UnavailablePlatform() = default;

// Each accessor returns the same object on every call, so for example NoLocation's subscribers are
// shared by every caller.
Workspace& UnavailablePlatform::workspace() { return roles_->workspace; }
SessionEvents& UnavailablePlatform::session() { return roles_->session; }
UserActivity& UnavailablePlatform::activity() { return roles_->activity; }
WindowAccessibility& UnavailablePlatform::accessibility() { return roles_->accessibility; }
LoginRecords& UnavailablePlatform::logins() { return roles_->logins; }
WiFi& UnavailablePlatform::wifi() { return roles_->wifi; }
Location& UnavailablePlatform::location() { return roles_->location; }
AudioSystem& UnavailablePlatform::audio() { return roles_->audio; }
Displays& UnavailablePlatform::displays() { return roles_->displays; }
PowerSources& UnavailablePlatform::power() { return roles_->power; }
BrowserScripting& UnavailablePlatform::scripting() { return roles_->scripting; }
EventStore& UnavailablePlatform::events() { return roles_->events; }
Keychain& UnavailablePlatform::keychain() { return roles_->keychain; }
Appearance& UnavailablePlatform::appearance() { return roles_->appearance; }
ScreenCapture& UnavailablePlatform::screenCapture() { return roles_->screenCapture; }

// Passes every role in the order that Platform's fields take them, all from the same Roles the
// accessors use.
Platform UnavailablePlatform::platform() {
    Roles& roles = *roles_;
    return Platform{roles.workspace, roles.session, roles.activity, roles.accessibility, roles.logins,
                    roles.wifi,      roles.location, roles.audio,  roles.displays,      roles.power,
                    roles.scripting, roles.events,  roles.keychain, roles.appearance,
                    roles.screenCapture};
}

} // namespace ostrel
