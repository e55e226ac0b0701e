/*
 * Maps each Settings page to its rail title and symbol name, and maps a title back to its page.
 * The reverse lookup scans allSettingsSections and compares each page's toString, so the two
 * directions cannot disagree.
 */
#include "app/settings/SettingsSection.hpp"

namespace ostrel {

std::string_view toString(SettingsSection section) {
    switch (section) {
    case SettingsSection::general:
        return "General";
    case SettingsSection::calendar:
        return "Calendar";
    case SettingsSection::permissions:
        return "Permissions";
    case SettingsSection::data:
        return "Your data";
    case SettingsSection::about:
        return "About";
    }
    // Reached only for a value outside the five enumerators, which falls back to General's title.
    return "General";
}

template <>
std::optional<SettingsSection> fromString<SettingsSection>(std::string_view text) {
    for (const SettingsSection section : allSettingsSections) {
        if (toString(section) == text) {
            return section;
        }
    }
    // Any text other than an exact title, such as "data" or "general", gives nullopt.
    return std::nullopt;
}

std::string_view symbolName(SettingsSection section) {
    switch (section) {
    case SettingsSection::general:
        return "gearshape";
    case SettingsSection::calendar:
        return "calendar";
    case SettingsSection::permissions:
        return "hand.raised";
    case SettingsSection::data:
        return "lock.shield";
    case SettingsSection::about:
        return "info.circle";
    }
    return "gearshape";
}

} // namespace ostrel
