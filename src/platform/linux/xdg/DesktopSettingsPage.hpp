#pragma once

#include "platform/AppInfo.hpp"
#include "platform/SettingsPane.hpp"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The desktop's own settings page for a permission, where the desktop has one and its settings
// program is installed: GNOME's location page (its location services switch) and online accounts
// (where the desktop calendar gets its calendars) through gnome-control-center, KDE's autostart
// list through systemsettings. Window reading and browser connections are this application's own
// consents, which no desktop lists: they have no page here.
//
// Threading: every member may be called from any thread.
class DesktopSettingsPage {
public:
    // environment: XDG_CURRENT_DESKTOP names the desktop, PATH where its programs are.
    explicit DesktopSettingsPage(AppInfo::Environment environment) : environment_(std::move(environment)) {}

    // The command line that opens pane's page; nothing on a desktop without one, or when its
    // program is not installed.
    std::optional<std::vector<std::string>> command(SettingsPane pane) const;

    // Starts that command as a program of its own. False when there is none or it did not start
    // (logged).
    bool open(SettingsPane pane) const;

private:
    bool desktopIs(const std::string& name) const;

    AppInfo::Environment environment_;
};

} // namespace ostrel
