// The installer replacing the KWin script's folder while the bridge reads it: the bridge reads the
// clients file for each new caller, KWin reads the script when it loads it, and either may do so
// at any moment of an install (Ostrel's first call is on its way as it installs at its start).

#include "platform/linux/wayland/CompositorClients.hpp"
#include "platform/linux/wayland/CompositorHelperInstaller.hpp"
#include "support/TempDir.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

TEST(CompositorHelperSwap, AReaderOfTheScriptsFolderNeverFindsItHalfWritten) {
    test::TempDir folder;
    const fs::path data = folder / "data";
    const fs::path target = data / "kwin/scripts/ostrel-windows";
    // Two releases of the script, so that every install replaces the copy in place.
    const fs::path releases[] = {folder / "release-a", folder / "release-b"};
    for (const fs::path& release : releases) {
        fs::copy(OSTREL_KWIN_SCRIPT, release, fs::copy_options::recursive);
        std::ofstream(release / "contents/code/main.js", std::ios::app) << "// " << release.filename().string() << "\n";
    }
    const fs::path bridge = folder / "ostrel-kwin-bridge";
    std::ofstream(bridge) << "#!/bin/sh\n";
    const std::map<std::string, std::string> variables{{"XDG_DATA_HOME", data.string()},
                                                       {"XDG_CONFIG_HOME", (folder / "config").string()},
                                                       {"XDG_CURRENT_DESKTOP", "KDE"},
                                                       {"KDE_SESSION_VERSION", "6"}};
    const auto install = [&](const fs::path& release) {
        const CompositorHelperInstaller installer(
            OSTREL_GNOME_EXTENSION,
            [&](const std::string& name) -> std::optional<std::string> {
                const auto found = variables.find(name);
                return found == variables.end() ? std::nullopt : std::optional(found->second);
            },
            CompositorHelperInstaller::KWinParts{release, bridge, [](const fs::path&) { return std::optional<std::string>(); }});
        return installer.install();
    };
    ASSERT_EQ(install(releases[0]).state, WindowHelperStatus::State::starting);
    const std::vector<fs::path> ours = CompositorClients::ours();

    // Read as the bridge and KWin read it, for as long as the installs run.
    std::atomic<bool> installing{true};
    std::atomic<int> reads{0};
    std::atomic<int> halfWritten{0};
    std::thread reader([&] {
        while (installing.load()) {
            std::error_code error;
            const bool whole = CompositorClients::read(target / CompositorClients::fileName) == ours &&
                               fs::is_regular_file(target / "metadata.json", error) &&
                               fs::is_regular_file(target / "contents/code/main.js", error);
            if (!whole) {
                ++halfWritten;
            }
            ++reads;
        }
    });
    for (int round = 1; round <= 200; ++round) {
        EXPECT_EQ(install(releases[round % 2]).state, WindowHelperStatus::State::starting);
    }
    installing = false;
    reader.join();

    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(halfWritten.load(), 0) << "of " << reads.load() << " reads";
    std::ifstream main(target / "contents/code/main.js");
    const std::string script((std::istreambuf_iterator<char>(main)), {});
    EXPECT_NE(script.find("// release-a\n"), std::string::npos) << "the last install's copy is in place";
    EXPECT_FALSE(fs::exists(data / "kwin/scripts/ostrel-windows.new")) << "nothing is left beside it";
}

} // namespace
} // namespace ostrel
