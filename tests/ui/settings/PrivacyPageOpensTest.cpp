// Settings > Your data > "Privacy policy" > Open, through the desktop's real opener (xdg-open) on a
// scratch desktop whose app for web pages is a test handler: the shipped page reaches the handler
// in every copy, whichever way the copy finds its resources (the Debian package, a portable folder
// with a blank in its path, the build folder reading the source tree's).

#include "core/foundation/Url.hpp"
#include "platform/AppInfo.hpp"
#include "platform/Settings.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/xdg/MimeAssociations.hpp"
#include "platform/linux/x11/X11Connection.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"
#include "ui/settings/QtSettingsEffects.hpp"
#include "ui/shots/SettingsStage.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ostrel::ui {
namespace {

namespace fs = std::filesystem;

const fs::path sourceResources = fs::path(OSTREL_SOURCE_ROOT) / "resources";

void writeExecutable(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

std::string readAll(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A copy laid out as the package and the portable archive lay it out: bin/ostrel, and the
// privacy page under share/ostrel.
fs::path installedCopy(const fs::path& prefix) {
    fs::create_directories(prefix / "bin");
    std::ofstream(prefix / "bin" / "ostrel") << "";
    fs::create_directories(prefix / "share" / "ostrel");
    fs::copy(sourceResources / "Privacy", prefix / "share" / "ostrel" / "Privacy", fs::copy_options::recursive);
    return prefix / "bin" / "ostrel";
}

TEST(PrivacyPageOpensTest, TheShippedPageReachesTheDesktopsAppForWebPagesInEveryCopy) {
    test::ManagedDisplay display;
    test::ScratchDesktop desktop;
    const fs::path bin = desktop.dir() / "bin";
    const fs::path handed = desktop.dir() / "handed";
    // The desktop's app for web pages records what it was given, written aside and renamed.
    writeExecutable(bin / "pages-here",
                    "#!/bin/sh\nprintf '%s' \"$1\" > '" + handed.string() + ".part' && mv '" + handed.string() +
                        ".part' '" + handed.string() + "'\n");
    fs::create_directories(desktop.systemData() / "applications");
    std::ofstream(desktop.systemData() / "applications" / "org.example.Pages.desktop")
        << "[Desktop Entry]\nType=Application\nName=Pages\nExec=pages-here %U\n"
           "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(desktop.config() / "mimeapps.list")
        << "[Default Applications]\ntext/html=org.example.Pages.desktop\n"
           "x-scheme-handler/http=org.example.Pages.desktop\nx-scheme-handler/https=org.example.Pages.desktop\n";
    // The real opener, with the scratch desktop's variables and nothing of the test's own.
    const std::string path = bin.string() + ":/usr/bin:/bin";
    writeExecutable(bin / "opener", "#!/bin/sh\nexec env -i HOME='" + desktop.home().string() + "' XDG_CONFIG_HOME='" +
                                        desktop.config().string() + "' XDG_CONFIG_DIRS='" +
                                        desktop.systemConfig().string() + "' XDG_DATA_HOME='" + desktop.data().string() +
                                        "' XDG_DATA_DIRS='" + desktop.systemData().string() + "' DISPLAY='" +
                                        display.name() + "' PATH='" + path + "' /usr/bin/xdg-open \"$@\"\n");

    const AppInfo::Environment environment = desktop.environment({{"PATH", path}});
    const DesktopAppIndex index(DesktopAppIndex::applicationsFolders(environment), "C");
    const MimeAssociations associations(index, environment);
    const XdgOpener opener(environment, (bin / "opener").string(), test::testDeadline(std::chrono::seconds(10)));
    const auto noWindows = X11Connection::unavailable("the opener alone is under test");
    X11Workspace workspace(*noWindows, X11Workspace::sourcesFrom(index, associations), opener, environment);
    Settings settings{Settings::inMemory};
    shots::SettingsStage stage{MachineState::withOwnApp(), settings, json::Value::object()};

    struct Copy {
        const char* name;
        std::optional<fs::path> executable;
    };
    const std::vector<Copy> copies = {
        {"the Debian package", installedCopy(desktop.dir() / "usr")},
        {"a portable folder", installedCopy(desktop.home() / "USB stick" / "Ostrel")},
        {"the build folder", desktop.dir() / "build" / "ostrel"},
    };
    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.name);
        fs::remove(handed);
        const fs::path resources = AppInfo::resourceFolder(copy.executable, sourceResources);
        QtSettingsEffects effects(stage.app(), {resources, std::nullopt, [] {}, QDBusConnection(QStringLiteral("no bus")), &workspace});
        effects.openPrivacyPolicy();

        ASSERT_TRUE(test::waitUntil([&] { return fs::exists(handed); })) << "nothing reached the app for web pages";
        const std::string given = readAll(handed);
        const fs::path page = localFilePath(given).value_or(given);
        EXPECT_EQ(fs::canonical(page), fs::canonical(resources / "Privacy" / "privacy.html")) << given;
    }
}

} // namespace
} // namespace ostrel::ui
