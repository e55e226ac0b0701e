/*
 * Checks what AppInfo reports. The version falls back to "dev" when none is given. The info lookup
 * prefers the environment over settings. Two static lookups find the resource folder and a helper
 * program from the executable's path in each supported layout. Each layout case builds its files
 * in a fresh temporary folder, so no case sees another's files.
 */
#include "platform/AppInfo.hpp"

#include "platform/Settings.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/TempDir.hpp"

#include <map>
#include <optional>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(AppInfo, VersionIsDevWhenNoneIsGiven) {
    const Settings settings(Settings::inMemory);
    EXPECT_EQ(AppInfo(std::nullopt, "/r", settings, test::environmentOf({})).version(), "dev");
    // An empty version string counts as none, just as std::nullopt does on the line before.
    EXPECT_EQ(AppInfo("", "/r", settings, test::environmentOf({})).version(), "dev");
    const AppInfo info("1.4.2", "/usr/share/ostrel", settings, test::environmentOf({}));
    EXPECT_EQ(info.version(), "1.4.2");
    EXPECT_EQ(info.resourceFolder(), std::filesystem::path("/usr/share/ostrel"));
    EXPECT_EQ(info.pid(), ::getpid());
    EXPECT_EQ(AppInfo::applicationID(), "org.ostrel.Ostrel");
}

TEST(AppInfo, InfoReadsTheEnvironmentBeforeSettings) {
    Settings settings(Settings::inMemory);
    settings.set("OstrelScoresEmail", "settings@example.org");
    settings.set("OnlyData", SettingsData{{'x'}});
    settings.set("OnlySettings", "from settings");
    const AppInfo info(
        "1", "/r", settings,
        test::environmentOf({{"OstrelScoresEmail", "env@example.org"}, {"EmptyInEnvironment", ""}}));

    struct Case {
        const char* key;
        const char* expected;
    };
    // Only string settings are answers: a SettingsData value reads as empty, like a missing key.
    // An empty environment value falls through to settings, which at this point has no such key,
    // so it too reads as empty.
    for (const Case& c : {Case{"OstrelScoresEmail", "env@example.org"}, Case{"OnlySettings", "from settings"},
                          Case{"OnlyData", ""}, Case{"Missing", ""}, Case{"EmptyInEnvironment", ""}}) {
        EXPECT_EQ(info.info(c.key), c.expected) << c.key;
    }
    // Set after the AppInfo was built, yet it is seen: info consults the settings when called, not
    // when built, and the empty environment value does not hide it.
    settings.set("EmptyInEnvironment", "fallback");
    EXPECT_EQ(info.info("EmptyInEnvironment"), "fallback");
}

TEST(AppInfo, FilesAreFoundBesideTheExecutableInEveryLayout) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::vector<const char*> files;   // made under the scratch folder
        const char* executable;
        std::optional<const char*> resources;
        const char* helper;
    };
    // A share/ostrel folder beside the executable's bin folder marks an install. Without one, as
    // in a build folder, even one named bin, there is no resource folder. The helper comes from
    // lib/ostrel when it is there, otherwise from beside the executable.
    const Case cases[] = {
        {"installed", {"usr/bin/ostrel", "usr/share/ostrel/Connected/connected.html", "usr/lib/ostrel/ostrel-browser-host"},
         "usr/bin/ostrel", "usr/share/ostrel", "usr/lib/ostrel/ostrel-browser-host"},
        {"the portable folder", {"Ostrel/bin/ostrel", "Ostrel/share/ostrel/x", "Ostrel/lib/ostrel/ostrel-browser-host"},
         "Ostrel/bin/ostrel", "Ostrel/share/ostrel", "Ostrel/lib/ostrel/ostrel-browser-host"},
        {"a build folder", {"build/ostrel", "build/ostrel-browser-host"}, "build/ostrel", std::nullopt,
         "build/ostrel-browser-host"},
        {"a build folder named bin", {"bin/ostrel", "bin/ostrel-browser-host"}, "bin/ostrel", std::nullopt,
         "bin/ostrel-browser-host"},
        {"installed without the helper", {"opt/bin/ostrel", "opt/share/ostrel/x", "opt/bin/ostrel-browser-host"},
         "opt/bin/ostrel", "opt/share/ostrel", "opt/bin/ostrel-browser-host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir root;
        for (const char* file : c.files) {
            // Every file is made empty, since only its existence matters to the lookups.
            fs::create_directories((root / file).parent_path());
            root.write(file, "");
        }
        const auto resources = AppInfo::installedResourceFolder(root / c.executable);
        ASSERT_EQ(resources.has_value(), c.resources.has_value());
        if (resources) {
            EXPECT_EQ(*resources, root / *c.resources);
        }
        EXPECT_EQ(AppInfo::helperProgram(root / c.executable, "ostrel-browser-host"), root / c.helper);
    }
}

} // namespace
} // namespace ostrel
