#pragma once

#include <string>

namespace ostrel {

class Settings;

// The Google OAuth client a sign-in goes through: a "Desktop app" client of the Google Cloud
// console. Google does not keep such a client's secret confidential (every copy of an installed
// app holds it; the sign-in's PKCE is what protects it), so it is kept as the client id is, in
// Settings, where the student enters it, or compiled in by a distribution.
struct GoogleClient {
    std::string id;     // empty: no client, no sign-in
    std::string secret; // sent as it is, even empty

    bool known() const { return !id.empty(); }

    // The client this build was configured with (OSTREL_GOOGLE_CLIENT_ID and
    // OSTREL_GOOGLE_CLIENT_SECRET at configure time); none in a build without them.
    static GoogleClient builtIn();
    // The client the student entered in Settings, blanks around it dropped.
    static GoogleClient entered(const Settings& settings);
    // Keeps one part of the entered client; an empty text removes it.
    static void enterID(Settings& settings, const std::string& id);
    static void enterSecret(Settings& settings, const std::string& secret);

    friend bool operator==(const GoogleClient&, const GoogleClient&) = default;
};

} // namespace ostrel
