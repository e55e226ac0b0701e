#pragma once

#include <string_view>

namespace ostrel {

// The permissions the set-up flow asks for, as pages of the desktop's own settings: where a user
// turns each one back on. A desktop may have a page for some of them, none, or (for the consents
// that are this application's own) never any.
enum class SettingsPane { calendars, location, windows, browsers, loginItems };

constexpr std::string_view toString(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::calendars:
        return "calendars";
    case SettingsPane::location:
        return "location";
    case SettingsPane::windows:
        return "windows";
    case SettingsPane::browsers:
        return "browsers";
    case SettingsPane::loginItems:
        return "loginItems";
    }
    return "calendars";
}

} // namespace ostrel
