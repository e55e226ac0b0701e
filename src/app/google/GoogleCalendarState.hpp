#pragma once

#include "app/google/GoogleCalendar.hpp"
#include "app/google/GoogleWire.hpp"
#include "core/calendar/CalendarEvent.hpp"
#include "core/foundation/Date.hpp"
#include "platform/Executor.hpp"
#include "platform/HttpClient.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class Keychain;
class LoopbackConnection;
class LoopbackListener;
class SecureRandom;
class Workspace;

// One sign-in: its secrets, its listener and whether it has ended. Its handlers run on main.
struct SignInRun {
    std::string verifier;
    std::string state;
    std::function<void(std::exception_ptr)> done;

    std::mutex lock; // guards the fields below
    std::shared_ptr<LoopbackListener> listener;
    TaskHandle timeout;
    int port = 0;
    bool finished = false;
};

// What a GoogleCalendar holds and does: the tokens, the fetched events, the periodic fetch and the
// sign-in. The GoogleCalendar owns it and forwards to it; the tasks it posts reach it through
// its two lifetime guards, which the GoogleCalendar invalidates before it goes.
//
// Threading: as GoogleCalendar's; the fields under lock are shared by main and the worker.
struct GoogleCalendarState {
    struct AccessToken {
        std::string value;
        Date expires = 0;
    };

    GoogleCalendarState(GoogleCalendar::Configuration configuration, Keychain& keychain, Workspace& workspace,
                        HttpClient& http, SecureRandom& random, Executor& main, Executor& worker);

    const GoogleCalendar::Configuration configuration;
    Keychain& keychain;
    Workspace& workspace;
    HttpClient& http;
    SecureRandom& random;
    Executor& main;
    Executor& worker;

    mutable std::mutex lock; // guards every field below; never held across a request or a callback
    std::optional<AccessToken> accessToken;
    std::optional<std::vector<CalendarEvent>> fetched;
    bool started = false;
    TaskHandle timer;
    std::shared_ptr<SignInRun> signIn; // the current or last sign-in
    std::function<void()> onChange = [] {};
    std::optional<bool> hasToken;
    // Moved on by stop() and disconnect(): a fetch begun under an older value keeps nothing.
    std::uint64_t fetchGeneration = 0;
    // Moved on by disconnect(): an access token got for an older account is not kept.
    std::uint64_t account = 0;

    // Declared last, destroyed first: wrapped callbacks stop before the fields go. Two guards, so
    // that a short task on main never waits behind a fetch on the worker.
    LifetimeGuard mainGuard;
    LifetimeGuard workerGuard;

    Date now() const;

    // ---- Token store ----

    std::optional<std::string> storedToken();
    bool knownHasToken();

    // ---- Requests ----

    HttpResponse post(const std::string& url, const std::string& body);
    // refreshedAccount: for a refresh grant, the account the refresh token was read under; a
    // refusal then forgets that account only, never one signed in since.
    googlewire::Tokens token(googlewire::Fields fields,
                             std::optional<std::uint64_t> refreshedAccount = std::nullopt);
    std::string validAccessToken();
    std::string get(const std::string& path, const googlewire::Fields& items);
    // Follows nextPageToken from page to page; a token seen before, or more than maxPages pages,
    // ends the fetch, as the list would otherwise never end.
    template <class Page, class Use>
    void pages(const std::string& path, const googlewire::Fields& items, Use use);
    // The events of the selected and primary calendars. Only those calendars are kept from the
    // list, and the events are counted page by page: past either bound the fetch fails there.
    std::vector<CalendarEvent> fetch();
    void refresh();

    // ---- The timer ----

    // Caller holds the lock.
    void scheduleTick(Date deadline);
    void tick();

    // ---- Sign-in ----

    void answer(const std::shared_ptr<LoopbackConnection>& connection, bool connected);
    void report(const std::shared_ptr<SignInRun>& run, std::exception_ptr error);
    // Ends the wait once; later outcomes are dropped. On main.
    bool finish(const std::shared_ptr<SignInRun>& run);
    void fail(const std::shared_ptr<SignInRun>& run, std::exception_ptr error);
    void received(const std::shared_ptr<SignInRun>& run,
                  const std::shared_ptr<LoopbackConnection>& connection, const std::string& request);
    void exchange(const std::shared_ptr<SignInRun>& run,
                  const std::shared_ptr<LoopbackConnection>& connection, const std::string& code,
                  const std::string& redirectURI);
    void connect(std::function<void(std::exception_ptr)> done);
    void disconnect();
};

} // namespace ostrel
