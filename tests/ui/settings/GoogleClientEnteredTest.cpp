// A copy that ships no Google client: the student types one into Settings > Calendar, the Google
// choice appears, and picking it signs in through that client, against a Google of the test's
// own (its token endpoint grants only to the client entered).

#include "app/settings/SettingsPages.hpp"
#include "app/shell/AppModel.hpp"
#include "core/foundation/Url.hpp"
#include "platform/Settings.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/RawBrowser.hpp"
#include "support/SettleUntil.hpp"
#include "ui/settings/SettingsPage.hpp"
#include "ui/shots/SettingsStage.hpp"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace ostrel::ui {
namespace {

using test::FakeReply;
using test::RecordedRequest;

// The client the student types in. The fake token endpoint below grants only this ID together with
// clientSecret, so a sign-in made with any other client gets a 401.
constexpr const char* clientID = "123-abc.apps.googleusercontent.com";
constexpr const char* clientSecret = "GOCSPX-entered";


// Saves a picture of the widget only when OSTREL_TEST_SHOTS names a non-empty folder, creating
// that folder first; otherwise it does nothing.
void saveShot(QWidget& widget, const char* name) {
    if (const char* shots = std::getenv("OSTREL_TEST_SHOTS"); shots != nullptr && *shots != '\0') {
        QDir().mkpath(QString::fromUtf8(shots));
        widget.grab().save(QDir(QString::fromUtf8(shots)).filePath(QString::fromUtf8(name)));
    }
}

TEST(GoogleClientEnteredTest, TheClientTypedIntoTheCalendarPageIsTheOneTheSignInUses) {
    test::FakeHttpServer google;
    Settings settings{Settings::inMemory};
    // The stage ships no Google client ("google" is false), and Google requests go to the fake
    // server instead.
    shots::SettingsStage stage{MachineState::withOwnApp(), settings,
                               json::Value{{"google", false}, {"googleServer", google.baseUrl()}}};
    // Firefox is made the default for http and https, so the sign-in page shows up in the
    // machine's opened URLs.
    stage.machine().installApp({"org.mozilla.firefox", "Firefox", std::nullopt, true, {}});
    stage.machine().setDefaultHandler("http", "org.mozilla.firefox");
    stage.machine().setDefaultHandler("https", "org.mozilla.firefox");
    // The sign-in's page, in the browser: its query.
    const auto authorization = [&] {
        // Reads the query of the last URL opened. When nothing was opened, or that URL has no
        // query, the result is an empty map, which the wait below treats as "not yet".
        const auto urls = stage.machine().state().openedURLs;
        const auto url = urls.empty() ? std::nullopt : Url::parse(urls.back().url);
        return url && url->query() ? test::formFields(*url->query()) : std::map<std::string, std::string>{};
    };
    // Google grants only the client it knows, and only with its secret.
    google.route("POST", "/token", [&](const RecordedRequest& request) {
        const auto form = test::formFields(request.body);
        if (form.at("client_id") != clientID || form.at("client_secret") != clientSecret) {
            return FakeReply::json(401, R"({"error":"invalid_client"})");
        }
        return FakeReply::json(200, R"({"access_token":"ya29.a","expires_in":3600,"refresh_token":"1//r"})");
    });

    SettingsPage page(stage.pages(), SettingsSection::calendar);
    page.resize(560, 760);
    // Before a client is entered there is no Google item on the page.
    EXPECT_EQ(page.itemWidget("Google Calendar"), nullptr) << "no client yet: Google is not offered";
    saveShot(page, "settings-calendar-google-client-empty.png");

    // Typed as a student types, each line kept with Enter.
    for (const auto& [line, text] : {std::pair{"Google client ID", clientID}, std::pair{"Google client secret", clientSecret}}) {
        auto* field = qobject_cast<QLineEdit*>(page.control(line));
        ASSERT_NE(field, nullptr) << line;
        QTest::keyClicks(field, QString::fromUtf8(text));
        // Enter keeps each field's text, as a student would do it.
        QTest::keyClick(field, Qt::Key_Return);
    }
    saveShot(page, "settings-calendar-google-client-entered.png");
    auto* choice = qobject_cast<QAbstractButton*>(page.itemWidget("Google Calendar"));
    ASSERT_NE(choice, nullptr) << "the entered client offers Google";
    choice->click();

    // Advances the stage's time until the browser has been handed the sign-in page.
    ASSERT_TRUE(test::settleUntil(stage.time(), [&] { return !authorization().empty(); }));
    auto query = authorization();
    EXPECT_EQ(query["client_id"], clientID);
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(query["redirect_uri"].rfind(prefix, 0), 0u) << query["redirect_uri"];
    // Plays the browser's return to the redirect, echoing the sign-in's state and passing a code.
    test::RawBrowser browser(std::stoi(query["redirect_uri"].substr(prefix.size())),
                             "GET /?state=" + query["state"] + "&code=code-1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(test::settleUntil(stage.time(), [&] { return browser.poll(); }));
    ASSERT_TRUE(test::settleUntil(stage.time(), [&] {
        // Refreshes on every round so that googleConnected reflects the finished token exchange.
        stage.app().refresh();
        return stage.app().googleConnected();
    }));

    const auto requests = google.requests();
    // The first /token request must be the code exchange, and it must carry the client typed in
    // above.
    const auto grant = std::find_if(requests.begin(), requests.end(),
                                    [](const RecordedRequest& request) { return request.path() == "/token"; });
    ASSERT_NE(grant, requests.end());
    const auto form = test::formFields(grant->body);
    EXPECT_EQ(form.at("grant_type"), "authorization_code");
    EXPECT_EQ(form.at("client_id"), clientID);
    EXPECT_EQ(form.at("client_secret"), clientSecret);
    EXPECT_EQ(stage.app().calendarSource(), CalendarSource::google);
}

} // namespace
} // namespace ostrel::ui
