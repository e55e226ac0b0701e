// The Google Calendar client against a fake Google on 127.0.0.1: the token store and access
// tokens, the fetch with its paging, filtering and range, failures that keep what was fetched, the
// periodic refresh, stop and disconnect.

#include "app/google/GoogleCalendar.hpp"

#include "platform/HttpClient.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/LogCapture.hpp"
#include "support/TestDeadline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

namespace ostrel {
namespace {

using test::FakeReply;
using test::RecordedRequest;

// Both token literals carry the same marker word, which the logging test searches every log entry
// for; the refresh token also holds slashes, so that the form encoding of the grant and revoke
// bodies can be checked.
constexpr const char* refreshToken = "1//refresh-SECRET";
constexpr const char* accessToken = "ya29.access-SECRET";
// The virtual clock starts at this instant. The event window asserted in the paging test runs four
// weeks either side of it, at the same time of day.
constexpr Date start = 1'796'806'096.0; // 2026-12-09T08:48:16Z

// Builds a timed event as JSON text by plain concatenation, so arguments must not contain quotes
// or backslashes. Events built here always have a readable start and end, unlike the broken and
// all-day items written by hand below.
std::string event(const std::string& id, const std::string& summary, const std::string& startTime,
                  const std::string& endTime) {
    return R"({"id":")" + id + R"(","summary":")" + summary + R"(","start":{"dateTime":")" + startTime +
           R"("},"end":{"dateTime":")" + endTime + R"("}})";
}

// A token endpoint reply. With the default lifetime of 3600 s, an access token is reused until
// 3540 s after receipt, as the expiry test shows.
std::string tokens(const std::string& access = accessToken, int expiresIn = 3600) {
    return R"({"access_token":")" + access + R"(","expires_in":)" + std::to_string(expiresIn) +
           R"(,"token_type":"Bearer"})";
}

// Each test gets a fresh virtual clock, a simulated machine holding a stored refresh token, a fake
// server and a calendar whose change callback counts into changes.
class GoogleCalendarTest : public ::testing::Test {
protected:
    VirtualTime time{start};
    Executor& main = time.makeExecutor("main");
    // The calendar is given both executors. The revoke request sent by disconnect only shows up
    // after time.settle(), so it runs as queued work after the call returns.
    Executor& worker = time.makeExecutor("worker");
    SimulatedMachine machine{MachineState::withOwnApp(), &time};
    SecureRandom random{7};
    HttpClient http;
    test::FakeHttpServer server;
    std::unique_ptr<GoogleCalendar> calendar;
    int changes = 0;

    static constexpr const char* listPath = "/calendar/v3/users/me/calendarList";
    // The primary calendar's id goes into the path with its at sign percent-encoded; the fetch
    // must build exactly this path for the fake server to answer it.
    static constexpr const char* primaryPath = "/calendar/v3/calendars/me%40uni.example/events";

    void SetUp() override {
        // The refresh token is stored before the calendar is made. Tests that change the keychain
        // afterwards make a new calendar, because a calendar keeps its first answer about the
        // token.
        machine.setKeychainItem({GoogleCalendar::keychainService, GoogleCalendar::keychainAccount, refreshToken});
        calendar = makeCalendar();
        calendar->setOnChange([this] { ++changes; });
    }

    // The calendar is destroyed while the fake server still runs, and only then is the server
    // stopped.
    void TearDown() override {
        calendar.reset();
        server.stop();
    }

    // timeout: seconds for each request, scaled by the test time scale.
    std::unique_ptr<GoogleCalendar>
    makeCalendar(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        GoogleCalendar::Configuration configuration;
        // Every token, list, events and revoke request lands on the fake server, which records it
        // for the checks.
        configuration.endpoints = GoogleEndpoints::local(server.baseUrl());
        configuration.clientID = "client-1";
        // The secret contains a space, so the grant body's encoding of it as %20 can be checked.
        configuration.clientSecret = "secret 1";
        configuration.requestTimeout = test::testDeadlineSeconds(timeout);
        return std::make_unique<GoogleCalendar>(configuration, machine.keychain(), machine.workspace(), http, random,
                                                main, worker);
    }

    // A token endpoint that always grants, and one primary calendar with one event.
    void serveOneCalendar(const std::string& title = "Algebra") {
        // An always reply answers every matching request. Replies queued with enqueue are used
        // first, in order, and then the always reply applies again, which is how the tests inject
        // a single failure.
        server.always("POST", "/token", FakeReply::json(200, tokens()));
        server.always("GET", listPath, FakeReply::json(200, R"({"items":[{"id":"me@uni.example","primary":true}]})"));
        server.always("GET", primaryPath,
                      FakeReply::json(200, R"({"items":[)" +
                                               event("e1", title, "2026-12-10T09:00:00Z", "2026-12-10T10:30:00Z") +
                                               "]}"));
    }

    // Matches on path only, whatever the method, keeping arrival order; the query string is not
    // part of the path compared here.
    std::vector<RecordedRequest> requestsTo(const std::string& path) const {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests()) {
            if (request.path() == path) {
                found.push_back(request);
            }
        }
        return found;
    }

    // Reads the simulated keychain directly rather than through the calendar, whose answer is
    // cached, so it shows what is really stored.
    std::optional<std::string> storedToken() const {
        for (const auto& item : machine.state().keychain) {
            if (item.service == GoogleCalendar::keychainService && item.account == GoogleCalendar::keychainAccount) {
                return item.secret;
            }
        }
        return std::nullopt;
    }

    // A fetch that found nothing and no fetch at all both give an empty vector here; tests that
    // must tell them apart compare fetched() instead. An event whose calendar has no name gives ":
    // title".
    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        for (const CalendarEvent& event : calendar->fetched().value_or(std::vector<CalendarEvent>{})) {
            result.push_back(event.calendar + ": " + event.title);
        }
        return result;
    }
};

TEST_F(GoogleCalendarTest, WithoutAStoredTokenARefreshAsksNothing) {
    // Replaces the machine state with one whose keychain lacks the token SetUp stored, then makes
    // a new calendar so the empty keychain is what it reads.
    machine.setState(MachineState::withOwnApp());
    calendar = makeCalendar();
    calendar->refresh();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(calendar->hasToken());
    EXPECT_EQ(calendar->fetched(), std::nullopt);
}

TEST_F(GoogleCalendarTest, WhetherATokenIsHeldIsReadOnceAndAFailedReadCountsAsNone) {
    // After resetCalls, two hasToken queries cost a single keychain read between them.
    machine.resetCalls();
    EXPECT_TRUE(calendar->hasToken());
    EXPECT_TRUE(calendar->hasToken());
    EXPECT_EQ(machine.calls("keychainRead"), 1);

    // The next keychain read fails. The new calendar treats that as no token and keeps that
    // answer, so its refresh sends nothing either.
    machine.failCalls("keychainRead", 1);
    calendar = makeCalendar();
    EXPECT_FALSE(calendar->hasToken());
    calendar->refresh();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(storedToken(), refreshToken) << "a failed read deletes nothing";
}

TEST_F(GoogleCalendarTest, AFetchFollowsPagesFetchesSelectedAndPrimaryCalendarsAndEncodesIds) {
    server.always("POST", "/token", FakeReply::json(200, tokens()));
    // The first list page holds no items, only a page token, so a fetch that stopped after one
    // page would find no calendars at all.
    server.enqueue("GET", listPath, FakeReply::json(200, R"({"nextPageToken":"list 2"})"));
    // Of these four entries, only the primary one and the one with selected set to true are read.
    // For the name, summaryOverride wins over summary, which is why the holiday events show as
    // "Days off".
    server.enqueue("GET", listPath,
                   FakeReply::json(200, R"({"items":[
                        {"id":"me@uni.example","summary":"Me","primary":true},
                        {"id":"hidden@uni.example","summary":"Hidden","selected":false},
                        {"id":"en.german#holiday@group.v.calendar.google.com","summary":"Holidays",
                         "summaryOverride":"Days off","selected":true},
                        {"id":"listed-only","summary":"Listed"}]})"));
    // Of the three items, the one whose start is a number is skipped and logged as one unreadable
    // event. The all-day item with only a date is left out without counting as skipped. The page
    // token holds a plus, a slash and an equals sign to test its encoding.
    server.enqueue("GET", primaryPath,
                   FakeReply::json(200, R"({"nextPageToken":"p+2/=","items":[)" +
                                            event("a", "Algebra", "2026-12-10T09:00:00Z", "2026-12-10T10:00:00Z") +
                                            R"(,{"id":"broken","start":5},{"id":"allday","start":{"date":"2026-12-11"},
                                            "end":{"date":"2026-12-12"}}]})"));
    server.enqueue("GET", primaryPath,
                   FakeReply::json(200, R"({"items":[)" +
                                            event("b", "Biology", "2026-12-01T09:00:00Z", "2026-12-01T10:00:00Z") +
                                            "]}"));
    // The calendar id's hash and at sign are percent-encoded as %23 and %40 in the path.
    server.enqueue("GET", "/calendar/v3/calendars/en.german%23holiday%40group.v.calendar.google.com/events",
                   FakeReply::json(200, R"({"items":[)" +
                                            event("h", "Winter", "2026-12-24T00:00:00Z", "2026-12-24T23:00:00Z") +
                                            "]}"));
    test::LogCapture logs(true);

    calendar->refresh();

    // Events keep fetch order, calendar by calendar and page by page, not start-time order:
    // Biology, though earlier in time, follows Algebra.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Me: Algebra", "Me: Biology", "Days off: Winter"}));
    // One fetch notifies once, however many pages and calendars it reads.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(server.unusedReplies(), 0u);

    const auto lists = requestsTo(listPath);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].query(), "minAccessRole=reader");
    // The space in the list page token is encoded as %20.
    EXPECT_EQ(lists[1].query(), "minAccessRole=reader&pageToken=list%202");
    // The window runs four weeks either side of the start instant, with colons encoded as %3A.
    // singleEvents=true asks for recurring events as single ones, and at most 2500 come per page.
    const std::string window =
        "singleEvents=true&timeMin=2026-11-11T08%3A48%3A16Z&timeMax=2027-01-06T08%3A48%3A16Z&maxResults=2500";
    const auto primary = requestsTo(primaryPath);
    ASSERT_EQ(primary.size(), 2u);
    EXPECT_EQ(primary[0].query(), window);
    // The page token is appended after the window, with plus, slash and equals encoded as %2B, %2F
    // and %3D.
    EXPECT_EQ(primary[1].query(), window + "&pageToken=p%2B2%2F%3D");
    for (const RecordedRequest& request : server.requests()) {
        if (request.method == "GET") {
            // Every API GET carries the access token from the single grant.
            EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + accessToken);
        }
    }

    const auto grants = requestsTo("/token");
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // In the form body, the slashes of the refresh token become %2F and the space in the client
    // secret becomes %20.
    EXPECT_EQ(grants[0].body,
              "refresh_token=1%2F%2Frefresh-SECRET&grant_type=refresh_token&client_id=client-1&client_secret=secret%201");

    bool skippedLogged = false;
    for (const LogEntry& entry : logs.entries()) {
        skippedLogged = skippedLogged || entry.message == "Skipped 1 Google Calendar events that couldn't be read";
    }
    EXPECT_TRUE(skippedLogged);
}

TEST_F(GoogleCalendarTest, TheSameEventsAgainChangeNothingAndNewOnesNotify) {
    serveOneCalendar();
    calendar->refresh();
    calendar->refresh();
    // The second refresh returns identical events and does not notify.
    EXPECT_EQ(changes, 1);

    server.always("GET", primaryPath, FakeReply::json(200, R"({"items":[]})"));
    calendar->refresh();
    EXPECT_EQ(changes, 2);
    // An empty result still counts as a result: fetched holds an empty vector rather than nullopt,
    // and the change notifies.
    EXPECT_EQ(calendar->fetched(), std::vector<CalendarEvent>{});
}

TEST_F(GoogleCalendarTest, AnAccessTokenIsReusedUntilSixtySecondsBeforeItsExpiry) {
    serveOneCalendar();
    EXPECT_FALSE(calendar->hasValidAccessToken());
    calendar->refresh();
    ASSERT_EQ(requestsTo("/token").size(), 1u);

    // The token lifetime of 3600 s minus a 60 s margin gives 3540 s. At 3539 s the token is still
    // reused; one more second passes that limit.
    time.advance(3539);
    EXPECT_TRUE(calendar->hasValidAccessToken());
    calendar->refresh();
    EXPECT_EQ(requestsTo("/token").size(), 1u) << "3,539 s after receipt the token is still good";

    time.advance(1);
    EXPECT_FALSE(calendar->hasValidAccessToken());
    calendar->refresh();
    EXPECT_EQ(requestsTo("/token").size(), 2u) << "at 3,540 s it is refreshed";
}

TEST_F(GoogleCalendarTest, AnApiRefusalDropsTheAccessTokenAndTheNextFetchGetsOneNew) {
    serveOneCalendar();
    calendar->refresh();
    const auto before = calendar->fetched();
    ASSERT_TRUE(before.has_value());

    // The 401 is queued once; after it, the list's always reply resumes.
    server.enqueue("GET", listPath, FakeReply::json(401, R"({"error":{"code":401}})"));
    calendar->refresh();
    EXPECT_EQ(calendar->fetched(), before);
    // The refused request is not retried with a fresh token within the same refresh.
    EXPECT_EQ(requestsTo("/token").size(), 1u) << "the refused request is not retried";

    calendar->refresh();
    // The dropped access token forces a second grant. The list requests number three: the first
    // fetch, the refused one and this one.
    EXPECT_EQ(requestsTo("/token").size(), 2u);
    EXPECT_EQ(requestsTo(listPath).size(), 3u);
    EXPECT_EQ(calendar->fetched(), before);
    EXPECT_TRUE(calendar->hasToken());
}

// Only invalid_grant in a JSON body with status 400 or 401 deletes the stored refresh token.
// Another error code, a non-JSON body, a 5xx status or an empty 403 keeps it.
TEST_F(GoogleCalendarTest, ARefusedRefreshDeletesTheTokenOnlyForAnInvalidGrant) {
    struct Case {
        int status;
        std::string body;
        bool deletes;
    };
    const std::vector<Case> cases = {
        {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", true},
        {401, R"({"error":"invalid_grant"})", true},
        {400, R"({"error":"invalid_client"})", false},
        {401, R"({"error":"unauthorized_client"})", false},
        {400, "<html>bad request</html>", false},
        {500, R"({"error":"invalid_grant"})", false},
        {403, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // The token is stored again each round, since a deleting case removes it, and a new
        // calendar is made because hasToken's answer is cached.
        machine.setKeychainItem({GoogleCalendar::keychainService, GoogleCalendar::keychainAccount, refreshToken});
        calendar = makeCalendar();
        server.enqueue("POST", "/token", FakeReply::json(c.status, c.body));
        // Requests pile up across the cases, so only the growth in list requests is checked.
        const auto listsBefore = requestsTo(listPath).size();

        calendar->refresh();

        EXPECT_EQ(requestsTo(listPath).size(), listsBefore) << "no API request without an access token";
        EXPECT_EQ(calendar->hasToken(), !c.deletes);
        EXPECT_EQ(storedToken().has_value(), !c.deletes);
        EXPECT_EQ(calendar->fetched(), std::nullopt);
    }
}

TEST_F(GoogleCalendarTest, FailedFetchesKeepTheEventsAndTheTokenAndSayWhatWentWrong) {
    struct Case {
        std::string name;
        FakeReply reply;
        std::string logged; // the start of the error's text
    };
    const std::vector<Case> cases = {
        {"403", FakeReply::json(403, R"({"error":{"code":403}})"), "Google answered 403."},
        {"429", FakeReply::json(429, "{}"), "Google answered 429."},
        {"500", FakeReply::text(500, "oops"), "Google answered 500."},
        {"503", FakeReply::text(503, ""), "Google answered 503."},
        {"not HTTP", FakeReply::raw("SSH-2.0-OpenSSH_9.2\r\n"), "Google answered 0."},
        {"broken JSON", FakeReply::json(200, R"({"items":[{"id":"a")"), "not valid JSON"},
        {"wrong type", FakeReply::json(200, R"({"items":[],"nextPageToken":7})"), ""},
        {"hang-up", FakeReply::hangUp(), ""},
        {"stall", FakeReply::stall(), ""},
    };
    // A short per-request timeout lets the stall case end quickly. The change callback is set
    // again because the one from SetUp belonged to the replaced calendar.
    calendar = makeCalendar(std::chrono::seconds(1));
    calendar->setOnChange([this] { ++changes; });
    serveOneCalendar();
    calendar->refresh();
    const auto before = calendar->fetched();
    ASSERT_TRUE(before && before->size() == 1u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture logs(true);
        // Only the events request fails. The token and list replies stay good, so each case fails
        // at the last step of the fetch.
        server.enqueue("GET", primaryPath, c.reply);

        calendar->refresh();

        EXPECT_EQ(calendar->fetched(), before);
        // changes stays at 1, from the first fetch: a failed fetch never notifies.
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(storedToken(), refreshToken);
        EXPECT_TRUE(calendar->hasToken());
        std::vector<std::string> errors;
        for (const LogEntry& entry : logs.entries()) {
            if (entry.level == LogLevel::error) {
                errors.push_back(entry.message);
            }
        }
        ASSERT_EQ(errors.size(), 1u);
        // rfind at position 0 checks a prefix. Cases whose expected text is empty must still add
        // something after the prefix, which the next check enforces.
        EXPECT_EQ(errors[0].rfind("Couldn't read Google Calendar: " + c.logged, 0), 0u) << errors[0];
        EXPECT_GT(errors[0].size(), std::string("Couldn't read Google Calendar: ").size());
    }

    // The next try, with Google well again, goes through.
    server.always("GET", primaryPath,
                  FakeReply::json(200, R"({"items":[)" +
                                           event("e2", "Chemistry", "2026-12-11T09:00:00Z", "2026-12-11T10:00:00Z") +
                                           "]}"));
    calendar->refresh();
    // The calendar entry from serveOneCalendar has no summary, so the name part is empty.
    EXPECT_EQ(titles(), std::vector<std::string>{": Chemistry"});
    EXPECT_EQ(changes, 2);
}

TEST_F(GoogleCalendarTest, PagingThatNeverEndsFailsTheFetch) {
    serveOneCalendar();
    calendar->refresh();
    const auto before = calendar->fetched();

    // A page token seen before: the server goes round in circles.
    server.enqueue("GET", primaryPath, FakeReply::json(200, R"({"items":[],"nextPageToken":"a"})"));
    server.enqueue("GET", primaryPath, FakeReply::json(200, R"({"items":[],"nextPageToken":"b"})"));
    // With the replies a, b, a, the third page repeats a token already seen. All three queued
    // replies are read, and the fetch fails with the earlier events left in place.
    server.enqueue("GET", primaryPath, FakeReply::json(200, R"({"items":[],"nextPageToken":"a"})"));
    calendar->refresh();
    EXPECT_EQ(server.unusedReplies(), 0u);
    EXPECT_EQ(calendar->fetched(), before);

    // Fifty pages are read; a fifty-first is not asked for.
    const auto asked = requestsTo(primaryPath).size();
    // Fifty replies each name a further page. The fetch reads exactly fifty pages, asks for no
    // fifty-first, and fails without keeping anything.
    for (int page = 1; page <= 50; ++page) {
        server.enqueue("GET", primaryPath,
                       FakeReply::json(200, R"({"items":[],"nextPageToken":"t)" + std::to_string(page) + R"("})"));
    }
    calendar->refresh();
    EXPECT_EQ(requestsTo(primaryPath).size(), asked + 50);
    EXPECT_EQ(calendar->fetched(), before);

    // Forty-nine pages and an end are fine.
    for (int page = 1; page <= 49; ++page) {
        server.enqueue("GET", primaryPath,
                       FakeReply::json(200, R"({"items":[],"nextPageToken":"u)" + std::to_string(page) + R"("})"));
    }
    // Forty-nine pages with tokens plus one final page make fifty requests, within the limit. The
    // empty result differs from the earlier one, so it is kept.
    server.enqueue("GET", primaryPath, FakeReply::json(200, R"({"items":[]})"));
    calendar->refresh();
    EXPECT_EQ(calendar->fetched(), std::vector<CalendarEvent>{});
}

// A page of Google's events list holding count events, each readable, with or without a next page.
std::string eventsPage(std::size_t count, const std::string& prefix, const std::optional<std::string>& next) {
    // Each event id is the prefix plus an index, and all events share the same times. The items
    // come before the optional nextPageToken.
    std::string body = R"({"items":[)";
    for (std::size_t i = 0; i < count; ++i) {
        body += (i == 0 ? "" : ",") +
                event(prefix + std::to_string(i), "Class", "2026-12-10T09:00:00Z", "2026-12-10T10:00:00Z");
    }
    body += "]";
    if (next) {
        body += R"(,"nextPageToken":")" + *next + "\"";
    }
    return body + "}";
}

// The calendar list: selected ones named "s0", "s1", ... and hidden ones "h0", ..., over pages of
// at most 60 entries each.
void serveCalendarList(test::FakeHttpServer& server, std::size_t selected, std::size_t hidden) {
    // For example, 100 selected and 150 hidden entries make 250, served as five pages starting at
    // 0, 60, 120, 180 and 240, the last holding 10. Each page token names the next start index.
    // Hidden entries have no selected field and no entry is primary, so only the s calendars are
    // read.
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < selected; ++i) {
        entries.push_back(R"({"id":"s)" + std::to_string(i) + R"(","selected":true})");
    }
    for (std::size_t i = 0; i < hidden; ++i) {
        entries.push_back(R"({"id":"h)" + std::to_string(i) + R"("})");
    }
    for (std::size_t start = 0; start < entries.size(); start += 60) {
        std::string body = R"({"items":[)";
        for (std::size_t i = start; i < std::min(entries.size(), start + 60); ++i) {
            body += (i == start ? "" : ",") + entries[i];
        }
        body += "]";
        if (start + 60 < entries.size()) {
            body += R"(,"nextPageToken":"from )" + std::to_string(start + 60) + "\"";
        }
        server.enqueue("GET", "/calendar/v3/users/me/calendarList", FakeReply::json(200, body + "}"));
    }
}

TEST_F(GoogleCalendarTest, AFetchHoldsAtMostItsEventsAndCalendarsAndPastThemKeepsNothing) {
    // The limits are pinned so that the cases below sit exactly at them and one past them.
    static_assert(GoogleCalendar::maxEvents == 10'000 && GoogleCalendar::maxCalendars == 100);
    using Kind = GoogleFailure::Kind;
    serveOneCalendar();
    calendar->refresh();
    const auto before = calendar->fetched();
    ASSERT_TRUE(before && before->size() == 1u);
    // A full page holds 2500 events, the same as maxResults in the window query, and has no next
    // page.
    const std::string full = eventsPage(2'500, "p", std::nullopt);

    struct Case {
        const char* name;
        std::function<void()> serve;
        std::optional<Kind> failure; // nothing: the fetch goes through
        std::size_t events;          // held after a fetch that went through
    };
    // In the first case, three pages with tokens plus one last page give 4 × 2500 = 10,000 events,
    // exactly maxEvents. In the second, four full pages plus one event give 10,001. In the third,
    // one page of 10,001 shows that the limit holds even within a single page.
    const std::vector<Case> cases = {
        {"four full pages are the most a fetch holds",
         [&] {
             for (const char* next : {"2", "3", "4"}) {
                 server.enqueue("GET", primaryPath, FakeReply::json(200, eventsPage(2'500, next, next)));
             }
             server.enqueue("GET", primaryPath, FakeReply::json(200, full));
         },
         std::nullopt, 10'000},
        {"one event more, on a fifth page",
         [&] {
             // Even one past the limit, the fifth page is read, as unusedReplies confirms, before
             // the fetch fails.
             for (const char* next : {"2", "3", "4", "5"}) {
                 server.enqueue("GET", primaryPath, FakeReply::json(200, eventsPage(2'500, next, next)));
             }
             server.enqueue("GET", primaryPath, FakeReply::json(200, eventsPage(1, "last", std::nullopt)));
         },
         Kind::tooManyEvents, 0},
        {"one page larger than a fetch may hold",
         [&] { server.enqueue("GET", primaryPath, FakeReply::json(200, eventsPage(10'001, "big", std::nullopt))); },
         Kind::tooManyEvents, 0},
        {"a hundred selected calendars, hidden ones besides",
         [&] {
             // Of the 250 listed calendars, 100 are selected, and the hidden ones don't count
             // toward maxCalendars. Every s calendar returns one event with the same id, and all
             // 100 are held.
             serveCalendarList(server, 100, 150);
             for (int i = 0; i < 100; ++i) {
                 server.enqueue("GET", "/calendar/v3/calendars/s" + std::to_string(i) + "/events",
                                FakeReply::json(200, eventsPage(1, "s", std::nullopt)));
             }
         },
         std::nullopt, 100},
        {"a hundred and one selected calendars",
         [&] { serveCalendarList(server, 101, 0); },
         Kind::tooManyCalendars, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The queued replies are used up, so this refresh gets serveOneCalendar's always replies
        // and restores the one-event state each case starts from.
        calendar->refresh(); // back to the one calendar's one event
        ASSERT_EQ(calendar->fetched(), before);
        // The index of the first request this case makes, for the later check that no events path
        // follows it.
        const std::size_t asked = server.requests().size();
        c.serve();
        test::LogCapture logs(true);

        calendar->refresh();

        EXPECT_EQ(server.unusedReplies(), 0u) << "read every page served, and no more";
        std::vector<std::string> errors;
        for (const LogEntry& entry : logs.entries()) {
            if (entry.level == LogLevel::error) {
                errors.push_back(entry.message);
            }
        }
        if (c.failure) {
            EXPECT_EQ(calendar->fetched(), before) << "nothing of a failed fetch is kept";
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], std::string("Couldn't read Google Calendar: ") + GoogleFailure::of(*c.failure).what());
            // With 101 selected calendars over two list pages, both pages are read, and the fetch
            // fails before any events request.
            if (*c.failure == Kind::tooManyCalendars) {
                // Judged on the list: no calendar's events were asked for.
                for (std::size_t i = asked; i < server.requests().size(); ++i) {
                    EXPECT_EQ(server.requests()[i].path().find("/events"), std::string::npos);
                }
            }
        } else {
            EXPECT_TRUE(errors.empty());
            ASSERT_TRUE(calendar->fetched().has_value());
            EXPECT_EQ(calendar->fetched()->size(), c.events);
        }
    }
}

TEST_F(GoogleCalendarTest, AFetchUnderWayWhenStoppedOrDisconnectedKeepsNothing) {
    // Both ways of ending a fetch are run, each with a freshly stored token and a new calendar,
    // since disconnect deletes the token.
    for (const bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect ? "disconnect" : "stop");
        machine.setKeychainItem({GoogleCalendar::keychainService, GoogleCalendar::keychainAccount, refreshToken});
        calendar = makeCalendar();
        int notified = 0;
        calendar->setOnChange([&] { ++notified; });
        server.always("POST", "/token", FakeReply::json(200, tokens()));
        server.always("GET", listPath, FakeReply::json(200, R"({"items":[{"id":"me@uni.example","primary":true}]})"));
        // The handler runs while the events request is being served, so stop or disconnect lands
        // in the middle of the fetch. The good reply that follows must still be thrown away.
        server.route("GET", primaryPath, [&](const RecordedRequest&) {
            if (disconnect) {
                calendar->disconnect();
            } else {
                calendar->stop();
            }
            return FakeReply::json(200, R"({"items":[)" +
                                            event("e1", "Algebra", "2026-12-10T09:00:00Z", "2026-12-10T10:00:00Z") +
                                            "]}");
        });

        calendar->refresh();

        EXPECT_EQ(calendar->fetched(), std::nullopt);
        EXPECT_EQ(notified, disconnect ? 1 : 0) << "only the disconnect itself notifies";
    }
}

TEST_F(GoogleCalendarTest, StartFetchesAtOnceThenEveryFifteenMinutesUntilStopped) {
    serveOneCalendar();
    calendar->start();
    // The second start adds no timer, as the counts below show.
    calendar->start();
    time.settle();
    EXPECT_EQ(requestsTo(listPath).size(), 1u);
    EXPECT_EQ(changes, 1);

    // There is no second fetch 899 s after start. It comes at 900 s, fifteen minutes, and the
    // third at 1800 s.
    time.advance(899);
    EXPECT_EQ(requestsTo(listPath).size(), 1u);
    time.advance(1);
    EXPECT_EQ(requestsTo(listPath).size(), 2u);
    time.advance(900);
    EXPECT_EQ(requestsTo(listPath).size(), 3u) << "one timer, however often started";

    calendar->stop();
    // Stop clears the fetched events. As checked below, it keeps both the stored refresh token and
    // the access token.
    EXPECT_EQ(calendar->fetched(), std::nullopt);
    time.advance(900);
    EXPECT_EQ(requestsTo(listPath).size(), 3u);
    EXPECT_TRUE(calendar->hasToken()) << "stopping keeps the sign-in";

    calendar->start();
    time.settle();
    EXPECT_EQ(requestsTo(listPath).size(), 4u);
    // At the restart the clock stands 2700 s after the grant, inside the 3540 s window, so no new
    // grant is asked for.
    EXPECT_EQ(requestsTo("/token").size(), 1u) << "the access token outlives a stop";
}

TEST_F(GoogleCalendarTest, DisconnectForgetsEverythingAndRevokesTheTokenInTheBackground) {
    serveOneCalendar();
    server.always("POST", "/revoke", FakeReply::json(200, "{}"));
    calendar->start();
    time.settle();
    ASSERT_TRUE(calendar->fetched().has_value());

    calendar->disconnect();
    // Two changes: the first fetch and the disconnect.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(calendar->hasToken());
    EXPECT_EQ(calendar->fetched(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);
    // The revoke only appears after settle, and it carries the refresh token that disconnect has
    // already removed from the keychain.
    time.settle();
    const auto revokes = requestsTo("/revoke");
    ASSERT_EQ(revokes.size(), 1u);
    EXPECT_EQ(revokes[0].body, "token=1%2F%2Frefresh-SECRET");
    EXPECT_EQ(revokes[0].header("Content-Type"), "application/x-www-form-urlencoded");

    // Two timer periods pass with no further list request.
    time.advance(1800);
    EXPECT_EQ(requestsTo(listPath).size(), 1u) << "the timer went with the sign-in";

    // Without a token there is nothing to revoke.
    calendar->disconnect();
    // The second disconnect notifies again, but with no token left it sends no revoke.
    time.settle();
    EXPECT_EQ(requestsTo("/revoke").size(), 1u);
    EXPECT_EQ(changes, 3);
}

TEST_F(GoogleCalendarTest, ARefusedRevokeOrAFailedDeleteStillForgetsLocally) {
    // The revoke hangs up and the keychain delete fails once; disconnect still drops the token the
    // calendar held.
    server.always("POST", "/revoke", FakeReply::hangUp());
    machine.failCalls("keychainRemove", 1);
    calendar->disconnect();
    time.settle();
    EXPECT_FALSE(calendar->hasToken());
    EXPECT_EQ(requestsTo("/revoke").size(), 1u);
}

TEST_F(GoogleCalendarTest, NoTokenAppearsInAnyLogEntry) {
    test::LogCapture logs(true);
    serveOneCalendar();
    calendar->refresh();
    // This list reply is broken JSON that embeds the access token, so the error text it causes
    // must not quote the body.
    server.enqueue("GET", listPath, FakeReply::json(200, std::string(R"({"items":)") + accessToken));
    calendar->refresh();
    // After 4000 s, past the 3540 s reuse limit, the next refresh asks for a token and gets an
    // unterminated body that contains the access token.
    server.enqueue("POST", "/token", FakeReply::json(200, std::string(R"({"access_token":")") + accessToken));
    time.advance(4000);
    calendar->refresh();
    // Then comes an invalid_grant refusal whose body quotes the refresh token; this also deletes
    // the stored token.
    server.enqueue("POST", "/token", FakeReply::json(400, std::string(R"({"error":"invalid_grant","x":")") +
                                                              refreshToken + "\"}"));
    calendar->refresh();

    // Entries must exist, or the loop below would check nothing.
    ASSERT_FALSE(logs.entries().empty());
    for (const LogEntry& entry : logs.entries()) {
        EXPECT_EQ(entry.message.find("SECRET"), std::string::npos) << entry.message;
        for (const std::string& argument : entry.arguments) {
            EXPECT_EQ(argument.find("SECRET"), std::string::npos) << argument;
        }
    }
}

TEST(GoogleFailureTest, TextsAreTheOnesTheUserSees) {
    using Kind = GoogleFailure::Kind;
    EXPECT_STREQ(GoogleFailure::http(503).what(), "Google answered 503.");
    // Status 0 is how a reply that isn't HTTP at all is reported, as the failed-fetch test shows.
    EXPECT_STREQ(GoogleFailure::http(0).what(), "Google answered 0.");
    EXPECT_EQ(GoogleFailure::http(429).status(), 429);
    EXPECT_EQ(GoogleFailure::http(429).kind(), Kind::http);
    EXPECT_STREQ(GoogleFailure::of(Kind::notConfigured).what(), "This copy of Ostrel can't connect to Google yet.");
    EXPECT_STREQ(GoogleFailure::of(Kind::cancelled).what(), "Google sign-in didn't finish.");
    EXPECT_STREQ(GoogleFailure::of(Kind::noToken).what(), "Google Calendar isn't connected.");
    EXPECT_STREQ(GoogleFailure::of(Kind::malformed).what(), "Google's answer didn't make sense.");
    EXPECT_STREQ(GoogleFailure::of(Kind::notSaved).what(), "Couldn't save the Google sign-in.");
    EXPECT_EQ(GoogleFailure::of(Kind::notSaved).kind(), Kind::notSaved);
    EXPECT_STREQ(GoogleFailure::of(Kind::tooManyCalendars).what(),
                 "Too many Google calendars are turned on for Ostrel to read.");
    EXPECT_STREQ(GoogleFailure::of(Kind::tooManyEvents).what(),
                 "Your Google calendars hold too many events for Ostrel to read.");
}

} // namespace
} // namespace ostrel
