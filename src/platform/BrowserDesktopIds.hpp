#pragma once

#include <set>
#include <string>

namespace ostrel::BrowserDesktopIds {

// The application ids the browsers our extension runs in have on a Linux desktop: their
// desktop-file names, native packages' and Flatpak's reverse-DNS ones.
inline const std::set<std::string, std::less<>>& chromium() {
    static const std::set<std::string, std::less<>> ids{
        "chromium",          "chromium-browser",      "google-chrome",      "google-chrome-beta",
        "google-chrome-unstable", "brave-browser",    "microsoft-edge",     "vivaldi-stable",
        "org.chromium.Chromium", "com.google.Chrome", "com.brave.Browser",  "com.microsoft.Edge",
        "com.vivaldi.Vivaldi"};
    return ids;
}

inline const std::set<std::string, std::less<>>& firefox() {
    static const std::set<std::string, std::less<>> ids{"firefox", "firefox-esr", "org.mozilla.firefox"};
    return ids;
}

} // namespace ostrel::BrowserDesktopIds
