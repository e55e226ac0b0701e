#include "platform/linux/browser/BrowserHostManifests.hpp"

#include "core/foundation/Json.hpp"
#include "platform/AppInfo.hpp"
#include "platform/AtomicFile.hpp"

#include <unistd.h>

namespace ostrel::BrowserHostManifests {

namespace fs = std::filesystem;

namespace {

// Each Chromium-family browser's folder of host manifests, under ~/.config, and the browsers that
// read it.
struct ChromiumFolder {
    const char* folder;
    std::vector<std::string> browsers;
};
const std::vector<ChromiumFolder>& chromiumFolders() {
    static const std::vector<ChromiumFolder> folders{
        {"chromium", {"chromium"}},
        {"google-chrome", {"google-chrome", "google-chrome-beta", "google-chrome-unstable"}},
        {"BraveSoftware/Brave-Browser", {"brave-browser"}},
        {"microsoft-edge", {"microsoft-edge"}},
        {"vivaldi", {"vivaldi-stable"}},
    };
    return folders;
}

json::Value common(const fs::path& hostPath) {
    return json::Value{{"name", hostName},
                       {"description", "Ostrel: the page in front of the focused browser window"},
                       {"path", hostPath.string()},
                       {"type", "stdio"}};
}

std::string fileName() { return std::string(hostName) + ".json"; }

} // namespace

std::vector<Manifest> manifests(const fs::path& home) {
    std::vector<Manifest> all;
    for (const ChromiumFolder& one : chromiumFolders()) {
        all.push_back({home / ".config" / one.folder / "NativeMessagingHosts" / fileName(), one.browsers, false});
    }
    all.push_back({home / ".mozilla" / "native-messaging-hosts" / fileName(), {"firefox", "firefox-esr"}, true});
    return all;
}

std::vector<fs::path> manifestPaths(const fs::path& home) {
    std::vector<fs::path> paths;
    for (const Manifest& manifest : manifests(home)) {
        paths.push_back(manifest.path);
    }
    return paths;
}

std::string chromiumManifest(const fs::path& hostPath) {
    json::Value manifest = common(hostPath);
    manifest["allowed_origins"] = json::Value::array({std::string("chrome-extension://") + chromiumExtensionID + "/",
                                                      std::string("chrome-extension://") + earlierChromiumExtensionID + "/"});
    return json::encode(manifest, {.pretty = true}) + "\n";
}

std::string firefoxManifest(const fs::path& hostPath) {
    json::Value manifest = common(hostPath);
    manifest["allowed_extensions"] = json::Value::array({firefoxExtensionID});
    return json::encode(manifest, {.pretty = true}) + "\n";
}

std::vector<fs::path> install(const fs::path& home, const fs::path& hostPath,
                              const std::function<bool(const Manifest&)>& wanted) {
    std::vector<fs::path> written;
    for (const Manifest& manifest : manifests(home)) {
        if (wanted && !wanted(manifest)) {
            continue;
        }
        fs::create_directories(manifest.path.parent_path());
        writeFileAtomically(manifest.path, manifest.firefox ? firefoxManifest(hostPath) : chromiumManifest(hostPath),
                            0644);
        written.push_back(manifest.path);
    }
    return written;
}

fs::path hostBesideProgram() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return AppInfo::helperProgram(error ? fs::path("ostrel") : program, "ostrel-browser-host");
}

fs::path installationPage() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        if (const auto installed = AppInfo::installedResourceFolder(program)) {
            const fs::path page = *installed / "browser/extension/install.html";
            if (fs::is_regular_file(page, error)) {
                return page;
            }
        }
    }
    return fs::path(OSTREL_BROWSER_SOURCE) / "extension/install.html";
}

} // namespace ostrel::BrowserHostManifests
