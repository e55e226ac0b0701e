#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// The files that tell each browser where our native messaging host is and which extension may
// start it: one per Chromium-family browser (Chromium, Google Chrome, Brave, Edge, Vivaldi) in its
// NativeMessagingHosts folder under ~/.config, and one for Firefox in
// ~/.mozilla/native-messaging-hosts. The extension's id is pinned: Chromium derives it from the
// public key in the extension's manifest, Firefox reads it from its gecko settings.
//
// Plain functions; they touch only the folders under the home they are given.
namespace BrowserHostManifests {

inline constexpr const char* hostName = "org.ostrel.browser_host";
// The id Chromium-family browsers give our extension (from the "key" of browser/extension).
inline constexpr const char* chromiumExtensionID = "mblpljiifpndnlbdjbobmekelbjeakkn";
// The id of copies loaded unpacked before the extension was packed and signed (an earlier key): still
// allowed to start the host, so a student who loaded one keeps reporting after an update.
inline constexpr const char* earlierChromiumExtensionID = "oomjplhdcmoefgbikcjipoacjpkmgmha";
inline constexpr const char* firefoxExtensionID = "browser@ostrel.org";

// One manifest: where it goes under home, and the browsers that read it (BrowserDesktopIds'
// canonical names).
struct Manifest {
    std::filesystem::path path;
    std::vector<std::string> browsers;
    bool firefox = false;
};
std::vector<Manifest> manifests(const std::filesystem::path& home);

// Where each browser looks, under home.
std::vector<std::filesystem::path> manifestPaths(const std::filesystem::path& home);

// The manifest's text for a Chromium-family browser, and for Firefox, naming the host at hostPath.
std::string chromiumManifest(const std::filesystem::path& hostPath);
std::string firefoxManifest(const std::filesystem::path& hostPath);

// Writes the manifests under home that wanted picks (every one when empty), making their folders,
// each replaced whole; gives the files written. Throws std::filesystem::filesystem_error or
// std::runtime_error when one cannot be written.
std::vector<std::filesystem::path> install(const std::filesystem::path& home, const std::filesystem::path& hostPath,
                                           const std::function<bool(const Manifest&)>& wanted = {});

// The host of the running program: lib/ostrel/ostrel-browser-host of the installed layout, else the
// one built beside it (AppInfo::helperProgram).
std::filesystem::path hostBesideProgram();

// The page that says how to load our extension into a browser, shipped with the extension; the
// installed copy when there is one, else the source tree's.
std::filesystem::path installationPage();

} // namespace BrowserHostManifests

} // namespace ostrel
