// The browser sign-in end to end: the client's loopback listener, a browser played over a raw
// socket, and a fake Google token endpoint that checks the PKCE verifier against the challenge.

#include "app/google/GoogleCalendar.hpp"

#include "app/google/GoogleSignIn.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Url.hpp"
#include "platform/HttpClient.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/LogCapture.hpp"
#include "support/RawBrowser.hpp"
#include "support/SettleUntil.hpp"
#include "support/TestDeadline.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace ostrel {
namespace {

using test::FakeReply;
using test::RecordedRequest;
using FailureKind = GoogleFailure::Kind;

// Every token carries the marker SECRET, so the first test can scan the captured log for any leak
// of one.
constexpr const char* newRefreshToken = "1//new-refresh-SECRET";
constexpr const char* newAccessToken = "ya29.new-access-SECRET";
constexpr const char* oldRefreshToken = "1//old-refresh-SECRET";


// What connect() reported, once it did.
struct Outcome {
    // reported is set by the callback, and reports counts its calls, so tests can check that
    // connect() reported exactly once.
    bool reported = false;
    std::exception_ptr error;
    int reports = 0;

    // Rethrows the stored exception to read its failure kind. No error, or an error that is not a
    // GoogleFailure, gives nullopt; the broken-JSON case expects exactly that.
    std::optional<FailureKind> kind() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const GoogleFailure& failure) {
            return failure.kind();
        } catch (...) {
        }
        return std::nullopt;
    }
    // Gives the message of a stored std::exception, or an empty string when connect() succeeded.
    std::string text() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const std::exception& failure) {
            return failure.what();
        }
        return "";
    }
};

class GoogleConnectTest : public ::testing::Test {
protected:
    // The executors are made from this virtual time, so the tests drive the calendar's work
    // through settle() and advance() instead of waiting on a real clock.
    VirtualTime time{1'796'806'096.0};
    Executor& main = time.makeExecutor("main");
    Executor& worker = time.makeExecutor("worker");
    // The simulated machine records the URLs it is asked to open and the keychain items written to
    // it, and the helpers below read both.
    SimulatedMachine machine{MachineState::withOwnApp(), &time};
    SecureRandom random;
    HttpClient http;
    test::FakeHttpServer server;
    std::unique_ptr<GoogleCalendar> calendar;
    // This is the token endpoint's reply to a valid grant. A test can replace it, or tokenStatus,
    // before a sign-in to make the exchange fail.
    std::string tokenReply = std::string(R"({"access_token":")") + newAccessToken +
                             R"(","expires_in":3600,"refresh_token":")" + newRefreshToken + R"("})";
    int tokenStatus = 200;

    void SetUp() override {
        // A browser is installed and made the default handler for http and https, so the
        // authorisation URL has an app to open it, and the opening is recorded in the machine
        // state.
        machine.installApp({"org.mozilla.firefox", "Firefox", std::nullopt, true, {}});
        machine.setDefaultHandler("http", "org.mozilla.firefox");
        machine.setDefaultHandler("https", "org.mozilla.firefox");
        calendar = makeCalendar("client-1");
        // The fake token endpoint grants "code-1" only with the verifier of the challenge it was
        // shown in the authorisation URL, and for the same redirect URI.
        server.route("POST", "/token", [this](const RecordedRequest& request) {
            const auto form = test::formFields(request.body);
            const auto opened = authorization();
            // The challenge is taken from the last URL opened, so a token request is checked
            // against the most recent sign-in. A code other than code-1, or a different redirect
            // URI, is refused as invalid_grant.
            const bool valid = form.count("code_verifier") == 1 && opened.count("code_challenge") == 1 &&
                               GoogleSignIn::challenge(form.at("code_verifier")) == opened.at("code_challenge") &&
                               form.at("code") == "code-1" && form.at("redirect_uri") == opened.at("redirect_uri");
            if (!valid) {
                return FakeReply::json(400, R"({"error":"invalid_grant"})");
            }
            // Only a valid grant reaches the configurable status and reply, and both members are
            // read when the request arrives.
            return FakeReply::json(tokenStatus, tokenReply);
        });
    }

    void TearDown() override {
        calendar.reset();
        server.stop();
    }

    // Each calendar points at the fake server's endpoints, with an empty secret and a request
    // timeout scaled by the test deadline helper. An empty client id is how the not-configured
    // test is set up.
    std::unique_ptr<GoogleCalendar> makeCalendar(const std::string& clientID) {
        GoogleCalendar::Configuration configuration;
        configuration.endpoints = GoogleEndpoints::local(server.baseUrl());
        configuration.clientID = clientID;
        configuration.clientSecret = "";
        configuration.requestTimeout = test::testDeadlineSeconds(std::chrono::seconds(5));
        return std::make_unique<GoogleCalendar>(configuration, machine.keychain(), machine.workspace(), http, random,
                                                main, worker);
    }

    // The outcome is shared with the callback, so it stays alive however late the callback runs.
    std::shared_ptr<Outcome> connect() {
        auto outcome = std::make_shared<Outcome>();
        calendar->connect([outcome](std::exception_ptr error) {
            outcome->reported = true;
            outcome->error = error;
            ++outcome->reports;
        });
        return outcome;
    }

    // The number of URLs opened so far. Tests wait for it to grow by one, which marks that a new
    // sign-in has launched its browser.
    std::size_t opened() const { return machine.state().openedURLs.size(); }

    // The query of the last authorisation URL opened.
    std::map<std::string, std::string> authorization() const {
        // Parses the last opened URL. No URL, an unparsable one or one without a query gives an
        // empty map, so later [] lookups read empty strings.
        const auto urls = machine.state().openedURLs;
        if (urls.empty()) {
            return {};
        }
        const auto url = Url::parse(urls.back().url);
        return url && url->query() ? test::formFields(*url->query()) : std::map<std::string, std::string>{};
    }

    int port() const {
        const std::string redirect = authorization()["redirect_uri"];
        const std::string prefix = "http://127.0.0.1:";
        return redirect.rfind(prefix, 0) == 0 ? std::stoi(redirect.substr(prefix.size())) : 0;
    }

    // Sends one request as the browser and waits for the whole answer.
    std::string browse(const std::string& target) {
        // Connects to the listener and writes a minimal GET. The settle loop lets the calendar's
        // executors answer while poll() waits for the connection to finish.
        test::RawBrowser browser(port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n");
        EXPECT_TRUE(test::settleUntil(time, [&] { return browser.poll(); }));
        return browser.received();
    }

    // A redirect is a request to the root path carrying the query Google appends.
    std::string redirect(const std::string& query) { return browse("/?" + query); }

    std::string state() { return authorization()["state"]; }

    // The exact bytes expected for the success or failure page. They are built with the current
    // virtual time and an empty folder, so the inline page is used.
    std::string page(bool connected) {
        return GoogleSignIn::response("200 OK", GoogleSignIn::page(connected, time.clock().now(), {}));
    }

    // Looks up the calendar's refresh token by its keychain service and account. The result is
    // nullopt when no such item exists.
    std::optional<std::string> storedToken() const {
        for (const auto& item : machine.state().keychain) {
            if (item.service == GoogleCalendar::keychainService && item.account == GoogleCalendar::keychainAccount) {
                return item.secret;
            }
        }
        return std::nullopt;
    }

    // Counts only requests to the token endpoint, leaving out calendar API calls.
    std::size_t tokenRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            count += request.path() == "/token" ? 1 : 0;
        }
        return count;
    }
};

TEST_F(GoogleConnectTest, TheWholeSignInStoresTheTokenAndAnswersTheBrowser) {
    // Log entries are captured so that the end of the test can check none of them contains a
    // token.
    test::LogCapture logs(true);
    const auto outcome = connect();
    // connect() opens the browser asynchronously, so the test waits for the first URL.
    ASSERT_TRUE(test::settleUntil(time, [&] { return opened() == 1; }));

    const std::string url = machine.state().openedURLs[0].url;
    // The URL must start with the server's auth path, the client id and the percent-encoded
    // loopback redirect, in that order.
    EXPECT_EQ(url.rfind(server.baseUrl() + "/o/oauth2/v2/auth?client_id=client-1&redirect_uri=http%3A%2F%2F127.0.0.1%3A", 0),
              0u)
        << url;
    auto items = authorization();
    EXPECT_EQ(items["response_type"], "code");
    EXPECT_EQ(items["scope"], server.baseUrl() + "/auth/calendar.readonly");
    EXPECT_EQ(items["code_challenge_method"], "S256");
    EXPECT_EQ(items["access_type"], "offline");
    EXPECT_EQ(items["prompt"], "consent");
    // A random state and an S256 challenge both come out as 43 URL-safe characters.
    EXPECT_EQ(items["state"].size(), 43u);
    EXPECT_EQ(items["code_challenge"].size(), 43u);
    EXPECT_EQ(items["redirect_uri"], "http://127.0.0.1:" + std::to_string(port()));
    // This is an ASSERT, so browse() below never dials port 0.
    ASSERT_GT(port(), 0);

    // The browser asks for its icon first: no query, so 404 and the wait goes on.
    EXPECT_EQ(browse("/favicon.ico"), GoogleSignIn::response("404 Not Found", ""));
    // The 404 bytes are spelt out as well, so response() is not the only check of them.
    EXPECT_EQ(browse("/favicon.ico"),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
    // After two icon requests, settling shows that a request without a query neither ends the
    // sign-in nor reports.
    time.settle();
    EXPECT_FALSE(outcome->reported);

    // The scope is sent back decoded, as a browser delivers it. The matching state with code-1
    // gets the success page.
    EXPECT_EQ(redirect("state=" + state() + "&code=code-1&scope=" + percentDecode(items["scope"])), page(true));
    ASSERT_TRUE(test::settleUntil(time, [&] { return outcome->reported; }));
    EXPECT_EQ(outcome->error, nullptr) << outcome->text();

    EXPECT_EQ(storedToken(), newRefreshToken);
    EXPECT_TRUE(calendar->hasToken());
    // front() is the token exchange, because it is the first request the server received.
    const auto grant = server.requests().front();
    const auto form = test::formFields(grant.body);
    EXPECT_EQ(form.at("grant_type"), "authorization_code");
    EXPECT_EQ(form.at("client_id"), "client-1");
    EXPECT_EQ(form.at("client_secret"), "") << "an empty secret is sent as it is";
    EXPECT_EQ(form.at("code_verifier").size(), 43u);

    // The access token of the exchange is used at once.
    server.always("GET", "/calendar/v3/users/me/calendarList", FakeReply::json(200, "{}"));
    // refresh() makes no second token request: the count stays at 1, and the calendar call carries
    // the access token from the exchange.
    calendar->refresh();
    EXPECT_EQ(tokenRequests(), 1u);
    EXPECT_EQ(server.requests().back().header("Authorization"), std::string("Bearer ") + newAccessToken);
    EXPECT_EQ(calendar->fetched(), std::vector<CalendarEvent>{});

    // Every token contains SECRET, so any token written to the log fails here.
    for (const LogEntry& entry : logs.entries()) {
        EXPECT_EQ(entry.message.find("SECRET"), std::string::npos) << entry.message;
    }
    EXPECT_EQ(outcome->reports, 1);
}

TEST_F(GoogleConnectTest, BadRedirectsGetTheFailurePageAndCancelTheSignIn) {
    struct Case {
        std::string name;
        std::function<std::string(const std::string& state)> query;
    };
    // The queries fail in five ways: a foreign state, no state, a declined error, an empty code,
    // and a matching state that comes only after a wrong first one. The last fails because only
    // the first state counts.
    const std::vector<Case> cases = {
        {"wrong state", [](const std::string&) { return "state=someone-else&code=code-1"; }},
        {"no state", [](const std::string&) { return "code=code-1"; }},
        {"declined", [](const std::string& s) { return "error=access_denied&state=" + s; }},
        {"empty code", [](const std::string& s) { return "state=" + s + "&code="; }},
        {"state later", [](const std::string& s) { return "state=x&code=code-1&state=" + s; }},
    };
    // An earlier refresh token is stored, so the test can show that failed redirects leave it in
    // place.
    machine.setKeychainItem({GoogleCalendar::keychainService, GoogleCalendar::keychainAccount, oldRefreshToken});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = connect();
        // Every case starts a new sign-in on the same fixture. before makes the wait look only for
        // this case's URL.
        const std::size_t before = opened();
        ASSERT_TRUE(test::settleUntil(time, [&] { return opened() == before + 1; }));

        EXPECT_EQ(redirect(c.query(state())), page(false));
        ASSERT_TRUE(test::settleUntil(time, [&] { return outcome->reported; }));
        EXPECT_EQ(outcome->kind(), FailureKind::cancelled);
        EXPECT_EQ(outcome->text(), "Google sign-in didn't finish.");
    }
    // No failure reaches the token endpoint.
    EXPECT_EQ(tokenRequests(), 0u);
    EXPECT_EQ(storedToken(), oldRefreshToken);
}

TEST_F(GoogleConnectTest, AFailedExchangeShowsTheFailurePageAndStoresNothing) {
    struct Case {
        std::string name;
        int status;
        std::string reply;
        int failWrites;
        std::optional<FailureKind> kind;
        std::string text;
    };
    // A 200 reply without a refresh token. connect() reports this as malformed.
    const std::string withoutRefresh = R"({"access_token":"ya29.x-SECRET","expires_in":3600})";
    const std::vector<Case> cases = {
        {"refused", 400, R"({"error":"invalid_grant"})", 0, FailureKind::http, "Google answered 400."},
        {"server error", 500, "oops", 0, FailureKind::http, "Google answered 500."},
        {"no refresh token", 200, withoutRefresh, 0, FailureKind::malformed,
         "Google's answer didn't make sense."},
        {"broken JSON", 200, R"({"access_token":"ya29.x-SECRET","expi)", 0, std::nullopt,
         "the token reply is not valid JSON"},
        {"keychain fails", 200, tokenReply, 1, FailureKind::notSaved, "Couldn't save the Google sign-in."},
    };
    machine.setKeychainItem({GoogleCalendar::keychainService, GoogleCalendar::keychainAccount, oldRefreshToken});
    // The calendar is rebuilt after the old token is stored, so hasToken() sees that token.
    calendar = makeCalendar("client-1");
    ASSERT_TRUE(calendar->hasToken());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tokenStatus = c.status;
        tokenReply = c.reply;
        // For the keychain case the next keychain write fails. In every other case failing is
        // stopped, so no earlier setting carries over.
        machine.failCalls("keychainWrite", c.failWrites == 0 ? 0 : c.failWrites);
        if (c.failWrites == 0) {
            machine.stopFailing("keychainWrite");
        }
        const auto outcome = connect();
        const std::size_t before = opened();
        ASSERT_TRUE(test::settleUntil(time, [&] { return opened() == before + 1; }));

        // The redirect itself is valid and the failure comes at the exchange, yet the browser
        // still gets the failure page.
        EXPECT_EQ(redirect("state=" + state() + "&code=code-1"), page(false));
        ASSERT_TRUE(test::settleUntil(time, [&] { return outcome->reported; }));
        // Broken JSON expects nullopt: its error is not a GoogleFailure, and its text is the
        // parser's own message.
        EXPECT_EQ(outcome->kind(), c.kind);
        EXPECT_EQ(outcome->text(), c.text);
        EXPECT_EQ(storedToken(), oldRefreshToken) << "the earlier sign-in stays";
        EXPECT_TRUE(calendar->hasToken());
    }
}

TEST_F(GoogleConnectTest, WithoutAClientIdNothingOpens) {
    calendar = makeCalendar("");
    const auto outcome = connect();
    // Settling is enough for the report, and no URL is ever opened.
    time.settle();
    ASSERT_TRUE(outcome->reported);
    EXPECT_EQ(outcome->kind(), FailureKind::notConfigured);
    EXPECT_EQ(outcome->text(), "This copy of Ostrel can't connect to Google yet.");
    EXPECT_EQ(opened(), 0u);
}

TEST_F(GoogleConnectTest, ASignInWithoutARedirectEndsAfterFiveMinutes) {
    const auto outcome = connect();
    ASSERT_TRUE(test::settleUntil(time, [&] { return opened() == 1; }));
    const int listening = port();

    // 299 seconds leave the sign-in waiting. One more second reaches five minutes, and the sign-in
    // ends as cancelled.
    time.advance(299);
    EXPECT_FALSE(outcome->reported);
    time.advance(1);
    ASSERT_TRUE(test::settleUntil(time, [&] { return outcome->reported; }));
    EXPECT_EQ(outcome->kind(), FailureKind::cancelled);

    // A redirect after the end changes nothing.
    try {
        // The late connection is either refused, which throws std::system_error, or accepted.
        // Either way it must cause no second report, no token request and no stored token.
        test::RawBrowser late(listening, "GET /?state=" + state() + "&code=code-1 HTTP/1.1\r\n\r\n");
        test::settleUntil(time, [&] { return late.poll(); }, std::chrono::milliseconds(500));
    } catch (const std::system_error&) {
        // refused: the listener is gone
    }
    time.settle();
    EXPECT_EQ(outcome->reports, 1);
    EXPECT_EQ(tokenRequests(), 0u);
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(GoogleConnectTest, ANewerSignInCancelsTheOlderOne) {
    const auto older = connect();
    ASSERT_TRUE(test::settleUntil(time, [&] { return opened() == 1; }));
    const auto newer = connect();
    // The older sign-in is reported cancelled once the newer one has opened its URL.
    ASSERT_TRUE(test::settleUntil(time, [&] { return opened() == 2 && older->reported; }));
    EXPECT_EQ(older->kind(), FailureKind::cancelled);
    EXPECT_FALSE(newer->reported);

    // state() reads the newest URL, so this redirect carries the newer sign-in's state.
    EXPECT_EQ(redirect("state=" + state() + "&code=code-1"), page(true));
    ASSERT_TRUE(test::settleUntil(time, [&] { return newer->reported; }));
    EXPECT_EQ(newer->error, nullptr) << newer->text();
    EXPECT_EQ(older->reports, 1);
    EXPECT_EQ(storedToken(), newRefreshToken);
}

TEST_F(GoogleConnectTest, OfTwoRedirectsArrivingTogetherOnlyTheFirstCounts) {
    const auto outcome = connect();
    ASSERT_TRUE(test::settleUntil(time, [&] { return opened() == 1; }));
    const std::string request = "GET /?state=" + state() + "&code=code-1 HTTP/1.1\r\n\r\n";
    // Both connections are made before either is polled, so the listener has them at the same
    // time.
    test::RawBrowser first(port(), request);
    test::RawBrowser second(port(), request);

    ASSERT_TRUE(test::settleUntil(time, [&] {
        // Both are polled in every round, and not inside a && chain, so neither connection is
        // skipped while the other is pending.
        const bool firstDone = first.poll();
        const bool secondDone = second.poll();
        return firstDone && secondDone && outcome->reported;
    }));
    EXPECT_EQ(outcome->error, nullptr) << outcome->text();
    // Exactly one browser receives the success page, and the other receives nothing.
    const int answered = (first.received() == page(true) ? 1 : 0) + (second.received() == page(true) ? 1 : 0);
    EXPECT_EQ(answered, 1) << "one browser gets the page, the other a closed connection";
    EXPECT_TRUE(first.received().empty() || second.received().empty());
    time.settle();
    EXPECT_EQ(outcome->reports, 1);
    EXPECT_EQ(tokenRequests(), 1u);
    EXPECT_EQ(storedToken(), newRefreshToken);
}

} // namespace
} // namespace ostrel
