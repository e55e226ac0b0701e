/*
 * Builds the sign-in configuration from app info and settings, defines the endpoint sets and the
 * failure sentences, and implements GoogleCalendar as a thin front over a shared
 * GoogleCalendarState. That state holds the lock, tokens, fetched events, timer and executor
 * guards. start() posts a first refresh to the worker and schedules the periodic tick on main.
 * stop() and disconnect() advance fetchGeneration so a fetch in flight discards its result. The
 * destructor invalidates both guards before releasing any sign-in listener, so no callback reaches
 * the state after it.
 */
#include "app/google/GoogleCalendar.hpp"
#include "platform/AppInfo.hpp"

#include "app/google/GoogleCalendarState.hpp"
#include "platform/LoopbackListener.hpp"

#include <mutex>
#include <utility>

namespace ostrel {

GoogleCalendar::Configuration GoogleCalendar::Configuration::of(const AppInfo& info, const Settings& settings) {
    Configuration configuration;
    configuration.clientID = info.info("OstrelGoogleClientID");
    configuration.clientSecret = info.info("OstrelGoogleClientSecret");
    // An empty ID replaces both values with the built-in pair, even if a secret was found, so an
    // ID and a secret from different sources are never mixed.
    if (configuration.clientID.empty()) {
        const GoogleClient built = GoogleClient::builtIn();
        configuration.clientID = built.id;
        configuration.clientSecret = built.secret;
    }
    configuration.settings = &settings;
    configuration.pageFolder = (info.resourceFolder() / "Connected").string();
    return configuration;
}

// Settings are read on every call, so a client entered later applies to the next sign-in or token
// refresh. An entered client that isn't known() is ignored.
GoogleClient GoogleCalendar::Configuration::client() const {
    if (settings != nullptr) {
        if (GoogleClient entered = GoogleClient::entered(*settings); entered.known()) {
            return entered;
        }
    }
    return {clientID, clientSecret};
}

namespace {

// Removes every trailing slash, so a base ending in "//" loses both and the fixed paths join with
// exactly one.
std::string trimmedBase(std::string base) {
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

} // namespace

// ---- Endpoints and failures ----

GoogleEndpoints GoogleEndpoints::production() {
    return {"https://accounts.google.com", "https://oauth2.googleapis.com", "https://www.googleapis.com"};
}

GoogleEndpoints GoogleEndpoints::local(const std::string& base) {
    const std::string trimmed = trimmedBase(base);
    return {trimmed, trimmed, trimmed};
}

GoogleFailure::GoogleFailure(Kind kind, int status, const std::string& text)
    : std::runtime_error(text), kind_(kind), status_(status) {}

GoogleFailure GoogleFailure::http(int status) {
    return GoogleFailure(Kind::http, status, "Google answered " + std::to_string(status) + ".");
}

// The http kind maps to status 0. The return after the switch is reached only for a value outside
// the listed kinds.
GoogleFailure GoogleFailure::of(Kind kind) {
    switch (kind) {
    case Kind::http:
        return http(0);
    case Kind::notConfigured:
        return GoogleFailure(kind, 0, "This copy of Ostrel can't connect to Google yet.");
    case Kind::cancelled:
        return GoogleFailure(kind, 0, "Google sign-in didn't finish.");
    case Kind::noToken:
        return GoogleFailure(kind, 0, "Google Calendar isn't connected.");
    case Kind::malformed:
        return GoogleFailure(kind, 0, "Google's answer didn't make sense.");
    case Kind::notSaved:
        return GoogleFailure(kind, 0, "Couldn't save the Google sign-in.");
    case Kind::tooManyCalendars:
        return GoogleFailure(kind, 0, "Too many Google calendars are turned on for Ostrel to read.");
    case Kind::tooManyEvents:
        return GoogleFailure(kind, 0, "Your Google calendars hold too many events for Ostrel to read.");
    }
    return GoogleFailure(kind, 0, "Google sign-in failed.");
}

// ---- GoogleCalendar ----

GoogleCalendar::GoogleCalendar(Configuration configuration, Keychain& keychain, Workspace& workspace,
                               HttpClient& http, SecureRandom& random, Executor& main, Executor& worker)
    : state_(std::make_shared<GoogleCalendarState>(std::move(configuration), keychain, workspace, http, random, main, worker)) {}

// The guards are invalidated outside the state's lock, because waiting there for a running
// callback that itself takes the lock would never end.
GoogleCalendar::~GoogleCalendar() {
    std::shared_ptr<SignInRun> run;
    {
        std::lock_guard guard(state_->lock);
        state_->started = false;
        state_->timer.cancel();
        run = std::move(state_->signIn);
    }
    // Waits for a callback under way (a fetch on the worker included); none runs after this.
    state_->mainGuard.invalidate();
    state_->workerGuard.invalidate();
    if (run) {
        std::shared_ptr<LoopbackListener> listener;
        {
            // The listener is taken out under the run's lock but destroyed outside it, because its
            // handlers take that same lock.
            std::lock_guard guard(run->lock);
            listener = std::move(run->listener);
        }
        listener.reset(); // cancels and joins its thread; breaks the run's handler cycle
    }
}

bool GoogleCalendar::hasToken() { return state_->knownHasToken(); }

// Uses the worker's clock and the expiry already shortened by the margin, so a token near its end
// already counts as invalid.
bool GoogleCalendar::hasValidAccessToken() const {
    std::lock_guard guard(state_->lock);
    return state_->accessToken && state_->accessToken->expires > state_->now();
}

std::optional<std::vector<CalendarEvent>> GoogleCalendar::fetched() const {
    std::lock_guard guard(state_->lock);
    return state_->fetched;
}

void GoogleCalendar::setOnChange(std::function<void()> onChange) {
    std::lock_guard guard(state_->lock);
    // A null callback becomes a no-op, so disconnect() can call the stored one without checking.
    state_->onChange = onChange ? std::move(onChange) : [] {};
}

void GoogleCalendar::start() {
    std::lock_guard guard(state_->lock);
    if (state_->started) {
        return;
    }
    state_->started = true;
    // The first fetch runs at once on the worker; ticks on main follow every refreshInterval. The
    // raw pointer is only reached through workerGuard, which the destructor invalidates.
    state_->worker.post(state_->workerGuard.wrap([state = state_.get()] { state->refresh(); }));
    state_->scheduleTick(state_->now() + refreshInterval);
}

void GoogleCalendar::stop() {
    std::lock_guard guard(state_->lock);
    state_->started = false;
    state_->timer.cancel();
    state_->fetched.reset();
    // A refresh under way compares this counter when it ends and drops its result, so the
    // just-cleared events don't come back.
    ++state_->fetchGeneration;
}

// Runs on the caller's thread and blocks there for the whole fetch.
void GoogleCalendar::refresh() { state_->refresh(); }

void GoogleCalendar::connect(std::function<void(std::exception_ptr)> done) { state_->connect(std::move(done)); }

void GoogleCalendar::disconnect() { state_->disconnect(); }

} // namespace ostrel
