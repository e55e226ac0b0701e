// Which Google client a sign-in goes through: the one the student entered in Settings, else the
// one of the environment, else the one built in, else none, so Google is not offered.

#include "app/google/GoogleCalendar.hpp"
#include "app/google/GoogleClient.hpp"
#include "platform/AppInfo.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace ostrel {
namespace {

TEST(GoogleClientTest, TheEnteredClientComesFirstThenTheEnvironmentsElseNone) {
    // Each case gives the environment variables, what the student typed for the id and the secret
    // (nullopt means nothing was entered) and the client the configuration must end with. An empty
    // expected client means whatever client the build itself carries.
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::optional<std::string> enteredID;
        std::optional<std::string> enteredSecret;
        GoogleClient expected;
    };
    // Entries are trimmed of spaces, tabs and newlines. A secret entered without an id gives no
    // client. In the last case the blank id falls back to the environment's id, and the entered
    // secret "s" is not carried over to it, so the secret is empty.
    const Case cases[] = {
        {"none anywhere", {}, std::nullopt, std::nullopt, {}},
        {"the environment's", {{"OstrelGoogleClientID", "env.apps"}, {"OstrelGoogleClientSecret", "env-secret"}},
         std::nullopt, std::nullopt, {"env.apps", "env-secret"}},
        {"entered, pasted with blanks", {}, " 123-abc.apps.googleusercontent.com\n", "\tGOCSPX-x ",
         {"123-abc.apps.googleusercontent.com", "GOCSPX-x"}},
        {"entered over the environment's", {{"OstrelGoogleClientID", "env.apps"}}, "mine.apps", "s",
         {"mine.apps", "s"}},
        {"a secret alone is no client", {}, std::nullopt, "s", {}},
        {"an entered id of blanks is none", {{"OstrelGoogleClientID", "env.apps"}}, "  ", "s", {"env.apps", ""}},
    };
    // Each case starts from fresh in-memory settings, so entries from one case never reach the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings{Settings::inMemory};
        if (c.enteredID) GoogleClient::enterID(settings, *c.enteredID);
        if (c.enteredSecret) GoogleClient::enterSecret(settings, *c.enteredSecret);
        // This lambda is the environment lookup AppInfo gets. A name missing from the case's map
        // reads as absent, so only the listed variables exist.
        const AppInfo info(std::nullopt, "/nonexistent", settings, [&](const std::string& name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        });
        // Configuration::of chooses the client from both the AppInfo and the settings, which is
        // where the order of precedence under test lives.
        const GoogleCalendar::Configuration configuration = GoogleCalendar::Configuration::of(info, settings);
        // Where none is entered or given, a build's own client is the one (none in a plain build).
        const GoogleClient expected = c.expected.known() ? c.expected : GoogleClient::builtIn();
        EXPECT_EQ(configuration.client(), expected);
    }
}

TEST(GoogleClientTest, AnEmptyEntryForgetsTheEnteredClient) {
    Settings settings{Settings::inMemory};
    GoogleClient::enterID(settings, "mine.apps");
    GoogleClient::enterSecret(settings, "s");
    EXPECT_EQ(GoogleClient::entered(settings), (GoogleClient{"mine.apps", "s"}));
    // An empty id and a secret of only a space remove both keys from the settings rather than
    // storing empty text. With both removed, entered() gives the empty client again.
    GoogleClient::enterID(settings, "");
    GoogleClient::enterSecret(settings, " ");
    EXPECT_FALSE(settings.text(settingsKeys::googleClientID).has_value());
    EXPECT_FALSE(settings.text(settingsKeys::googleClientSecret).has_value());
    EXPECT_EQ(GoogleClient::entered(settings), GoogleClient{});
}

} // namespace
} // namespace ostrel
