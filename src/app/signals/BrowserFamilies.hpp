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

// The family whose extension answers with the front window's name and its address, so that a
// private window, invisible to the extension, shows by a name other than the focused window's:
// Firefox's (PrivateWindowCheck).
inline const std::set<std::string, std::less<>>& firefox() { return BrowserDesktopIds::firefox(); }

inline bool contains(std::string_view id) {
    return chromium().count(id) != 0 || firefox().count(id) != 0;
}

} // namespace ostrel::BrowserFamilies
