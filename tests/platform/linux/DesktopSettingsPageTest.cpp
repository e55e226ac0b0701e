/*
 * Checks which settings command each desktop offers for a pane, and that opening a page runs that
 * command. SettingsPrograms puts fake gnome-control-center and systemsettings programs in a
 * temporary bin folder, and each one writes its own $0 and arguments to a file named started. page
 * builds a DesktopSettingsPage from an environment that names the desktop, sets HOME, and puts on
 * PATH either that bin folder or a folder that does not exist.
 */
#include "platform/linux/xdg/DesktopSettingsPage.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using Line = std::optional<std::vector<std::string>>;

// A folder of programs that only note how they were started, named as the desktops' settings.
struct SettingsPrograms {
    SettingsPrograms() {
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "home");
        for (const char* name : {"gnome-control-center", "systemsettings"}) {
            const fs::path program = dir / "bin" / name;
            // The program writes to started.part and then renames it, so a waiter never reads a
            // half-written line.
            std::ofstream(program) << "#!/bin/sh\necho \"$0 $*\" > \"" << (dir / "started.part").string()
                                   << "\"\nmv \"" << (dir / "started.part").string() << "\" \""
                                   << (dir / "started").string() << "\"\n";
            ::chmod(program.c_str(), 0755);
        }
    }

    DesktopSettingsPage page(const std::string& desktop, bool installed = true) const {
        return DesktopSettingsPage(test::environmentOf({{"XDG_CURRENT_DESKTOP", desktop},
                                                        {"PATH", installed ? (dir / "bin").string() : "/nonexistent"},
                                                        {"HOME", (dir / "home").string()}}));
    }

    test::TempDir dir;
};

TEST(DesktopSettingsPageTest, EachDesktopHasPagesOnlyForWhatItsSettingsTurnOn) {
    SettingsPrograms programs;
    struct Case {
        const char* desktop;
        SettingsPane pane;
        bool installed;
        Line command;
    };
    // XDG_CURRENT_DESKTOP is matched entry by entry in its colon list, so ubuntu:GNOME counts as
    // GNOME. The command names the program, not its path, and calendars lead to GNOME's
    // online-accounts page.
    const Case cases[] = {
        {"GNOME", SettingsPane::location, true, std::vector<std::string>{"gnome-control-center", "location"}},
        {"ubuntu:GNOME", SettingsPane::calendars, true,
         std::vector<std::string>{"gnome-control-center", "online-accounts"}},
        {"GNOME", SettingsPane::location, false, std::nullopt}, // its settings are not installed
        {"GNOME", SettingsPane::windows, true, std::nullopt},   // our own consent: no desktop lists it
        {"GNOME", SettingsPane::browsers, true, std::nullopt},
        {"GNOME-Flashback-ish", SettingsPane::location, true, std::nullopt}, // a whole entry, not a prefix
        {"KDE", SettingsPane::loginItems, true, std::vector<std::string>{"systemsettings", "kcm_autostart"}},
        {"KDE", SettingsPane::location, true, std::nullopt},
        {"XFCE", SettingsPane::location, true, std::nullopt},
        {"", SettingsPane::calendars, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " " + std::string(toString(c.pane)));
        EXPECT_EQ(programs.page(c.desktop, c.installed).command(c.pane), c.command);
    }
}

TEST(DesktopSettingsPageTest, OpeningStartsTheSettingsOnThatPageOrSaysThereIsNone) {
    SettingsPrograms programs;
    EXPECT_FALSE(programs.page("GNOME").open(SettingsPane::windows));
    EXPECT_FALSE(programs.page("GNOME", false).open(SettingsPane::location));
    // Neither refused open started anything, and no successful open came before them, so the
    // missing file proves it.
    EXPECT_FALSE(fs::exists(programs.dir / "started"));

    ASSERT_TRUE(programs.page("GNOME").open(SettingsPane::location));
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(programs.dir / "started"); }));
    std::ifstream file(programs.dir / "started");
    std::stringstream started;
    started << file.rdbuf();
    // The program was started by its full path found on PATH, as $0 shows, with the page as its
    // one argument.
    EXPECT_EQ(started.str(), (programs.dir / "bin" / "gnome-control-center").string() + " location\n");
}

} // namespace
} // namespace ostrel
