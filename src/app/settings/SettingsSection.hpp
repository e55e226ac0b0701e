#pragma once

#include "core/foundation/EnumText.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace ostrel {

// The pages of the Settings window, in the order of its rail. A section's text is its title in the
// rail and the name the status menu, the developer tool and the other windows open it by.
enum class SettingsSection { general, calendar, permissions, data, about };

inline constexpr std::array<SettingsSection, 5> allSettingsSections{
    SettingsSection::general, SettingsSection::calendar, SettingsSection::permissions, SettingsSection::data,
    SettingsSection::about};

// "General", "Calendar", "Permissions", "Your data", "About".
std::string_view toString(SettingsSection section);
// Exactly one of the five titles, letter case and all; the case names ("data") are no titles.
template <>
std::optional<SettingsSection> fromString<SettingsSection>(std::string_view text);
// The symbol (Icons name) in front of the title in the rail.
std::string_view symbolName(SettingsSection section);

} // namespace ostrel
