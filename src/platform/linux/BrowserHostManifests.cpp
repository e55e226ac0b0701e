#include "platform/linux/BrowserHostManifests.hpp"

#include "core/foundation/Json.hpp"
#include "platform/AppInfo.hpp"
#include "platform/AtomicFile.hpp"

#include <unistd.h>

namespace ostrel::BrowserHostManifests {

namespace fs = std::filesystem;

namespace {

// Each Chromium-family browser's folder of host manifests, under ~/.config.
constexpr const char* chromiumFolders[] = {
    "chromium",
    "google-chrome",
    "BraveSoftware/Brave-Browser",
    "microsoft-edge",
    "vivaldi",
};

json::Value common(const fs::path& hostPath) {
    return json::Value{{"name", hostName},
                       {"description", "Ostrel: the page in front of the focused browser window"},
                       {"path", hostPath.string()},
                       {"type", "stdio"}};
}

std::string fileName() { return std::string(hostName) + ".json"; }

} // namespace

std::vector<fs::path> manifestPaths(const fs::path& home) {
    std::vector<fs::path> paths;
    for (const char* folder : chromiumFolders) {
        paths.push_back(home / ".config" / folder / "NativeMessagingHosts" / fileName());
    }
    paths.push_back(home / ".mozilla" / "native-messaging-hosts" / fileName());
    return paths;
}

std::string chromiumManifest(const fs::path& hostPath) {
    json::Value manifest = common(hostPath);
    manifest["allowed_origins"] = json::Value::array({std::string("chrome-extension://") + chromiumExtensionID + "/"});
    return json::encode(manifest, {.pretty = true}) + "\n";
}

std::string firefoxManifest(const fs::path& hostPath) {
    json::Value manifest = common(hostPath);
    manifest["allowed_extensions"] = json::Value::array({firefoxExtensionID});
    return json::encode(manifest, {.pretty = true}) + "\n";
}

std::vector<fs::path> install(const fs::path& home, const fs::path& hostPath) {
    std::vector<fs::path> written;
    for (const fs::path& path : manifestPaths(home)) {
        fs::create_directories(path.parent_path());
        const bool firefox = path.parent_path().filename() == "native-messaging-hosts";
        writeFileAtomically(path, firefox ? firefoxManifest(hostPath) : chromiumManifest(hostPath), 0644);
        written.push_back(path);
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
