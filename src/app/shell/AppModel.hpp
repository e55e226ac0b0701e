#pragma once

#include "app/ai/InstalledApps.hpp"
#include "app/assistant/Codex.hpp"
#include "app/autopilot/AutopilotController.hpp"
#include "app/autopilot/Banner.hpp"
#include "app/autopilot/BannerSurface.hpp"
#include "app/autopilot/RunLedger.hpp"
#include "app/autopilot/Shortcuts.hpp"
#include "app/google/GoogleCalendar.hpp"
#include "app/shell/AppWindows.hpp"
#include "app/shell/ChangeNotifier.hpp"
#include "app/shell/LaunchAtLogin.hpp"
#include "app/shell/StoreProblem.hpp"
#include "app/shell/UpcomingEvent.hpp"
#include "app/signals/BrowserSignal.hpp"
#include "app/signals/CalendarSource.hpp"
#include "core/foundation/Calendar.hpp"
#include "core/observations/ExclusionList.hpp"
#include "platform/CommandRunner.hpp"
#include "platform/EventStore.hpp"
#include "platform/InstallKind.hpp"
#include "platform/LanguageModel.hpp"
#include "platform/LoginItems.hpp"
#include "platform/Platform.hpp"
#include "platform/Runtime.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/SettingsPane.hpp"
#include "platform/Settings.hpp"
#include "platform/StatusItem.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class NuvoTalk;
class Observer;
class PlaceSignal;
class Onboarding;
class Store;

// The application's central state. Making it builds and wires the running system: the login-item
// mirror, the store, the observer with every source, the autopilot, the assistant and the mascot,
// and the onboarding and score reminder at start and at each unlock. Afterwards it holds the
// status the menu and the windows show, and the calendar operations they call.
//
// Observable: a property whose value can be compared notifies only when it really changes;
// objects, the update closure and nextUp notify on every assignment.
//
// Threading: main executor only. Destruction is orderly: the mascot and the assistant go, then the
// autopilot, then the observer (sources stop, the writer drains), then the store closes.
class AppModel {
public:
    enum class Property {
        storeError,
        observationsToday,
        calendarStatus,
        calendarSeries,
        googleConnected,
        googleConnecting,
        googleError,
        calendarSource,
        calendarReadable,
        calendarHoldsClasses,
        nextUp,
        watchingWindows,
        locationAuthorized,
        locationUndetermined,
        followedBrowsers,
        unfollowedBrowsers,
        setupRemaining,
        checkForUpdates,
        store,
        autopilot,
        nuvo,
        talk,
    };

    // Everything the model works with; every reference must outlive it.
    struct Services {
        Runtime& runtime;
        Platform& platform;
        LoginItems& loginItems;
        CommandRunner& commands; // the shortcuts tool
        Settings& settings;
        SecureRandom& random;
        BannerSurface& bannerSurface;
        AppWindows& windows;
        const Calendar& calendar; // the user's zone and locale
        std::string locale;       // ICU locale id of the banner's texts
        // The store's file: Store::defaultURL() in the application, a temporary one in tests.
        std::filesystem::path storeURL;
        std::string version;
        GoogleCalendar::Configuration google = {};
        // How this copy was installed, which says how it is updated (installKindOf its resources).
        InstallKind installKind = InstallKind::fromSource;
        ExclusionList exclusions = ExclusionList::defaultList();
        // The machine's language model for naming routines, describing them and the look-back;
        // none where there is no such role (the features then fall back as without a model).
        LanguageModel* model = nullptr;
        // The installed applications as the desktop keeps them (its index of the applications
        // folders); empty: the folders are scanned at each call.
        std::function<std::vector<InstalledApps::App>()> installedApps = {};
        // The desktop's alert sound, for a save that failed; empty: silence.
        std::function<void()> beep = {};
        // Whether this copy runs from a place it should be moved out of (a download, removable
        // media); empty: never.
        std::function<bool()> needsMove = {};
        // Moves this copy into place off the main executor; done gets whether it moved, on the
        // main executor. Empty: nothing moves, done(false).
        std::function<void(std::function<void(bool moved)> done)> moveToApplications = {};
        // Opens the desktop's own settings page for a permission; false when this desktop has
        // none (empty: never any).
        std::function<bool(SettingsPane)> openDesktopSettings = {};
        // Where the assistant's agent is looked for (the developer tool's pictures point it at a
        // scratch home); empty: this process's environment.
        Codex::Setup codex = {};
        // How the observation writer's queue runs: a thread of its own in the application; when
        // virtual time flushes it in the simulator, whose every other executor runs on its thread.
        SerialQueue::Runs writes = SerialQueue::Runs::onItsThread;
    };

    // A store that did not open for want of space is tried again after this many seconds, doubling
    // up to the longest.
    static constexpr double firstStoreRetry = 5;
    static constexpr double longestStoreRetry = 300;

    // Cannot fail: a store that does not open is kept in storeError and nothing else is built;
    // on a full disk it is opened again, with a backoff, and the rest is built once it opens.
    explicit AppModel(Services services);
    ~AppModel();

    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Recomputes every status property from the store, the sources and the permissions. The
    // store's share (today's observations, the calendar series, the next event) is read on the
    // worker and set on main when it is back, so a planning pass holding the store never stalls
    // the menu; everything else is set now. The login item and the set-up steps wait for the
    // start's read of the desktop's files (on the worker); once it is back they are read here too.
    void refresh();

    // The calendar operations of the onboarding and settings views.
    void useAppleCalendar();
    void useGoogleCalendar();
    void connectGoogle();
    void disconnectGoogle();
    void requestCalendarAccess();

    // "calendar", "accessibility", "location", "browser": what the score export reports.
    std::map<std::string, bool> signals() const;

    Subscription observe(ChangeNotifier<Property>::Observer observer) { return changes_.observe(std::move(observer)); }

    // Happenings that are posted rather than kept: routinesChanged ("quevRoutinesChanged") follows
    // every write of routine edits (the editor's save and delete) and every undo (which demotes its
    // routine), so the routine lists reload; the model reads its next-up again on it.
    enum class Notification { routinesChanged };
    static std::string_view name(Notification notification);
    [[nodiscard]] Subscription listen(ChangeNotifier<Notification>::Observer observer) {
        return notifications_.observe(std::move(observer));
    }
    void post(Notification notification) const { notifications_.notify(notification); }

    LaunchAtLogin& launchAtLogin() { return launchAtLogin_; }
    Store* store() { return store_.get(); }
    // The failure of the store's opening as its text, and as what the user is told; none when it opened.
    const std::optional<std::string>& storeError() const { return storeError_; }
    const std::optional<StoreProblem>& storeProblem() const { return storeProblem_; }
    // Where the last store found damaged was kept (at the start, or by the check that follows it)
    // while that file is still there; nothing otherwise.
    std::optional<std::filesystem::path> damagedStoreCopy() const;
    std::int64_t observationsToday() const { return observationsToday_; }
    CalendarAccess calendarStatus() const { return calendarStatus_; }
    std::int64_t calendarSeries() const { return calendarSeries_; }
    bool googleConnected() const { return googleConnected_; }
    bool googleConnecting() const { return googleConnecting_; }
    const std::optional<std::string>& googleError() const { return googleError_; }
    CalendarSource calendarSource() const { return calendarSource_; }
    bool calendarReadable() const { return calendarReadable_; }
    // Whether the calendar read holds any event within four weeks either side of now (true until
    // the store's first answer).
    bool calendarHoldsClasses() const { return calendarHoldsClasses_; }
    // The next calendar event, or a routine's time cue when it comes first (UpcomingEvent::next).
    const std::optional<UpcomingEvent>& nextUp() const { return nextUp_; }
    bool watchingWindows() const { return watchingWindows_; }
    bool locationAuthorized() const { return locationAuthorized_; }
    bool locationUndetermined() const { return locationUndetermined_; }
    const std::vector<std::string>& followedBrowsers() const { return followedBrowsers_; }
    const std::vector<std::string>& unfollowedBrowsers() const { return unfollowedBrowsers_; }
    int setupRemaining() const { return setupRemaining_; }
    AutopilotController* autopilot() { return autopilot_.get(); }
    // The autopilot's banner, for the surface to report presses to; none while the store is failed.
    Banner* banner() { return banner_.get(); }
    // The language model given at construction, or none.
    LanguageModel* model() { return services_.model; }
    // The observer's writer; none while the store is failed.
    ObservationWriter* writer();
    NuvoTalk* talk() { return talk_.get(); }
    // The place source, where the current Wi-Fi network is read; none while the store is failed.
    PlaceSignal* place();
    Nuvo* nuvo() { return nuvo_.get(); }
    // Whether an unlock registration is held (none while the store is failed).
    bool watchingUnlocks() const { return watchingUnlocks_; }

    // Written by the settings views.
    void setCalendarSource(CalendarSource source);
    void setGoogleConnecting(bool connecting);
    void setGoogleError(std::optional<std::string> error);

    // Told of every batch of new triggers on main, before the autopilot considers them (the
    // simulator's student keeps track of them).
    void setTriggerWatcher(std::function<void(const std::vector<Trigger>&)> watcher);

    // The application's tray icon, once it is made (null: none, as in tests and the simulator).
    // The set-up flow says "tray" only while a tray shows it.
    void setStatusItem(const StatusItem* item) { statusItem_ = item; }
    // Whether the desktop shows a tray with our icon in it now.
    bool trayShown() const { return statusItem_ != nullptr && statusItem_->availability().available; }

    // Asks for an update check; does nothing until the application sets it.
    void checkForUpdates() const;
    void setCheckForUpdates(std::function<void()> check);

    // The shared onboarding model, made on first use.
    Onboarding& onboarding();
    // The set-up flow's move of this copy, as the services give it.
    bool needsMove() const { return services_.needsMove && services_.needsMove(); }
    void moveToApplications(std::function<void(bool moved)> done);
    // The desktop's settings page for pane; false when it has none or it did not start.
    bool openDesktopSettings(SettingsPane pane);
    // Asks to follow the browser appID; done gets the answer on the main executor. False, and
    // done never called, without an observer.
    bool requestBrowserAccess(const std::string& appID, std::function<void(BrowserAccess)> done);
    // Whether a Google client is known to sign in with: entered in Settings, built in, or given
    // by the environment.
    bool googleOffered() const { return services_.google.client().known(); }
    // Whether the browser source may script appID; false without an observer.
    bool browserPermitted(const std::string& appID) const;

    AppWindows& windows() { return services_.windows; }
    CommandRunner& commands() { return services_.commands; }
    Settings& settings() { return services_.settings; }
    const Platform& platform() const { return services_.platform; }
    Runtime& runtime() { return services_.runtime; }
    const Calendar& calendar() const { return services_.calendar; }
    // The installed applications for the pickers and the routine descriptions.
    std::vector<InstalledApps::App> installedApps() const;
    // Whether a Google client is configured, so a Google sign-in can be offered at all.
    bool googleConfigured() const { return googleOffered(); }
    // Whether the Google client comes with this copy (built in, or from the environment), so
    // there is none for the student to enter.
    bool googleClientGiven() const { return !services_.google.clientID.empty(); }
    // The store's file (which may not exist, when it failed to open).
    const std::filesystem::path& storeURL() const { return services_.storeURL; }
    // The release version ("dev" when the build has none).
    const std::string& version() const { return services_.version; }
    InstallKind installKind() const { return services_.installKind; }

private:
    // What refresh reads from the store.
    struct StoreStatus {
        std::int64_t today = 0;
        std::int64_t series = 0;
        bool events = false;
        std::optional<UpcomingEvent> next;
    };
    static StoreStatus storeStatus(Store& store, Date moment, bool readable, const Calendar& calendar,
                                   const PlanningPass::SmartNames& names, const Autopilot::Demoted& demoted);
    void readStoreStatus(Date moment, bool readable);
    void showStoreStatus(StoreStatus status);

    // Opens the store, or keeps why it did not open.
    void openStore();
    // On a full disk, opens the store again after a backoff, and builds the rest once it opens.
    void retryStoreLater();
    void retryStore();
    void build();
    // What a start with a store does after the first refresh: onboarding, the reminder, unlocks.
    void started();
    // Reads the login item and the default browser on the worker, the first time, and hands them
    // to the main executor: the start reads no desktop file on the main thread.
    void readDesktop();
    void checkStore();
    void storeSetAside(const std::filesystem::path& kept);
    // setupRemaining from the onboarding's steps.
    void countSetup();
    void unlocked();
    void chooseSource(CalendarSource source);
    CalendarAccess currentCalendarAccess() const;
    Date now() const;

    Services services_;
    ChangeNotifier<Property> changes_;
    ChangeNotifier<Notification> notifications_;
    LaunchAtLogin launchAtLogin_;
    std::unique_ptr<Store> store_; // declared before everything that uses it: closed last
    std::optional<std::string> storeError_;
    std::optional<StoreProblem> storeProblem_;
    double storeRetryDelay_ = firstStoreRetry;
    TaskHandle storeRetry_;
    std::int64_t observationsToday_ = 0;
    CalendarAccess calendarStatus_ = CalendarAccess::notDetermined;
    std::int64_t calendarSeries_ = 0;
    bool googleConnected_ = false;
    bool googleConnecting_ = false;
    std::optional<std::string> googleError_;
    CalendarSource calendarSource_ = CalendarSource::apple;
    bool calendarReadable_ = false;
    bool calendarHoldsClasses_ = true;
    std::optional<UpcomingEvent> nextUp_;
    bool watchingWindows_ = false;
    bool locationAuthorized_ = false;
    bool locationUndetermined_ = false;
    std::vector<std::string> followedBrowsers_;
    std::vector<std::string> unfollowedBrowsers_;
    int setupRemaining_ = 0;
    std::uint64_t storeReadsAsked_ = 0; // refreshes that asked the worker for the store's share
    std::uint64_t storeReadShown_ = 0;  // the latest of them whose values are shown
    bool desktopRead_ = false; // the start's read of the login item and the default browser is back
    std::optional<BrowserSignal::DefaultBrowser> defaultBrowser_; // as that read found it
    const StatusItem* statusItem_ = nullptr;
    std::function<void()> checkForUpdates_ = [] {};
    std::function<void(const std::vector<Trigger>&)> triggerWatcher_;
    std::unique_ptr<Observer> observer_;
    std::unique_ptr<Banner> banner_;
    RunLedger ledger_;
    std::unique_ptr<Shortcuts> shortcuts_;
    std::unique_ptr<AutopilotController> autopilot_;
    std::unique_ptr<NuvoTalk> talk_;
    std::unique_ptr<Nuvo> nuvo_;
    std::unique_ptr<Onboarding> onboarding_;
    Subscription unlocks_;
    Subscription routinesChanged_;
    bool watchingUnlocks_ = false;
    // The reads on the worker; the model's end waits for one under way.
    LifetimeGuard readGuard_;
    // Last: callbacks posted from other queues do nothing once the model is gone.
    LifetimeGuard guard_;
};

} // namespace ostrel
