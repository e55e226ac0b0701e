// The default browser as the desktop's own tool names it: the real xdg-settings over a scratch
// desktop's lists, then Debian's x-www-browser alternative, never a guess from the MIME types
// installed browsers claim.

#include "platform/linux/xdg/DefaultWebBrowser.hpp"

#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/xdg/MimeAssociations.hpp"
#include "support/ScratchDesktop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

std::string browserEntry(const std::string& name, const std::string& exec) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
           " %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n";
}

// Two browsers installed for the user: "Another Browser", whose entry sorts first, and "Fox",
// which the user made the desktop's browser for web links (GNOME and xdg-settings write it for
// http; an https line is not always there).
struct TwoBrowsers {
    TwoBrowsers() {
        const fs::path programs = desktop.dir() / "programs";
        write(programs / "another", "#!/bin/sh\n", fs::perms::owner_all);
        write(programs / "fox", "#!/bin/sh\n", fs::perms::owner_all);
        const fs::path applications = desktop.data() / "applications";
        write(applications / "another-browser.desktop", browserEntry("Another Browser", (programs / "another").string()));
        write(applications / "fox.desktop", browserEntry("Fox", (programs / "fox").string()));
    }

    AppInfo::Environment environment(const std::string& path) const {
        return desktop.environment({{"PATH", path}});
    }

    std::optional<std::string> find(const AppInfo::Environment& environment) const {
        const DesktopAppIndex index(DesktopAppIndex::applicationsFolders(environment), "C");
        return DefaultWebBrowser::find(*index.current(), environment);
    }

    test::ScratchDesktop desktop;
};

TEST(DefaultWebBrowserTest, IsTheOneTheDesktopsToolNamesNotTheFirstThatClaimsWebPages) {
    if (!fs::exists("/usr/bin/xdg-settings")) {
        GTEST_SKIP() << "xdg-utils is not installed (scripts/packages.txt)";
    }
    TwoBrowsers world;
    write(world.desktop.config() / "mimeapps.list", "[Default Applications]\nx-scheme-handler/http=fox.desktop\n");
    const AppInfo::Environment environment = world.environment("/usr/bin:/bin");
    EXPECT_EQ(world.find(environment), "fox");

    // The MIME associations alone, asked for https, take the first entry that claims it: the guess
    // this replaces.
    const DesktopAppIndex index(DesktopAppIndex::applicationsFolders(environment), "C");
    const std::optional<AssociatedApp> guess = MimeAssociations(index, environment).forScheme("https");
    ASSERT_TRUE(guess.has_value());
    EXPECT_EQ(guess->id, "another-browser");
}

// A folder that goes first on PATH: x-www-browser leading to the other browser, so a lookup that
// gives up on xdg-settings shows it, and an xdg-settings that does what the real one does after
// delay seconds, noting each run in runs.
fs::path slowTools(const TwoBrowsers& world, const std::string& delay) {
    const fs::path bin = world.desktop.dir() / "slow-bin";
    fs::create_directories(bin);
    fs::create_symlink(world.desktop.dir() / "programs" / "another", bin / "x-www-browser");
    write(bin / "xdg-settings",
          "#!/bin/sh\necho run >> '" + (world.desktop.dir() / "runs").string() + "'\nsleep " + delay +
              "\nexec /usr/bin/xdg-settings \"$@\"\n",
          fs::perms::owner_all);
    return bin;
}

int runs(const TwoBrowsers& world) {
    std::ifstream file(world.desktop.dir() / "runs");
    int count = 0;
    for (std::string line; std::getline(file, line);) {
        ++count;
    }
    return count;
}

TEST(DefaultWebBrowserTest, ASlowAnswerIsStillTheDesktopsAnswer) {
    if (!fs::exists("/usr/bin/xdg-settings")) {
        GTEST_SKIP() << "xdg-utils is not installed (scripts/packages.txt)";
    }
    TwoBrowsers world;
    write(world.desktop.config() / "mimeapps.list", "[Default Applications]\nx-scheme-handler/http=fox.desktop\n");
    // The real xdg-settings, as a loaded machine runs it: over two seconds.
    const fs::path bin = slowTools(world, "2.5");
    EXPECT_EQ(world.find(world.environment(bin.string() + ":/usr/bin:/bin")), "fox");
}

TEST(DefaultWebBrowserTest, OneObjectAsksOnceAndEveryCallerHearsTheSameAnswer) {
    if (!fs::exists("/usr/bin/xdg-settings")) {
        GTEST_SKIP() << "xdg-utils is not installed (scripts/packages.txt)";
    }
    TwoBrowsers world;
    write(world.desktop.config() / "mimeapps.list", "[Default Applications]\nx-scheme-handler/http=fox.desktop\n");
    const fs::path bin = slowTools(world, "0.5");
    const AppInfo::Environment environment = world.environment(bin.string() + ":/usr/bin:/bin");
    const DesktopAppIndex index(DesktopAppIndex::applicationsFolders(environment), "C");
    DefaultWebBrowser browser([&index] { return index.current(); }, environment);
    EXPECT_EQ(browser.current(), "fox");
    // Changed meanwhile: the answer held is the one every caller gets until it is asked again.
    write(world.desktop.config() / "mimeapps.list",
          "[Default Applications]\nx-scheme-handler/http=another-browser.desktop\n");
    EXPECT_EQ(browser.current(), "fox");
    EXPECT_EQ(browser.current(), "fox");
    EXPECT_EQ(runs(world), 1);
}

TEST(DefaultWebBrowserTest, WithoutXdgSettingsItFollowsTheXWwwBrowserAlternativeToItsEntry) {
    TwoBrowsers world;
    // A PATH with no xdg-settings, where x-www-browser leads (through an alternatives-style link)
    // to the Fox program.
    const fs::path bin = world.desktop.dir() / "bin";
    fs::create_directories(bin);
    fs::create_symlink(world.desktop.dir() / "programs" / "fox", world.desktop.dir() / "alternative");
    fs::create_symlink(world.desktop.dir() / "alternative", bin / "x-www-browser");
    EXPECT_EQ(world.find(world.environment(bin.string())), "fox");

    // Nothing to follow: nothing named, and the caller goes by the associations.
    fs::remove(bin / "x-www-browser");
    EXPECT_EQ(world.find(world.environment(bin.string())), std::nullopt);
}

} // namespace
} // namespace ostrel
