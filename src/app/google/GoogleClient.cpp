#include "app/google/GoogleClient.hpp"

#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"

#include <string_view>

// Set for this file alone by the build (CMake cache variables of the same names).
#ifndef OSTREL_GOOGLE_CLIENT_ID
#define OSTREL_GOOGLE_CLIENT_ID ""
#endif
#ifndef OSTREL_GOOGLE_CLIENT_SECRET
#define OSTREL_GOOGLE_CLIENT_SECRET ""
#endif

namespace ostrel {

namespace {

// A pasted id or secret often brings a blank or a line end with it.
std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(start, text.find_last_not_of(blanks) - start + 1));
}

void keep(Settings& settings, std::string_view key, const std::string& text) {
    const std::string value = trimmed(text);
    if (value.empty()) {
        settings.remove(key);
    } else {
        settings.set(key, value);
    }
}

} // namespace

GoogleClient GoogleClient::builtIn() {
    return {OSTREL_GOOGLE_CLIENT_ID, OSTREL_GOOGLE_CLIENT_SECRET};
}

GoogleClient GoogleClient::entered(const Settings& settings) {
    return {trimmed(settings.text(settingsKeys::googleClientID).value_or("")),
            trimmed(settings.text(settingsKeys::googleClientSecret).value_or(""))};
}

void GoogleClient::enterID(Settings& settings, const std::string& id) {
    keep(settings, settingsKeys::googleClientID, id);
}

void GoogleClient::enterSecret(Settings& settings, const std::string& secret) {
    keep(settings, settingsKeys::googleClientSecret, secret);
}

} // namespace ostrel
