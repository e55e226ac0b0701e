/*
 * Chooses the desktop's settings command for a pane from XDG_CURRENT_DESKTOP and starts it through
 * DesktopExec. desktopIs matches one desktop name, command maps the pane to a command line and
 * keeps it only when findProgram locates its program, and open spawns it with background reaping.
 */
#include "platform/linux/xdg/DesktopSettingsPage.hpp"

#include "platform/Logs.hpp"
#include "platform/linux/xdg/DesktopExec.hpp"

#include <exception>

namespace ostrel {

bool DesktopSettingsPage::desktopIs(const std::string& name) const {
    // A list such as "ubuntu:GNOME", compared entry by entry, case and all, as the desktop sets it.
    const std::string desktops = AppInfo::nonEmpty(environment_, "XDG_CURRENT_DESKTOP").value_or("");
    std::size_t start = 0;
    // Each ':'-separated entry is compared whole, so "GNOME-Classic" does not match GNOME; with
    // the variable unset the single empty entry matches only an empty name.
    while (start <= desktops.size()) {
        const std::size_t end = desktops.find(':', start);
        const std::size_t stop = end == std::string::npos ? desktops.size() : end;
        if (desktops.compare(start, stop - start, name) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

std::optional<std::vector<std::string>> DesktopSettingsPage::command(SettingsPane pane) const {
    std::vector<std::string> line;
    // GNOME is checked first, so a list naming both desktops gets GNOME's pages; a pane with no
    // page leaves line empty and gives nothing.
    if (desktopIs("GNOME")) {
        if (pane == SettingsPane::location) {
            line = {"gnome-control-center", "location"};
        } else if (pane == SettingsPane::calendars) {
            line = {"gnome-control-center", "online-accounts"};
        }
    } else if (desktopIs("KDE")) {
        if (pane == SettingsPane::loginItems) {
            line = {"systemsettings", "kcm_autostart"};
        }
    }
    if (line.empty() || !DesktopExec::findProgram(line.front(), environment_)) {
        return std::nullopt;
    }
    return line;
}

bool DesktopSettingsPage::open(SettingsPane pane) const {
    const std::optional<std::vector<std::string>> line = command(pane);
    if (!line) {
        return false;
    }
    try {
        DesktopExec::spawnDetached(*line, environment_);
        return true;
    } catch (const std::exception& failure) {
        appLog().error("the desktop's settings did not open: %{public}s", failure);
        return false;
    }
}

} // namespace ostrel
