#include "app/onboarding/Onboarding.hpp"

#include "app/onboarding/OnboardingShowRule.hpp"
#include "app/shell/AppModel.hpp"
#include "app/signals/BrowserFamilies.hpp"
#include "platform/LoginItems.hpp"
#include "platform/Logs.hpp"
#include "platform/SettingsKeys.hpp"

namespace ostrel {

Onboarding::Onboarding(AppModel& app, std::optional<BrowserSignal::DefaultBrowser> defaultBrowser)
    : app_(app), windowHelper_(app.platform().accessibility.helperStatus()), defaultBrowser_(std::move(defaultBrowser)) {
    advance();
}

std::optional<Onboarding::Step> Onboarding::stepOf(int number) {
    if (number < static_cast<int>(Step::move) || number > static_cast<int>(Step::done)) {
        return std::nullopt;
    }
    return static_cast<Step>(number);
}

bool Onboarding::isDone(Step step) const {
    switch (step) {
    case Step::move:
        return !app_.needsMove();
    case Step::welcome:
        return welcomed_;
    case Step::calendar:
        return app_.calendarReadable() && !calendarEmpty();
    case Step::location:
        // Without a location service nothing here can turn it on: once the user answered, the
        // step is as done as it gets (the consent places classes by their Wi-Fi network where a
        // Wi-Fi service runs, and by their location once a location service appears).
        return app_.locationAuthorized() ||
               (locationMissing() && app_.platform().location.authorization() != LocationAuthorization::notDetermined);
    case Step::documents:
        return app_.watchingWindows();
    case Step::browser:
        return !defaultBrowser_ || !BrowserFamilies::contains(defaultBrowser_->appID) ||
               app_.browserPermitted(defaultBrowser_->appID);
    case Step::login:
        return app_.launchAtLogin().status() == LoginItemStatus::enabled;
    case Step::done:
        return false;
    }
    return false;
}

int Onboarding::remaining() const {
    int open = 0;
    for (const Step step : numbered) {
        if (!isDone(step)) {
            ++open;
        }
    }
    return open;
}

bool Onboarding::isFinished() const {
    return remaining() == 0;
}

void Onboarding::advance() {
    setWaiting(false);
    Step target = Step::done;
    for (int number = static_cast<int>(Step::move); number <= static_cast<int>(Step::done); ++number) {
        const Step candidate = static_cast<Step>(number);
        if (!isDone(candidate) && !skipped_.contains(candidate)) {
            target = candidate;
            break;
        }
    }
    changes_.assign(step_, target, Property::step);
}

void Onboarding::refresh() {
    const Step before = step_;
    app_.refresh();
    changes_.assign(windowHelper_, app_.platform().accessibility.helperStatus(), Property::windowHelper);
    if (isDone(step_) || skipped_.contains(step_)) {
        advance();
    }
    // Back from granting the window consent elsewhere: the flow comes forward again.
    if (before == Step::documents && step_ != before && window_.bringForward) {
        window_.bringForward();
    }
}

void Onboarding::reopen(Step step) {
    if (skipped_.erase(step) > 0) {
        changes_.notify(Property::skipped);
    }
    if (isDone(step)) {
        advance();
        return;
    }
    setWaiting(false);
    changes_.assign(step_, step, Property::step);
}

void Onboarding::skip() {
    if (skipped_.insert(step_).second) {
        changes_.notify(Property::skipped);
    }
    advance();
}

void Onboarding::perform() {
    switch (step_) {
    case Step::move:
        startMove();
        return;
    case Step::welcome:
        changes_.assign(welcomed_, true, Property::welcomed);
        advance();
        return;
    case Step::calendar:
        performCalendar();
        return;
    case Step::location:
        performLocation();
        return;
    case Step::documents:
        performDocuments();
        return;
    case Step::browser:
        performBrowser();
        return;
    case Step::login:
        performLogin();
        return;
    case Step::done:
        finish();
        return;
    }
}

void Onboarding::startMove() {
    if (moving_) {
        return; // one move at a time: the button is disabled meanwhile
    }
    changes_.assign(moving_, true, Property::moving);
    changes_.assign(moveFailed_, false, Property::moveFailed);
    // The moved copy carries the flow on: its start shows this window again.
    OnboardingShowRule::markMove(app_.settings(), true);
    app_.moveToApplications(guard_.wrap([this](bool moved) {
        if (!moved) {
            OnboardingShowRule::markMove(app_.settings(), false);
        }
        changes_.assign(moving_, false, Property::moving);
        // A copy that moved is started from its new place and this one quits; one that did
        // not says so and goes on from here.
        changes_.assign(moveFailed_, !moved, Property::moveFailed);
        refresh();
    }));
}

void Onboarding::performCalendar() {
    if (calendarEmpty() && calendarPick_ != CalendarSource::google) {
        const std::vector<std::string> calendars = desktopCalendars();
        if (!calendars.empty()) {
            pickDesktopCalendar(calendars.front());
        }
        return;
    }
    if (calendarMissing() && calendarPick_ != CalendarSource::google) {
        // Nothing of the desktop's to turn on: Google where this build has it, else on.
        if (googleOffered()) {
            pickCalendar(CalendarSource::google);
        } else {
            skip();
        }
        return;
    }
    pickCalendar(calendarPick_.value_or(CalendarSource::apple));
}

void Onboarding::performLocation() {
    if (locationMissing()) {
        // No service to send the user to: the consent is asked here and kept for the Wi-Fi
        // network now and for the location once a service appears.
        setWaiting(true);
        if (app_.place() != nullptr) {
            consent(SettingsPane::location, [this] {
                app_.platform().location.requestAuthorization();
                refresh();
            });
        }
        return;
    }
    if (!app_.locationAuthorized() && !app_.locationUndetermined()) {
        openPrivacy(SettingsPane::location);
        return;
    }
    setWaiting(true);
    if (app_.place() != nullptr) {
        consent(SettingsPane::location, [this] { app_.platform().location.requestAuthorization(); });
    }
}

void Onboarding::performDocuments() {
    if (!windowsPossible() || windowsHelperPending()) {
        skip(); // nothing can grant it in this session, or only the next login
        return;
    }
    if (windowHelper_.state == WindowHelperStatus::State::failed || windowHelper_.state == WindowHelperStatus::State::turnedOff) {
        app_.platform().accessibility.requestTrust(); // the consent is kept: this tries again
        changes_.assign(windowHelper_, app_.platform().accessibility.helperStatus(), Property::windowHelper);
        return;
    }
    if (waiting_) {
        openPrivacy(SettingsPane::windows);
        return;
    }
    setWaiting(true);
    consent(SettingsPane::windows, [this] {
        app_.platform().accessibility.requestTrust();
        changes_.assign(windowHelper_, app_.platform().accessibility.helperStatus(), Property::windowHelper);
        if (windowsHelperPending()) {
            setWaiting(false); // nothing left for the user to do but, on GNOME, the next login
        }
    });
}

void Onboarding::performBrowser() {
    if (!defaultBrowser_) {
        skip();
        return;
    }
    if (browserDenied_) {
        openPrivacy(SettingsPane::browsers);
        return;
    }
    setWaiting(true);
    app_.requestBrowserAccess(defaultBrowser_->appID, guard_.wrap([this](BrowserAccess access) { browserAnswered(access); }));
}

void Onboarding::performLogin() {
    if (app_.launchAtLogin().status() == LoginItemStatus::requiresApproval) {
        openPrivacy(SettingsPane::loginItems);
        return;
    }
    app_.launchAtLogin().set(true);
    refresh();
}

void Onboarding::finish() {
    if (window_.close) {
        window_.close();
    }
    app_.windows().showHome(app_, HomeTab::routines);
}

void Onboarding::openPrivacy(SettingsPane pane) {
    setWaiting(true);
    const Platform& platform = app_.platform();
    // Where the consent is our own and its service answers, the desktop's settings have no switch
    // for it: asking in place is what turns it on. The desktop's page is for a service that is
    // off or missing (location services, online accounts) and for login items where the desktop
    // lists them.
    bool inPlace = false;
    switch (pane) {
    case SettingsPane::location:
        inPlace = platform.location.availability().available;
        break;
    case SettingsPane::calendars:
        inPlace = platform.events.availability().available;
        break;
    case SettingsPane::windows:
    case SettingsPane::browsers:
        inPlace = true;
        break;
    case SettingsPane::loginItems:
        inPlace = false;
        break;
    }
    if (inPlace || !app_.openDesktopSettings(pane)) {
        askInPlace(pane);
    }
}

void Onboarding::askInPlace(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::location:
        if (app_.place() != nullptr) {
            consent(pane, [this] { app_.platform().location.requestAuthorization(); });
        }
        return;
    case SettingsPane::calendars:
        app_.requestCalendarAccess();
        return;
    case SettingsPane::windows:
        consent(pane, [this] { app_.platform().accessibility.requestTrust(); });
        return;
    case SettingsPane::browsers:
        // Asking again writes the browser's connection afresh and shows the extension's page.
        if (defaultBrowser_) {
            app_.requestBrowserAccess(defaultBrowser_->appID, guard_.wrap([this](BrowserAccess access) {
                browserAnswered(access);
            }));
        }
        return;
    case SettingsPane::loginItems:
        app_.launchAtLogin().set(true);
        refresh();
        return;
    }
}

void Onboarding::browserAnswered(BrowserAccess access) {
    if (access == BrowserAccess::refused) {
        changes_.assign(browserDenied_, true, Property::browserDenied);
    }
    // Asked on a page in the browser: the step waits on, and a refresh (each second while the
    // window shows) moves on once the extension talks.
    if (access != BrowserAccess::asked) {
        setWaiting(false);
    }
    refresh();
}

void Onboarding::pickCalendar(CalendarSource source) {
    changes_.assign(calendarPick_, std::optional<CalendarSource>(source), Property::calendarPick);
    if (source == CalendarSource::google) {
        setWaiting(false);
        app_.useGoogleCalendar();
        return;
    }
    if (calendarMissing()) {
        // No settings page could change this; the screen offers Google or moving on instead.
        eventsLog().info("the desktop calendar can't be used: %{public}s",
                         app_.platform().events.availability().reason);
        setWaiting(false);
        return;
    }
    if (calendarDenied()) {
        openPrivacy(SettingsPane::calendars);
        return;
    }
    if (app_.calendarStatus() != CalendarAccess::notDetermined) {
        setWaiting(false);
        app_.useAppleCalendar();
        return;
    }
    setWaiting(true);
    consent(SettingsPane::calendars, [this] { app_.useAppleCalendar(); });
}

void Onboarding::consent(SettingsPane pane, std::function<void()> grant) {
    if (!window_.askConsent) {
        grant();
        return;
    }
    window_.askConsent(pane, guard_.wrap([this, grant = std::move(grant)](bool allowed) {
        if (allowed) {
            grant();
        } else {
            setWaiting(false);
        }
    }));
}

bool Onboarding::calendarDenied() const {
    const CalendarAccess status = app_.calendarStatus();
    return status != CalendarAccess::notDetermined && status != CalendarAccess::fullAccess;
}

std::string Onboarding::calendarText() const {
    if (calendarPick_ != CalendarSource::google) {
        if (calendarMissing()) {
            // Nothing to turn on: the desktop runs no calendar service we can read.
            return googleOffered() ? "This computer has no desktop calendar Ostrel can read, so Ostrel reads your "
                                     "classes from Google Calendar."
                                   : "This computer has no desktop calendar Ostrel can read, so there's nothing to "
                                     "turn on here.";
        }
        if (calendarDenied()) {
            return "It looks like this was turned off. Click the button, then turn on Ostrel.";
        }
        return "Click the button below, then click Allow on the box that pops up.";
    }
    if (app_.googleConnecting()) {
        return "Sign in to Google in your browser, then click Allow. Ostrel only reads your calendar.";
    }
    if (const std::optional<std::string>& error = app_.googleError()) {
        return *error + " Click the button to try again.";
    }
    return "Click the button, then sign in to Google in your browser.";
}

bool Onboarding::googleOffered() const {
    return app_.googleOffered();
}

std::optional<Onboarding::CalendarLink> Onboarding::otherCalendar() {
    if (!googleOffered() || app_.googleConnecting()) {
        return std::nullopt;
    }
    if (calendarPick_ == CalendarSource::google) {
        if (calendarMissing()) {
            return std::nullopt; // there is no other calendar here
        }
        return CalendarLink{"Use the desktop calendar instead",
                            guard_.wrap([this] { pickCalendar(CalendarSource::apple); })};
    }
    return CalendarLink{"Use Google Calendar instead", guard_.wrap([this] { pickCalendar(CalendarSource::google); })};
}

bool Onboarding::calendarMissing() const {
    return !app_.platform().events.availability().available;
}

std::vector<std::string> Onboarding::desktopCalendars() const {
    return app_.platform().events.calendarTitles();
}

bool Onboarding::calendarEmpty() const {
    if (!app_.calendarReadable() || app_.calendarSource() != CalendarSource::apple || app_.calendarHoldsClasses()) {
        return false;
    }
    if (app_.settings().text(settingsKeys::classCalendar).has_value()) {
        return false; // the student named the calendar their classes go in
    }
    // Only where the desktop lists its calendars can the student be asked which one it is.
    return !desktopCalendars().empty();
}

void Onboarding::pickDesktopCalendar(const std::string& title) {
    try {
        app_.settings().set(settingsKeys::classCalendar, title);
    } catch (const std::exception& failure) {
        eventsLog().error("the class calendar not kept: %{public}s", failure);
    }
    changes_.notify(Property::calendarPick);
    refresh();
}

bool Onboarding::locationMissing() const {
    return !app_.platform().location.availability().available;
}

bool Onboarding::wifiMissing() const {
    return !app_.platform().wifi.availability().available;
}

bool Onboarding::windowsPossible() const {
    return app_.platform().accessibility.requestable().available;
}

bool Onboarding::windowsHelperPending() const {
    using State = WindowHelperStatus::State;
    const State state = windowHelper_.state;
    return (state == State::settingUp || state == State::starting || state == State::nextLogin) &&
           !app_.platform().accessibility.availability().available;
}

std::string Onboarding::browserName() const {
    return defaultBrowser_ ? defaultBrowser_->name : "your browser";
}

std::string_view toString(Onboarding::Step step) {
    switch (step) {
    case Onboarding::Step::move:
        return "move";
    case Onboarding::Step::welcome:
        return "welcome";
    case Onboarding::Step::calendar:
        return "calendar";
    case Onboarding::Step::location:
        return "location";
    case Onboarding::Step::documents:
        return "documents";
    case Onboarding::Step::browser:
        return "browser";
    case Onboarding::Step::login:
        return "login";
    case Onboarding::Step::done:
        return "done";
    }
    return "done";
}

} // namespace ostrel
