#pragma once

#include "platform/BrowserDesktopIds.hpp"

#include <set>
#include <string>
#include <string_view>

namespace ostrel::BrowserFamilies {

// The browsers whose front tab the browser source can read, by application id. The first ids are
// the ones stored histories and the simulated machine use; the rest are the ids the same browsers
// have on a Linux desktop.
inline const std::set<std::string, std::less<>>& chromium() {
    static const std::set<std::string, std::less<>> ids = [] {
        std::set<std::string, std::less<>> all{"com.google.Chrome", "com.google.Chrome.beta",
                                               "com.google.Chrome.canary", "org.chromium.Chromium",
                                               "net.imput.helium", "com.brave.Browser", "com.microsoft.edgemac",
                                               "com.vivaldi.Vivaldi"};
        all.insert(BrowserDesktopIds::chromium().begin(), BrowserDesktopIds::chromium().end());
        return all;
    }();
    return ids;
}

// The family whose script answers the front window's name with the address, so that a private
// window, invisible to the script, shows by a name other than the focused window's: Safari's, and
// on Linux Firefox's, whose extension reports a title the window role checks the same way.
inline const std::set<std::string, std::less<>>& safari() {
    static const std::set<std::string, std::less<>> ids = [] {
        std::set<std::string, std::less<>> all{"com.apple.Safari", "com.apple.SafariTechnologyPreview"};
        all.insert(BrowserDesktopIds::firefox().begin(), BrowserDesktopIds::firefox().end());
        return all;
    }();
    return ids;
}

inline bool contains(std::string_view id) {
    return chromium().count(id) != 0 || safari().count(id) != 0;
}

} // namespace ostrel::BrowserFamilies
