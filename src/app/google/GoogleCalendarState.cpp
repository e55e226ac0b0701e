/*
 * Carries out the calendar client's work: token exchange and refresh against the OAuth endpoint,
 * paged reads of the calendar list and the events, the periodic tick, the loopback sign-in and
 * disconnect. Shared fields are read and written under lock, while network and keychain calls run
 * outside it. Two counters keep late results from landing. account advances on each sign-in and
 * each disconnect, so a refresh begun for an older account neither stores its access token nor
 * deletes a newer refresh token. fetchGeneration advances on stop and disconnect, so a finished
 * fetch is dropped. Each sign-in lives in a SignInRun with its own lock, which finish() closes
 * once.
 */
#include "app/google/GoogleCalendarState.hpp"

#include "app/google/GoogleSignIn.hpp"
#include "core/foundation/Logger.hpp"
#include "platform/Keychain.hpp"
#include "platform/LoopbackListener.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Workspace.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace ostrel {

namespace {

const Logger log("google");

// Past this many pages of one list the server is going round in circles.
constexpr int maxPages = 50;
// The fetch window on either side of now: 28 days.
constexpr double fetchReach = 2'419'200;
// An access token is used until this long before its stated expiry.
constexpr double expiryMargin = 60;

} // namespace

GoogleCalendarState::GoogleCalendarState(GoogleCalendar::Configuration configuration, Keychain& keychain,
                                         Workspace& workspace, HttpClient& http, SecureRandom& random,
                                         Executor& main, Executor& worker)
    : configuration(std::move(configuration)), keychain(keychain), workspace(workspace), http(http),
      random(random), main(main), worker(worker) {}

// Expiry checks and the fetch window follow the worker executor's clock, so a substituted clock
// drives both.
Date GoogleCalendarState::now() const {
    return worker.clock().now();
}

std::optional<std::string> GoogleCalendarState::storedToken() {
    return keychain.read(GoogleCalendar::keychainService, GoogleCalendar::keychainAccount);
}

// The keychain is read outside the lock. If a sign-in or disconnect set hasToken meanwhile, that
// value wins over the possibly stale read.
bool GoogleCalendarState::knownHasToken() {
    {
        std::lock_guard guard(lock);
        if (hasToken) {
            return *hasToken;
        }
    }
    const bool stored = storedToken().has_value();
    std::lock_guard guard(lock);
    if (!hasToken) {
        hasToken = stored;
    }
    return *hasToken;
}

// Errors from http.send propagate to the caller; only the status is inspected, and that happens
// above.
HttpResponse GoogleCalendarState::post(const std::string& url, const std::string& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = body;
    request.timeout = configuration.requestTimeout;
    return http.send(request);
}

// Every status other than 200 throws. A refresh the server refuses with invalid_grant also forgets
// the stored token, but only for the account the refresh began under.
googlewire::Tokens GoogleCalendarState::token(googlewire::Fields fields,
                                              std::optional<std::uint64_t> refreshedAccount) {
    const bool refreshing = std::ranges::any_of(fields, [](const auto& field) {
        return field.first == "grant_type" && field.second == "refresh_token";
    });
    const GoogleClient client = configuration.client();
    fields.emplace_back("client_id", client.id);
    fields.emplace_back("client_secret", client.secret);
    const HttpResponse reply = post(configuration.endpoints.oauth + "/token", googlewire::form(fields));
    if (reply.status == 200) {
        return googlewire::Tokens::decode(reply.body);
    }
    if (refreshing && (reply.status == 400 || reply.status == 401) &&
        googlewire::oauthError(reply.body) == "invalid_grant") {
        // Only a refused grant means the token is dead; a wrong client or a passing server
        // fault must not cost the user the sign-in.
        bool same = false;
        {
            std::lock_guard guard(lock);
            // A missing account, as in a code exchange, counts as the same account.
            same = !refreshedAccount || account == *refreshedAccount;
            if (same) {
                hasToken = false;
                accessToken.reset();
            }
        }
        if (same) {
            // The keychain removal happens outside the lock, after the in-memory state already
            // says there is no token.
            keychain.remove(GoogleCalendar::keychainService, GoogleCalendar::keychainAccount);
        }
    }
    throw GoogleFailure::http(reply.status);
}

// Returns the cached token while it is before its shortened expiry; otherwise it trades the stored
// refresh token for a new one. With expiresIn 3600, the new token is kept until now + 3540.
std::string GoogleCalendarState::validAccessToken() {
    std::uint64_t accountNow = 0;
    {
        std::lock_guard guard(lock);
        if (accessToken && accessToken->expires > now()) {
            return accessToken->value;
        }
        accountNow = account;
    }
    const auto stored = storedToken();
    if (!stored) {
        throw GoogleFailure::of(GoogleFailure::Kind::noToken);
    }
    const googlewire::Tokens tokens =
        token({{"refresh_token", *stored}, {"grant_type", "refresh_token"}}, accountNow);
    std::lock_guard guard(lock);
    // A sign-in or disconnect during the exchange changed account, so the result isn't cached. It
    // still serves this one request.
    if (account == accountNow) {
        accessToken =
            AccessToken{tokens.accessToken, now() + static_cast<double>(tokens.expiresIn) - expiryMargin};
    }
    return tokens.accessToken;
}

std::string GoogleCalendarState::get(const std::string& path, const googlewire::Fields& items) {
    HttpRequest request;
    request.url = configuration.endpoints.api + "/calendar/v3/" + path;
    if (!items.empty()) {
        request.url += "?" + googlewire::query(items);
    }
    request.headers = {{"Authorization", "Bearer " + validAccessToken()}};
    request.timeout = configuration.requestTimeout;
    HttpResponse reply = http.send(request);
    // A 401 drops the cached access token so the next request refreshes it. This request still
    // fails.
    if (reply.status == 401) {
        std::lock_guard guard(lock);
        accessToken.reset();
    }
    if (reply.status != 200) {
        throw GoogleFailure::http(reply.status);
    }
    return std::move(reply.body);
}

template <class Page, class Use>
void GoogleCalendarState::pages(const std::string& path, const googlewire::Fields& items, Use use) {
    std::set<std::string> seen;
    std::optional<std::string> pageToken;
    for (int page = 1;; ++page) {
        if (page > maxPages) {
            throw GoogleFailure::of(GoogleFailure::Kind::malformed);
        }
        googlewire::Fields query = items;
        if (pageToken) {
            query.emplace_back("pageToken", *pageToken);
        }
        Page reply = Page::decode(get(path, query));
        use(reply);
        if (!reply.nextPageToken) {
            return;
        }
        if (!seen.insert(*reply.nextPageToken).second) {
            throw GoogleFailure::of(GoogleFailure::Kind::malformed);
        }
        pageToken = std::move(reply.nextPageToken);
    }
}

std::vector<CalendarEvent> GoogleCalendarState::fetch() {
    std::vector<googlewire::CalendarListPage::Entry> entries;
    pages<googlewire::CalendarListPage>(
        "users/me/calendarList", {{"minAccessRole", "reader"}}, [&](googlewire::CalendarListPage& page) {
            for (auto& entry : page.items) {
                // Only calendars that are selected or primary are read. The cap is checked before
                // adding, so the 101st such calendar throws and nothing is kept.
                if (!entry.selected && !entry.primary) {
                    continue;
                }
                if (entries.size() == GoogleCalendar::maxCalendars) {
                    throw GoogleFailure::of(GoogleFailure::Kind::tooManyCalendars);
                }
                entries.push_back(std::move(entry));
            }
        });
    const Date at = now();
    // singleEvents asks the API to expand recurring events into their instances, and maxResults
    // caps each page at 2,500.
    const googlewire::Fields window = {{"singleEvents", "true"},
                                       {"timeMin", googlewire::internetTime(at - fetchReach)},
                                       {"timeMax", googlewire::internetTime(at + fetchReach)},
                                       {"maxResults", "2500"}};
    std::vector<CalendarEvent> events;
    std::size_t skipped = 0;
    for (const auto& entry : entries) {
        // The user's own name for the calendar comes first, then its summary, then "".
        const std::string name = entry.summaryOverride.value_or(entry.summary.value_or(""));
        pages<googlewire::EventsPage>(googlewire::eventsPath(entry.id), window,
                                      [&](googlewire::EventsPage& page) {
                                          // events.size() never exceeds maxEvents, so the
                                          // subtraction can't wrap. With 9,000 events held, a page
                                          // of 1,500 is refused. The check counts every item on
                                          // the page, including ones calendarEvent later drops.
                                          if (page.items.size() > GoogleCalendar::maxEvents - events.size()) {
                                              throw GoogleFailure::of(GoogleFailure::Kind::tooManyEvents);
                                          }
                                          skipped += page.skipped;
                                          for (const GoogleEvent& item : page.items) {
                                              if (auto event = item.calendarEvent(name)) {
                                                  events.push_back(std::move(*event));
                                              }
                                          }
                                      });
    }
    if (skipped > 0) {
        log.notice("Skipped %d Google Calendar events that couldn't be read", skipped);
    }
    return events;
}

void GoogleCalendarState::refresh() {
    if (!knownHasToken()) {
        return;
    }
    // The generation is taken before the fetch so the comparison afterwards detects a stop or
    // disconnect that happened during it.
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock);
        generation = fetchGeneration;
    }
    std::vector<CalendarEvent> events;
    try {
        events = fetch();
    } catch (const std::exception& error) {
        // Every failure, whether network, decoding or a limit, ends here; the previous fetched
        // events stay.
        log.error("Couldn't read Google Calendar: %s", error);
        return;
    }
    std::function<void()> notify;
    {
        std::lock_guard guard(lock);
        if (generation != fetchGeneration) {
            return; // stopped or disconnected while it ran
        }
        // The first result counts as a change even when empty, so listeners hear that a fetch has
        // happened.
        const bool changed = !fetched || *fetched != events;
        fetched = std::move(events);
        if (changed) {
            notify = onChange;
        }
    }
    if (notify) {
        notify();
    }
}

// Called with lock held; the new handle replaces the old, so stop() and disconnect() cancel the
// latest timer.
void GoogleCalendarState::scheduleTick(Date deadline) {
    timer = main.postAt(deadline, mainGuard.wrap([this] { tick(); }));
}

void GoogleCalendarState::tick() {
    {
        std::lock_guard guard(lock);
        if (!started) {
            return;
        }
        // The next tick is scheduled before the refresh runs, so the interval counts from tick to
        // tick rather than from the end of a fetch.
        scheduleTick(now() + GoogleCalendar::refreshInterval);
    }
    worker.post(workerGuard.wrap([this] { refresh(); }));
}

// Always answers 200; connected only chooses which page the browser shows.
void GoogleCalendarState::answer(const std::shared_ptr<LoopbackConnection>& connection, bool connected) {
    connection->send(
        GoogleSignIn::response("200 OK", GoogleSignIn::page(connected, now(), configuration.pageFolder)));
}

void GoogleCalendarState::report(const std::shared_ptr<SignInRun>& run, std::exception_ptr error) {
    // done runs on main through mainGuard, so it is dropped once the owner is destroyed.
    main.post(mainGuard.wrap([run, error] { run->done(error); }));
}

// Returns true for only one caller, so done is called at most once per run whether the time-out, a
// handler or the redirect ends it first.
bool GoogleCalendarState::finish(const std::shared_ptr<SignInRun>& run) {
    std::lock_guard guard(run->lock);
    if (run->finished) {
        return false;
    }
    run->finished = true;
    run->timeout.cancel();
    if (run->listener) {
        run->listener->cancel();
        // Not destroyed here, as this may be one of its own handlers; nor under the guard,
        // which its handlers take inside the listener's own lock. The task touches the run only.
        main.post([run] {
            std::shared_ptr<LoopbackListener> listener;
            {
                std::lock_guard inner(run->lock);
                listener = std::move(run->listener);
            }
        });
    }
    return true;
}

// done is called directly, on the thread that failed; the callers are main-guarded handlers and
// the time-out.
void GoogleCalendarState::fail(const std::shared_ptr<SignInRun>& run, std::exception_ptr error) {
    if (finish(run)) {
        run->done(error);
    }
}

void GoogleCalendarState::received(const std::shared_ptr<SignInRun>& run,
                                   const std::shared_ptr<LoopbackConnection>& connection,
                                   const std::string& request) {
    const GoogleSignIn::QueryItems items = GoogleSignIn::redirectItems(request);
    // A request with no redirect items, like the browser's icon request, gets a 404 and leaves the
    // run waiting.
    if (items.empty()) {
        connection->send(GoogleSignIn::response("404 Not Found", "")); // the browser's icon request
        return;
    }
    int port = 0;
    {
        std::lock_guard guard(run->lock);
        if (run->finished) {
            return;
        }
        port = run->port;
    }
    // The code is accepted only when the returned state matches the run's. A mismatch or an
    // unknown port shows the failure page and ends the run as cancelled.
    const auto code = GoogleSignIn::code(items, run->state);
    if (!code || port <= 0) {
        answer(connection, false);
        fail(run, std::make_exception_ptr(GoogleFailure::of(GoogleFailure::Kind::cancelled)));
        return;
    }
    // The run is finished before the exchange is posted, so the time-out or a second redirect
    // can't also complete it.
    if (!finish(run)) {
        return;
    }
    const std::string redirectURI = "http://127.0.0.1:" + std::to_string(port);
    // The exchange blocks on the network, so it runs on the worker.
    worker.post(workerGuard.wrap([this, run, connection, code = *code, redirectURI] {
        exchange(run, connection, code, redirectURI);
    }));
}

void GoogleCalendarState::exchange(const std::shared_ptr<SignInRun>& run,
                                   const std::shared_ptr<LoopbackConnection>& connection,
                                   const std::string& code, const std::string& redirectURI) {
    googlewire::Tokens tokens;
    try {
        // The verifier and the redirect URI must match those sent with the authorisation request
        // for the code to be accepted.
        tokens = token({{"code", code},
                        {"code_verifier", run->verifier},
                        {"redirect_uri", redirectURI},
                        {"grant_type", "authorization_code"}});
    } catch (...) {
        answer(connection, false);
        report(run, std::current_exception());
        return;
    }
    // Without a refresh token there is nothing lasting to store, so the sign-in counts as
    // malformed.
    if (!tokens.refreshToken) {
        answer(connection, false);
        report(run, std::make_exception_ptr(GoogleFailure::of(GoogleFailure::Kind::malformed)));
        return;
    }
    // One replacing write: when it fails, the earlier sign-in (if any) stays as it was.
    if (keychain.write(GoogleCalendar::keychainService, GoogleCalendar::keychainAccount,
                       *tokens.refreshToken) != Keychain::Status::success) {
        log.error("Couldn't store the Google refresh token");
        answer(connection, false);
        report(run, std::make_exception_ptr(GoogleFailure::of(GoogleFailure::Kind::notSaved)));
        return;
    }
    {
        std::lock_guard guard(lock);
        hasToken = true;
        // Advancing the account makes any refresh still running for the previous sign-in discard
        // its result.
        ++account;
        accessToken =
            AccessToken{tokens.accessToken, now() + static_cast<double>(tokens.expiresIn) - expiryMargin};
    }
    answer(connection, true);
    report(run, nullptr);
}

void GoogleCalendarState::connect(std::function<void(std::exception_ptr)> done) {
    auto run = std::make_shared<SignInRun>();
    run->done = std::move(done);
    // An unknown client fails before any listener starts, reporting through main like every other
    // outcome.
    if (!configuration.client().known()) {
        report(run, std::make_exception_ptr(GoogleFailure::of(GoogleFailure::Kind::notConfigured)));
        return;
    }
    try {
        run->verifier = GoogleSignIn::randomString(random);
        run->state = GoogleSignIn::randomString(random);
    } catch (...) {
        report(run, std::current_exception());
        return;
    }

    LoopbackListener::Handlers handlers;
    // The port is stored first so received() can build the redirect URI. A non-positive port fails
    // the run as malformed.
    handlers.ready = mainGuard.wrap([this, run](int port) {
        {
            std::lock_guard guard(run->lock);
            if (run->finished) {
                return;
            }
            run->port = port;
        }
        if (port <= 0) {
            fail(run, std::make_exception_ptr(GoogleFailure::of(GoogleFailure::Kind::malformed)));
            return;
        }
        const std::string url = GoogleSignIn::authorizationURL(
            configuration.endpoints, configuration.client().id, "http://127.0.0.1:" + std::to_string(port),
            GoogleSignIn::challenge(run->verifier), run->state);
        try {
            workspace.openURL(url);
        } catch (const std::exception& error) {
            // The user can still be told; the wait ends with the time-out.
            log.error("Couldn't open the Google sign-in page: %s", error);
        }
    });
    handlers.failed = mainGuard.wrap([this, run](const std::string& error) {
        fail(run, std::make_exception_ptr(HttpError("the sign-in listener failed: " + error)));
    });
    handlers.cancelled = mainGuard.wrap([this, run] {
        fail(run, std::make_exception_ptr(GoogleFailure::of(GoogleFailure::Kind::cancelled)));
    });
    handlers.received =
        mainGuard.wrap([this, run](std::shared_ptr<LoopbackConnection> connection, std::string request) {
            received(run, connection, request);
        });

    auto listener = std::make_shared<LoopbackListener>(main, std::move(handlers));
    std::shared_ptr<SignInRun> older;
    {
        std::lock_guard guard(lock);
        older = std::exchange(signIn, run);
    }
    // Cancelling the older listener makes its cancelled handler fail that run with cancelled.
    if (older) {
        std::lock_guard guard(older->lock);
        if (older->listener) {
            older->listener->cancel(); // its wait ends as cancelled
        }
    }
    {
        // The listener and time-out are in place before start(), so finish() can cancel both
        // whichever handler fires first.
        std::lock_guard guard(run->lock);
        run->listener = listener;
        run->timeout = main.postAfter(GoogleCalendar::signInTimeout, mainGuard.wrap([this, run] {
            fail(run, std::make_exception_ptr(GoogleFailure::of(GoogleFailure::Kind::cancelled)));
        }));
    }
    listener->start();
}

void GoogleCalendarState::disconnect() {
    // The token is read before removal so the revoke below can still send it.
    const auto stored = storedToken();
    keychain.remove(GoogleCalendar::keychainService, GoogleCalendar::keychainAccount);
    std::function<void()> notify;
    {
        std::lock_guard guard(lock);
        hasToken = false;
        accessToken.reset();
        fetched.reset();
        started = false;
        timer.cancel();
        ++fetchGeneration;
        // Advancing both counters makes a fetch or token refresh still running drop its result,
        // and keeps it from touching a later sign-in's token.
        ++account;
        notify = onChange;
    }
    notify();
    if (stored) {
        // The revoke runs on the worker because it blocks; any error is ignored.
        worker.post(workerGuard.wrap([this, token = *stored] {
            try {
                post(configuration.endpoints.oauth + "/revoke", googlewire::form({{"token", token}}));
            } catch (const std::exception&) {
                // The token is forgotten here whatever the provider says.
            }
        }));
    }
}

} // namespace ostrel
