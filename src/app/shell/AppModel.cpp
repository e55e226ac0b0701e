#include "app/shell/AppModel.hpp"

#include "app/ai/SmartNames.hpp"
#include "app/assistant/NuvoTalk.hpp"
#include "app/autopilot/RoutineTrust.hpp"
#include "app/home/ObserverPeriod.hpp"
#include "app/onboarding/Onboarding.hpp"
#include "app/scores/Budgets.hpp"
#include "app/signals/Observer.hpp"
#include "core/store/Store.hpp"
#include "platform/Logs.hpp"
#include "platform/SettingsKeys.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace ostrel {

namespace {

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Something went wrong.";
    }
}

} // namespace

AppModel::AppModel(Services services)
    : services_(std::move(services)), launchAtLogin_(services_.loginItems, LoginItemStatus::notRegistered) {
    if (services_.google.settings == nullptr) {
        // A Google client the student enters in Settings is kept in the model's own settings.
        services_.google.settings = &services_.settings;
    }
    calendarStatus_ = currentCalendarAccess();
    calendarSource_ = chosenCalendarSource(services_.settings, services_.platform.keychain);
    const WindowAccessibility& accessibility = services_.platform.accessibility;
    watchingWindows_ = accessibility.availability().available && accessibility.isTrusted();
    // Fixes the launch the score export measures resource use from.
    Budgets::launched(services_.runtime.clock());

    openStore();
    if (store_) {
        build();
    }
    readDesktop();
    refresh();
    ObserverPeriod::firstLaunch(services_.settings, now());
    if (!store_) {
        retryStoreLater();
        return;
    }
    started();
}

void AppModel::openStore() {
    try {
        store_ = std::make_unique<Store>(services_.storeURL);
    } catch (const std::exception& failure) {
        const std::string error = failure.what();
        // The whole story for whoever helps, once for each reason: the menu tells the student only
        // what to do.
        if (storeError_ != error) {
            appLog().error("the store at %{public}s did not open: %{public}s", services_.storeURL.string(), error);
        }
        changes_.assign(storeError_, std::optional<std::string>(error), Property::storeError);
        storeProblem_ = StoreProblem::of(failure, services_.storeURL);
        if (storeProblem_->kind == StoreProblem::Kind::damaged) {
            services_.settings.set(settingsKeys::damagedStoreCopy, storeProblem_->path.string());
        }
    }
}

// Only a full disk is waited out: space comes back by itself or when the student frees it, while
// the other reasons ask something of them first.
void AppModel::retryStoreLater() {
    if (!storeProblem_ || storeProblem_->kind != StoreProblem::Kind::diskFull) {
        return;
    }
    storeRetry_ = services_.runtime.main().postAfter(storeRetryDelay_, guard_.wrap([this] { retryStore(); }));
    storeRetryDelay_ = std::min(storeRetryDelay_ * 2, longestStoreRetry);
}

void AppModel::retryStore() {
    openStore();
    if (!store_) {
        retryStoreLater();
        return;
    }
    appLog().notice("the store at %{public}s opened once there was room", services_.storeURL.string());
    storeProblem_.reset();
    changes_.assign(storeError_, std::optional<std::string>(), Property::storeError);
    build();
    for (const Property property : {Property::store, Property::autopilot, Property::nuvo, Property::talk}) {
        changes_.notify(property);
    }
    refresh();
    started();
}

void AppModel::started() {
    // A misnamed portable copy was renamed before the model was made (AppDelegate, at start-up).
    Executor& main = services_.runtime.main();
    main.post(guard_.wrap([this] {
        services_.windows.showOnboardingIfNeeded(*this);
        services_.windows.showScoresReminderIfDue(*this);
    }));
    unlocks_ = services_.platform.session.subscribe(main, guard_.wrap([this](const SessionEvent& event) {
        if (event.kind == SessionEvent::Kind::unlocked) {
            unlocked();
        }
    }));
    watchingUnlocks_ = true;
}

std::vector<InstalledApps::App> AppModel::installedApps() const {
    if (services_.installedApps) {
        return services_.installedApps();
    }
    return InstalledApps::all(calendar().locale());
}

AppModel::~AppModel() {
    // Nothing the model posted elsewhere reaches it from here on, and no read of the desktop's
    // files is still using the roles; then the members go in reverse order: mascot, assistant,
    // autopilot, observer (the writer drains), store.
    guard_.invalidate();
    readGuard_.invalidate();
}

void AppModel::build() {
    Executor& main = services_.runtime.main();
    // The recorder calls this on the writer's queue; the autopilot lives on main.
    auto consider = guard_.wrap([this](const std::vector<Trigger>& triggers) {
        if (triggerWatcher_) {
            triggerWatcher_(triggers);
        }
        if (autopilot_) {
            autopilot_->consider(triggers);
        }
    });
    observer_ = std::make_unique<Observer>(
        *store_, services_.runtime, services_.platform, services_.settings, services_.random, services_.version,
        services_.exclusions,
        [&main, consider](std::vector<Trigger> triggers) mutable {
            main.post([consider, triggers = std::move(triggers)]() mutable { consider(triggers); });
        },
        services_.google, services_.writes);
    banner_ = std::make_unique<Banner>(services_.bannerSurface, main);
    shortcuts_ = std::make_unique<Shortcuts>(services_.commands);
    autopilot_ = std::make_unique<AutopilotController>(AutopilotController::Services{
        *store_, observer_->writer(), services_.runtime, services_.settings, services_.platform, *banner_, ledger_,
        *shortcuts_, services_.random, services_.calendar, services_.locale});
    NuvoTalk::Services talk{store_.get(),       autopilot_.get(),   services_.runtime, services_.platform,
                            services_.settings, services_.calendar, services_.random};
    talk.exclusions = services_.exclusions;
    talk.installedApps = services_.installedApps;
    talk.beep = services_.beep;
    talk.codex = services_.codex;
    talk.routinesChanged = guard_.wrap([this] { post(Notification::routinesChanged); });
    talk_ = std::make_unique<NuvoTalk>(std::move(talk));
    nuvo_ = services_.windows.makeNuvo(&observer_->writer(), talk_.get(), guard_.wrap([this] {
        services_.windows.showHome(*this, HomeTab::routines);
    }));
    banner_->setQuestionShowing(guard_.wrap([this](bool asking) {
        if (nuvo_) {
            nuvo_->setAsking(asking);
        }
    }));
    // An undo demotes its routine: the lists that word its trust reload, as after an edit.
    autopilot_->setRoutinesChanged(guard_.wrap([this] { post(Notification::routinesChanged); }));
    // Every change of routines may change what comes next and what it will do.
    routinesChanged_ = listen(guard_.wrap([this](Notification notification) {
        if (notification == Notification::routinesChanged && store_) {
            readStoreStatus(now(), calendarReadable_);
        }
    }));
    autopilot_->setClassSetUp(guard_.wrap([this](Date classEnds) {
        if (nuvo_) {
            nuvo_->classSetUp(now(), classEnds);
            nuvo_->refresh();
        }
    }));
    checkStore();
    // Started last, so the mascot's watcher is there for the start it records.
    observer_->start();
}

// A file can be damaged past its first page, which the open does not read: the whole file is
// checked once the start is done, so a large one never holds up the first window. The check runs
// as the writer's first job, so a damaged file is set aside before anything more is recorded into
// it; what a check that cannot run says goes to the log, and the file is used as it was.
void AppModel::checkStore() {
    Store& store = *store_;
    Executor& main = services_.runtime.main();
    auto setAside = guard_.wrap([this](const std::filesystem::path& kept) { storeSetAside(kept); });
    observer_->writer().whenWritten([&store, &main, setAside] {
        try {
            const std::optional<std::string> damage = store.damage();
            if (!damage) {
                return;
            }
            const std::filesystem::path kept = store.startAfresh();
            appLog().error("the store at %{public}s is damaged (%{public}s); moved it aside to %{public}s and "
                           "started a new one",
                           store.url().string(), *damage, kept.string());
            main.post([setAside, kept]() mutable { setAside(kept); });
        } catch (const std::exception& failure) {
            appLog().error("couldn't check the store at %{public}s: %{public}s", store.url().string(), failure);
        }
    });
}

// Told once, when it happens; Settings > Your data keeps naming the copy.
void AppModel::storeSetAside(const std::filesystem::path& kept) {
    services_.settings.set(settingsKeys::damagedStoreCopy, kept.string());
    if (banner_) {
        banner_->offer("Your data was damaged",
                       "Ostrel kept the old file as " + kept.filename().string() + " and started a new one.", "Show",
                       "Not now", [this] { services_.windows.showSettings(*this, "Your data"); });
    }
    refresh();
}

std::optional<std::filesystem::path> AppModel::damagedStoreCopy() const {
    const std::optional<std::string> kept = services_.settings.text(settingsKeys::damagedStoreCopy);
    std::error_code error;
    if (!kept || kept->empty() || !std::filesystem::is_regular_file(*kept, error)) {
        return std::nullopt;
    }
    return std::filesystem::path(*kept);
}

void AppModel::readDesktop() {
    Executor& main = services_.runtime.main();
    auto done = guard_.wrap([this](LoginItemStatus status, std::optional<BrowserSignal::DefaultBrowser> browser) {
        desktopRead_ = true;
        defaultBrowser_ = std::move(browser);
        launchAtLogin_.setStatus(status);
        countSetup();
    });
    // A guard of its own: a main-loop callback never waits for a read that is under way.
    services_.runtime.worker().post(readGuard_.wrap([&items = services_.loginItems,
                                                     &workspace = services_.platform.workspace, &main, done] {
        const LoginItemStatus status = LaunchAtLogin::statusOf(items);
        std::optional<BrowserSignal::DefaultBrowser> browser = BrowserSignal::defaultBrowser(workspace);
        main.post([done, status, browser]() mutable { done(status, std::move(browser)); });
    }));
}

void AppModel::unlocked() {
    services_.windows.showOnboardingIfNeeded(*this);
    services_.windows.showScoresReminderIfDue(*this);
}

Date AppModel::now() const {
    return services_.runtime.clock().now();
}

// The store's share of the status: today's observations, the calendar series and the next event,
// each read by an indexed query. A store's read can wait for a planning pass's long statement, so
// it runs on the worker and the values follow on main; a later refresh's values replace it.
AppModel::StoreStatus AppModel::storeStatus(Store& store, Date moment, bool readable, const Calendar& calendar,
                                            const PlanningPass::SmartNames& names,
                                            const Autopilot::Demoted& demoted) {
    StoreStatus status;
    try {
        status.today = store.observationCount(truncatedMilliseconds(calendar.startOfDay(moment)).value_or(0));
    } catch (const std::exception& failure) {
        appLog().error("today's observations not counted: %{public}s", failure);
    }
    try {
        status.series = static_cast<std::int64_t>(store.calendarSeries().size());
    } catch (const std::exception& failure) {
        appLog().error("calendar series not read: %{public}s", failure);
    }
    try {
        constexpr Date fourWeeks = 28 * 86'400;
        status.events = !store.calendarEvents(truncatedMilliseconds(moment - fourWeeks).value_or(0),
                                              truncatedMilliseconds(moment + fourWeeks).value_or(0))
                             .empty();
    } catch (const std::exception& failure) {
        appLog().error("calendar events not read: %{public}s", failure);
        status.events = true; // unknown: not held against the calendar
    }
    // The next event needs a readable calendar; a routine's time cue does not.
    status.next =
        UpcomingEvent::next(store, truncatedMilliseconds(moment).value_or(0), calendar, readable, names,
                            demoted);
    return status;
}

void AppModel::readStoreStatus(Date moment, bool readable) {
    const std::uint64_t asked = ++storeReadsAsked_;
    Executor& main = services_.runtime.main();
    auto done = guard_.wrap([this, asked](StoreStatus status) {
        // Reads may come back out of order on a worker of several threads: an older one is late.
        if (asked < storeReadShown_) {
            return;
        }
        storeReadShown_ = asked;
        showStoreStatus(std::move(status));
    });
    // Without an autopilot no routine is demoted.
    Autopilot::Demoted demoted =
        autopilot_ ? RoutineTrust::demoted(services_.settings) : Autopilot::Demoted{};
    services_.runtime.worker().post(readGuard_.wrap([&store = *store_, &calendar = services_.calendar, &main, done,
                                                     moment, readable, names = SmartNames::cached(services_.settings),
                                                     demoted = std::move(demoted)] {
        StoreStatus status = storeStatus(store, moment, readable, calendar, names, demoted);
        main.post([done, status = std::move(status)]() mutable { done(std::move(status)); });
    }));
}

void AppModel::showStoreStatus(StoreStatus status) {
    changes_.assign(observationsToday_, status.today, Property::observationsToday);
    changes_.assign(calendarSeries_, status.series, Property::calendarSeries);
    changes_.assign(calendarHoldsClasses_, status.events, Property::calendarHoldsClasses);
    nextUp_ = std::move(status.next);
    changes_.notify(Property::nextUp);
}

CalendarAccess AppModel::currentCalendarAccess() const {
    const EventStore& events = services_.platform.events;
    // A desktop without calendars reads as one that will not let us in: never asked, never readable.
    return events.availability().available ? events.access() : CalendarAccess::restricted;
}

void AppModel::refresh() {
    const Platform& platform = services_.platform;

    // Until the start's read is back the mirror waits for it, not reading on this thread.
    if (desktopRead_) {
        launchAtLogin_.setStatus(launchAtLogin_.current());
    }

    changes_.assign(calendarStatus_, currentCalendarAccess(), Property::calendarStatus);

    const bool hasToken = observer_ && observer_->calendar().google().hasToken();
    changes_.assign(googleConnected_, hasToken, Property::googleConnected);
    const CalendarSource source = chosenCalendarSource(services_.settings, platform.keychain);
    changes_.assign(calendarSource_, source, Property::calendarSource);

    bool readable = false;
    if (observer_) {
        readable = source == CalendarSource::google ? hasToken : calendarStatus_ == CalendarAccess::fullAccess;
    }
    changes_.assign(calendarReadable_, readable, Property::calendarReadable);

    if (store_) {
        readStoreStatus(now(), readable);
    } else {
        showStoreStatus(StoreStatus{});
    }

    const WindowAccessibility& accessibility = platform.accessibility;
    changes_.assign(watchingWindows_, accessibility.availability().available && accessibility.isTrusted(),
                    Property::watchingWindows);

    const bool locating = observer_ && platform.location.availability().available;
    const LocationAuthorization authorization =
        locating ? platform.location.authorization() : LocationAuthorization::denied;
    changes_.assign(locationAuthorized_, authorization == LocationAuthorization::always, Property::locationAuthorized);
    changes_.assign(locationUndetermined_, authorization == LocationAuthorization::notDetermined,
                    Property::locationUndetermined);

    changes_.assign(followedBrowsers_, observer_ ? observer_->browser().followedBrowsers() : std::vector<std::string>{},
                    Property::followedBrowsers);
    changes_.assign(unfollowedBrowsers_,
                    observer_ ? observer_->browser().unfollowedBrowsers() : std::vector<std::string>{},
                    Property::unfollowedBrowsers);

    if (desktopRead_) {
        countSetup();
    }
}

void AppModel::countSetup() {
    const int remaining = onboarding().remaining() + (needsMove() ? 1 : 0);
    changes_.assign(setupRemaining_, remaining, Property::setupRemaining);
}

void AppModel::moveToApplications(std::function<void(bool moved)> done) {
    if (!services_.moveToApplications) {
        services_.runtime.main().post(guard_.wrap([done = std::move(done)] { done(false); }));
        return;
    }
    services_.moveToApplications(std::move(done));
}

bool AppModel::openDesktopSettings(SettingsPane pane) {
    return services_.openDesktopSettings && services_.openDesktopSettings(pane);
}

bool AppModel::requestBrowserAccess(const std::string& appID, std::function<void(BrowserAccess)> done) {
    if (!observer_) {
        return false;
    }
    observer_->browser().requestAccess(appID, std::move(done));
    return true;
}

void AppModel::chooseSource(CalendarSource source) {
    if (!observer_) {
        return;
    }
    try {
        services_.settings.set(settingsKeys::calendarSource, std::string(toString(source)));
    } catch (const std::exception& failure) {
        appLog().error("calendar source not stored: %{public}s", failure);
    }
    observer_->calendar().start();
    observer_->calendar().calendarChanged();
}

void AppModel::useAppleCalendar() {
    chooseSource(CalendarSource::apple);
    // Asked only while undecided, read now: a refresh may not have run since the user answered.
    if (currentCalendarAccess() == CalendarAccess::notDetermined) {
        requestCalendarAccess();
    }
    refresh();
}

void AppModel::useGoogleCalendar() {
    if (googleConnected_) {
        chooseSource(CalendarSource::google);
        refresh();
    } else {
        connectGoogle();
    }
}

void AppModel::connectGoogle() {
    if (!observer_ || googleConnecting_) {
        return;
    }
    setGoogleConnecting(true);
    setGoogleError(std::nullopt);
    observer_->calendar().connectGoogle(guard_.wrap([this](std::exception_ptr failure) {
        if (failure) {
            setGoogleError(describe(failure));
        }
        setGoogleConnecting(false);
        refresh();
    }));
}

void AppModel::disconnectGoogle() {
    if (observer_) {
        observer_->calendar().google().disconnect();
    }
    chooseSource(CalendarSource::apple);
    refresh();
}

void AppModel::requestCalendarAccess() {
    if (!observer_) {
        return;
    }
    observer_->calendar().requestAccess(guard_.wrap([this](bool) { refresh(); }));
}

std::map<std::string, bool> AppModel::signals() const {
    return {{"calendar", calendarReadable_},
            {"accessibility", watchingWindows_},
            {"location", locationAuthorized_},
            {"browser", !followedBrowsers_.empty()}};
}

void AppModel::setCalendarSource(CalendarSource source) {
    changes_.assign(calendarSource_, source, Property::calendarSource);
}

void AppModel::setGoogleConnecting(bool connecting) {
    changes_.assign(googleConnecting_, connecting, Property::googleConnecting);
}

void AppModel::setGoogleError(std::optional<std::string> error) {
    changes_.assign(googleError_, std::move(error), Property::googleError);
}

void AppModel::setTriggerWatcher(std::function<void(const std::vector<Trigger>&)> watcher) {
    triggerWatcher_ = std::move(watcher);
}

void AppModel::checkForUpdates() const {
    if (checkForUpdates_) {
        checkForUpdates_();
    }
}

void AppModel::setCheckForUpdates(std::function<void()> check) {
    checkForUpdates_ = std::move(check);
    changes_.notify(Property::checkForUpdates);
}

Onboarding& AppModel::onboarding() {
    if (!onboarding_) {
        // Asked before the start's read is back, the default browser is looked up now.
        onboarding_ = std::make_unique<Onboarding>(
            *this, desktopRead_ ? defaultBrowser_ : BrowserSignal::defaultBrowser(services_.platform.workspace));
    }
    return *onboarding_;
}

ObservationWriter* AppModel::writer() {
    return observer_ ? &observer_->writer() : nullptr;
}

PlaceSignal* AppModel::place() {
    return observer_ ? &observer_->place() : nullptr;
}

std::string_view AppModel::name(Notification notification) {
    switch (notification) {
    case Notification::routinesChanged:
        return "quevRoutinesChanged";
    }
    return "";
}

bool AppModel::browserPermitted(const std::string& appID) const {
    return observer_ && observer_->browser().permits(appID);
}

} // namespace ostrel
