// Which installed app a window belongs to: the rules in their order, case, the entries that never
// count, executables reached through PATH and links, the choice between entries that start one
// program, and executables too common to tell anything; then the same on the entries real Debian
// packages install.

#include "platform/linux/AppIdentity.hpp"
#include "platform/linux/ProcessIdentity.hpp"
#include "support/TempDir.hpp"

#include <map>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string entry(const std::string& keys) {
    return "[Desktop Entry]\nType=Application\n" + keys;
}

TEST(AppIdentityTest, MatchesByClassThenIdThenExecutable) {
    const test::TempDir dir;
    fs::create_directories(dir / "apps");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "opt");
    const auto program = [&](const std::string& name) {
        const std::string path = dir.write(name, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return fs::path(path);
    };
    const fs::path gamma = program("bin/gamma");
    const fs::path python = program("bin/python");
    const fs::path betaReal = program("opt/beta-real");
    const fs::path editor = program("bin/editor");
    const fs::path notes = program("bin/notes");
    fs::create_symlink(betaReal, dir / "opt/beta");

    dir.write("apps/alpha.desktop", entry("Name=Alpha\nStartupWMClass=Shared\nExec=alpha\n"));
    dir.write("apps/shared.desktop", entry("Name=Shared Id\nExec=shared\n"));
    dir.write("apps/org.example.Beta.desktop", entry("Name=Beta\nExec=\"" + (dir / "opt/beta").string() + "\" %U\n"));
    dir.write("apps/gamma.desktop", entry("Name=Gamma\nExec=gamma --new-window\n"));
    dir.write("apps/ghost.desktop", entry("Name=Ghost\nHidden=true\nStartupWMClass=Ghost\nExec=gamma\n"));
    dir.write("apps/linky.desktop", "[Desktop Entry]\nType=Link\nName=Linky\nStartupWMClass=Linky\nURL=https://x\n");
    dir.write("apps/quiet.desktop", entry("Name=Quiet\nNoDisplay=true\nStartupWMClass=Quiet\n"));
    dir.write("apps/tool-one.desktop", entry("Name=Tool One\nExec=python /usr/share/one.py\n"));
    dir.write("apps/tool-two.desktop", entry("Name=Tool Two\nExec=python /usr/share/two.py\n"));
    // One program, several entries: an app, its settings, and a helper nobody is shown.
    dir.write("apps/editor.desktop", entry("Name=Editor\nExec=editor %F\n"));
    dir.write("apps/editor-settings.desktop", entry("Name=Editor Settings\nExec=editor --settings\n"));
    dir.write("apps/editor-helper.desktop", entry("Name=Editor Helper\nNoDisplay=true\nExec=editor\n"));
    dir.write("apps/org.example.Notes.desktop", entry("Name=Notes\nExec=notes --new-window\n"));
    dir.write("apps/org.example.NotesLauncher.desktop", entry("Name=Notes Launcher\nExec=notes\n"));

    const auto entries = std::make_shared<const DesktopEntries>(DesktopEntries::scan({dir / "apps"}, "C"));
    const std::string path = (dir / "bin").string();
    const AppIdentity identity(entries, [path](const std::string& name) -> std::optional<std::string> {
        return name == "PATH" ? std::optional<std::string>(path) : std::nullopt;
    });
    const auto at = [&](const std::string& id) { return (dir / "apps" / (id + ".desktop")).string(); };

    struct Case {
        WindowOwner owner;
        IdentifiedApp expected;
    };
    const std::vector<Case> cases = {
        // StartupWMClass wins over an id that equals the class.
        {{"Shared", "shared", gamma, {}}, {"alpha", "Alpha", at("alpha")}},
        // StartupWMClass is compared exactly, ids ignoring case.
        {{"Other", "shared", std::nullopt, {}}, {"shared", "Shared Id", at("shared")}},
        {{"ORG.EXAMPLE.BETA", "", std::nullopt, {}}, {"org.example.Beta", "Beta", at("org.example.Beta")}},
        // Exec programs through a link and through PATH; an updated binary reads " (deleted)".
        {{"Unknown", "unknown", betaReal, {}}, {"org.example.Beta", "Beta", at("org.example.Beta")}},
        {{"Unknown", "unknown", gamma, {}}, {"gamma", "Gamma", at("gamma")}},
        {{"Unknown", "", fs::path(gamma.string() + " (deleted)"), {}}, {"gamma", "Gamma", at("gamma")}},
        // NoDisplay entries own their windows; Hidden ones and links do not.
        {{"Quiet", "", std::nullopt, {}}, {"quiet", "Quiet", at("quiet")}},
        {{"Ghost", "", std::nullopt, {}}, {std::nullopt, "Ghost", ""}},
        {{"Linky", "", std::nullopt, {}}, {std::nullopt, "Linky", ""}},
        // An interpreter several entries start tells no app.
        {{"Python3", "", python, {}}, {std::nullopt, "Python3", python.string()}},
        {{"", "", fs::path("/usr/lib/thing/thing-bin"), {}}, {std::nullopt, "thing-bin", "/usr/lib/thing/thing-bin"}},
        {{"", "solo", std::nullopt, {}}, {std::nullopt, "solo", ""}},
        // An id the window states comes first, as a toolkit writes it; one no entry has (or only a
        // Hidden one) passes to the other rules.
        {{"Shared", "shared", gamma, {"quiet"}}, {"quiet", "Quiet", at("quiet")}},
        {{"Other", "", std::nullopt, {"/usr/share/applications/gamma.desktop"}}, {"gamma", "Gamma", at("gamma")}},
        {{"Other", "", std::nullopt, {"Org.Example.Beta"}}, {"org.example.Beta", "Beta", at("org.example.Beta")}},
        {{"Shared", "", std::nullopt, {"ghost", "not-installed", "linky"}}, {"alpha", "Alpha", at("alpha")}},
        // Entries sharing a program: the one like the class, else the one passing no argument,
        // else the one shown.
        {{"Unknown", "unknown", editor, {}}, {"editor", "Editor", at("editor")}},
        {{"Unknown", "notes", notes, {}}, {"org.example.Notes", "Notes", at("org.example.Notes")}},
        {{"Unknown", "unknown", notes, {}}, {"org.example.NotesLauncher", "Notes Launcher", at("org.example.NotesLauncher")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(identity.identify(c.owner), c.expected)
            << c.owner.wmClass << " / " << c.owner.wmInstance << " / " << c.owner.executable.value_or("").string();
    }
}

TEST(AppIdentityTest, TheStartupIdNamesItsAppInTheLaunchersForm) {
    const struct {
        const char* startupID;
        std::optional<std::string> app;
    } cases[] = {
        {"gnome-shell/firefox-esr.desktop/2345-0-laptop_TIME9012", "firefox-esr.desktop"},
        {"xfce4-panel/mousepad/12-3-laptop_TIME4", "mousepad"},
        {"_TIME123456", std::nullopt},
        {"laptop+1234-5-678_TIME9", std::nullopt},
        {"launcher//1-2-host_TIME3", std::nullopt},
        {"launcher/app", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppIdentity::startupApplication(c.startupID), c.app) << c.startupID;
    }
}

// The applications folder scripts/test.sh fills from the packages' own .deb files.
#ifndef OSTREL_DEBIAN_ENTRIES
#error "OSTREL_DEBIAN_ENTRIES must name the folder of the fetched Debian desktop entries"
#endif

TEST(AppIdentityDebianTest, RealEntriesOfAppsThatShareAProgramOrStateTheirId) {
    const fs::path folder = OSTREL_DEBIAN_ENTRIES;
    if (!fs::exists(folder / "org.xfce.mousepad.desktop")) {
        GTEST_SKIP() << "no Debian desktop entries in " << folder
                     << ": scripts/test.sh fetches them (scripts/fetch-desktop-entries.sh) before running the tests";
    }
    // The programs the entries start, found through PATH as on a desktop; Firefox's Exec is an
    // absolute path that is not installed here, so its windows are known by their class alone.
    const test::TempDir dir;
    fs::create_directories(dir / "bin");
    for (const char* name : {"mousepad", "xfce4-terminal", "gnome-calculator", "libreoffice"}) {
        const std::string path = dir.write(std::string("bin/") + name, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
    }
    const auto bin = [&](const char* name) { return std::optional<fs::path>(dir / "bin" / name); };
    const std::optional<fs::path> soffice = fs::path("/usr/lib/libreoffice/program/soffice.bin");

    const auto entries = std::make_shared<const DesktopEntries>(DesktopEntries::scan({folder}, "C"));
    const std::string path = (dir / "bin").string();
    const AppIdentity identity(entries, [path](const std::string& name) -> std::optional<std::string> {
        return name == "PATH" ? std::optional<std::string>(path) : std::nullopt;
    });

    struct Case {
        WindowOwner owner; // class, instance, executable, stated ids
        const char* expected;
    };
    const std::vector<Case> cases = {
        // Mousepad's settings entry starts the same program.
        {{"Mousepad", "mousepad", bin("mousepad"), {"org.xfce.mousepad"}}, "org.xfce.mousepad"},
        {{"Mousepad", "mousepad", bin("mousepad"), {}}, "org.xfce.mousepad"},
        {{"Mousepad", "mousepad", bin("mousepad"), {"org.xfce.mousepad-settings"}}, "org.xfce.mousepad-settings"},
        {{"Mousepad", "mousepad", bin("mousepad"), {"org.example.NotInstalled"}}, "org.xfce.mousepad"},
        // So does the terminal's.
        {{"Xfce4-terminal", "xfce4-terminal", bin("xfce4-terminal"), {}}, "xfce4-terminal"},
        {{"Unnamed", "unnamed", bin("xfce4-terminal"), {}}, "xfce4-terminal"},
        // GTK states the calculator's id; its class is the program's name.
        {{"Gnome-calculator", "gnome-calculator", bin("gnome-calculator"), {"org.gnome.Calculator"}},
         "org.gnome.Calculator"},
        {{"Gnome-calculator", "gnome-calculator", bin("gnome-calculator"), {}}, "org.gnome.Calculator"},
        // One office program behind many entries: each window's class names its part.
        {{"libreoffice-writer", "libreoffice", soffice, {}}, "libreoffice-writer"},
        {{"libreoffice-calc", "libreoffice", soffice, {}}, "libreoffice-calc"},
        {{"libreoffice-impress", "libreoffice", soffice, {}}, "libreoffice-impress"},
        {{"libreoffice-startcenter", "libreoffice", soffice, {}}, "libreoffice-startcenter"},
        {{"Soffice", "soffice", bin("libreoffice"), {}}, "libreoffice-startcenter"},
        // Firefox, by its class or by the startup id a launcher gave it.
        {{"firefox-esr", "Navigator", fs::path("/usr/lib/firefox-esr/firefox-esr"), {}}, "firefox-esr"},
        {{"Unknown", "unknown", std::nullopt,
          {*AppIdentity::startupApplication("gnome-shell/firefox-esr.desktop/2345-0-laptop_TIME9012")}},
         "firefox-esr"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(entries->find(c.expected), nullptr) << c.expected << " is not among the fetched entries";
        EXPECT_EQ(identity.identify(c.owner).id, std::optional<std::string>(c.expected))
            << c.owner.wmClass << " / " << c.owner.wmInstance << " / " << c.owner.executable.value_or("").string()
            << " / " << (c.owner.statedIDs.empty() ? "" : c.owner.statedIDs.front());
    }
}

// The office suite's one process, window by window as it shows them: its splash names nothing
// even where its class would name the start centre, and the first document window's part is the
// process's app whatever part opens after it.
TEST(AppIdentityDebianTest, AnOfficeProcessIsThePartItsFirstDocumentWindowNames) {
    const fs::path folder = OSTREL_DEBIAN_ENTRIES;
    if (!fs::exists(folder / "libreoffice-writer.desktop")) {
        GTEST_SKIP() << "no Debian desktop entries in " << folder
                     << ": scripts/test.sh fetches them (scripts/fetch-desktop-entries.sh) before running the tests";
    }
    const test::TempDir dir;
    fs::create_directories(dir / "bin");
    const std::string launcher = dir.write("bin/libreoffice", "#!/bin/sh\n");
    ::chmod(launcher.c_str(), 0755);
    const auto entries = std::make_shared<const DesktopEntries>(DesktopEntries::scan({folder}, "C"));
    const std::string path = (dir / "bin").string();
    const AppIdentity identity(entries, [path](const std::string& name) -> std::optional<std::string> {
        return name == "PATH" ? std::optional<std::string>(path) : std::nullopt;
    });
    // soffice.bin is the process behind every window; the launcher script is what a window of a
    // process started by hand may read as its executable.
    const fs::path soffice = "/usr/lib/libreoffice/program/soffice.bin";
    struct Shown {
        const char* wmClass;
        const char* instance;
        bool splash;
        fs::path exe;
    };
    const Shown splash{"Soffice", "soffice", true, soffice};
    const Shown splashByLauncher{"Soffice", "soffice", true, launcher};
    const Shown writer{"libreoffice-writer", "libreoffice", false, soffice};
    const Shown calc{"libreoffice-calc", "libreoffice", false, soffice};
    const Shown impress{"libreoffice-impress", "libreoffice", false, soffice};
    const Shown startCenter{"libreoffice-startcenter", "libreoffice", false, soffice};
    struct Case {
        std::vector<Shown> windows;
        std::optional<std::string> app; // nothing: no app yet
        const char* name;
    };
    const std::vector<Case> cases = {
        {{splash}, std::nullopt, ""},
        {{splash, writer}, "libreoffice-writer", "LibreOffice Writer"},
        {{splash, calc}, "libreoffice-calc", "LibreOffice Calc"},
        {{splash, impress, writer, calc}, "libreoffice-impress", "LibreOffice Impress"},
        {{splashByLauncher, writer}, "libreoffice-writer", "LibreOffice Writer"},
        {{splash, startCenter, writer}, "libreoffice-startcenter", "LibreOffice Start Center"},
    };
    // Alone, the splash under the launcher names the start centre: only its being a splash keeps it out.
    ASSERT_EQ(identity.identify({"Soffice", "soffice", launcher, {}}).id, std::optional<std::string>("libreoffice-startcenter"));
    for (const Case& c : cases) {
        ProcessIdentity process;
        std::string shown;
        for (const Shown& window : c.windows) {
            const IdentifiedApp named = identity.identify({window.wmClass, window.instance, window.exe, {}});
            process.add(named, ProcessIdentity::roleOf(named, window.splash));
            shown += std::string(window.wmClass) + (window.splash ? " (splash) " : " ");
        }
        if (!c.app) {
            EXPECT_EQ(process.app(), std::nullopt) << shown;
            continue;
        }
        ASSERT_TRUE(process.app()) << shown;
        EXPECT_EQ(process.app()->id, c.app) << shown;
        EXPECT_EQ(process.app()->name, c.name) << shown;
        EXPECT_EQ(process.app()->path, (folder / (*c.app + ".desktop")).string()) << shown;
        EXPECT_TRUE(process.decided()) << shown;
    }
}

} // namespace
} // namespace ostrel
