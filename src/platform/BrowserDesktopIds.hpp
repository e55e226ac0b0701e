#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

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

// One name for one browser, whichever of its ids the desktop gives it: a package's reverse-DNS
// id and an older desktop-file name become the desktop-file name its Debian or vendor package
// installs ("org.chromium.Chromium" and "chromium-browser" are "chromium"). Ids of no browser of
// ours come back as they are.
inline std::string canonical(std::string_view id) {
    static const std::map<std::string, std::string, std::less<>> aliases{
        {"chromium-browser", "chromium"},         {"org.chromium.Chromium", "chromium"},
        {"com.google.Chrome", "google-chrome"},   {"com.brave.Browser", "brave-browser"},
        {"com.microsoft.Edge", "microsoft-edge"}, {"com.vivaldi.Vivaldi", "vivaldi-stable"},
        {"org.mozilla.firefox", "firefox"}};
    const auto found = aliases.find(id);
    return found != aliases.end() ? found->second : std::string(id);
}

// The browser whose program is at executable, where the browsers' own packages install it:
// the native messaging host is started by the browser's main process, so its parent's program
// names the browser. Nothing for any other program.
inline std::optional<std::string> fromExecutable(const std::filesystem::path& executable) {
    static const std::map<std::string, std::string, std::less<>> programs{
        {"/usr/lib/chromium/chromium", "chromium"},
        {"/usr/lib/chromium-browser/chromium-browser", "chromium"},
        {"/opt/google/chrome/chrome", "google-chrome"},
        {"/opt/google/chrome-beta/chrome", "google-chrome-beta"},
        {"/opt/google/chrome-unstable/chrome", "google-chrome-unstable"},
        {"/opt/brave.com/brave/brave", "brave-browser"},
        {"/opt/microsoft/msedge/msedge", "microsoft-edge"},
        {"/opt/vivaldi/vivaldi-bin", "vivaldi-stable"},
        {"/usr/lib/firefox-esr/firefox-esr", "firefox-esr"},
        {"/usr/lib/firefox/firefox", "firefox"},
        {"/opt/firefox/firefox", "firefox"}};
    const auto found = programs.find(executable.string());
    if (found == programs.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace ostrel::BrowserDesktopIds
