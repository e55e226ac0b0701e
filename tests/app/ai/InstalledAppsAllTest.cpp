// The installed-app list over temporary applications folders: which entries are apps, which folder
// wins, the name in the user's language, the order, and where the folders are.

#include "app/ai/InstalledApps.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using InstalledApps::App;

// Creates the parent folders first, so a case can write into a folder that does not exist yet,
// such as the nested "games" folder; binary mode writes the text without newline translation.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every key line ends in a newline, so text passed as `more` must end in one too; it is appended
// after the Name line, inside the same group.
std::string desktopEntry(const std::string& name, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + more;
}

// Each case gets its own temporary folder, so no entry left from an earlier case can change a
// later result. The locale is de_DE on purpose: even then, a file whose only name is Name[de] is
// not listed, so a plain Name is required. The listed app's id is the file name without
// ".desktop".
TEST(InstalledAppsAll, OnlyShownApplicationsWithANameAreApps) {
    const struct {
        const char* why;
        std::string text;
        bool listed;
    } cases[] = {
        {"an application", desktopEntry("Editor"), true},
        {"NoDisplay=false", desktopEntry("Editor", "NoDisplay=false\n"), true},
        {"a link", "[Desktop Entry]\nType=Link\nName=Editor\n", false},
        {"a directory", "[Desktop Entry]\nType=Directory\nName=Editor\n", false},
        {"no type", "[Desktop Entry]\nName=Editor\n", false},
        {"type in lower case", "[Desktop Entry]\nType=application\nName=Editor\n", false},
        {"hidden", desktopEntry("Editor", "Hidden=true\n"), false},
        {"not displayed", desktopEntry("Editor", "NoDisplay=true\n"), false},
        {"no name", "[Desktop Entry]\nType=Application\n", false},
        {"an empty name", desktopEntry(""), false},
        {"only a translated name", "[Desktop Entry]\nType=Application\nName[de]=Editor\n", false},
        {"malformed", desktopEntry("Editor", "not a key\n"), false},
    };
    for (const auto& one : cases) {
        test::TempDir dir;
        writeFile(dir / "applications/editor.desktop", one.text);
        const auto apps = InstalledApps::all({dir / "applications"}, "de_DE");
        const std::vector<App> expected = one.listed ? std::vector<App>{{"Editor", "editor"}} : std::vector<App>{};
        EXPECT_EQ(apps, expected) << one.why;
    }
}

// The user folder is passed first and decides for each id it holds. Its Notes entry replaces the
// system one's name ("My Notes"), and its Hidden and NoDisplay entries take Chat and Mail out of
// the list although the system copies are plain apps. The entry in the "games" subfolder gets the
// id "games-chess". The result is sorted by name, so "Chess" comes before "My Notes".
TEST(InstalledAppsAll, AnEarlierFolderDecidesForAnIdEvenWhenItHidesIt) {
    test::TempDir dir;
    const fs::path user = dir / "home/applications";
    const fs::path system = dir / "usr/applications";
    writeFile(user / "org.example.Notes.desktop", desktopEntry("My Notes"));
    writeFile(user / "org.example.Chat.desktop", desktopEntry("Chat", "Hidden=true\n"));
    writeFile(user / "org.example.Mail.desktop", desktopEntry("Mail", "NoDisplay=true\n"));
    writeFile(system / "org.example.Notes.desktop", desktopEntry("Notes"));
    writeFile(system / "org.example.Chat.desktop", desktopEntry("Chat"));
    writeFile(system / "org.example.Mail.desktop", desktopEntry("Mail"));
    writeFile(system / "games/chess.desktop", desktopEntry("Chess"));

    const auto apps = InstalledApps::all({user, system}, "en_US");

    EXPECT_EQ(apps, (std::vector<App>{{"Chess", "games-chess"}, {"My Notes", "org.example.Notes"}}));
}

// The index is built over the same folders and locale as the direct scan, and both must give the
// same list. The only user entry hides Chat; once it is removed, the system Chat must appear.
TEST(InstalledAppsAll, ReadFromTheIndexAsFromTheFoldersAndFollowIt) {
    test::TempDir dir;
    const fs::path user = dir / "home/applications";
    const fs::path system = dir / "usr/applications";
    writeFile(user / "org.example.Chat.desktop", desktopEntry("Chat", "Hidden=true\n"));
    writeFile(system / "org.example.Chat.desktop", desktopEntry("Chat"));
    writeFile(system / "calc.desktop", desktopEntry("Calculator", "Name[de]=Rechner\n"));
    const DesktopAppIndex index({user, system}, "de_DE", std::chrono::milliseconds(10));

    EXPECT_EQ(InstalledApps::all(index), (std::vector<App>{{"Rechner", "calc"}}));
    EXPECT_EQ(InstalledApps::all(index), InstalledApps::all({user, system}, "de_DE"));

    fs::remove(user / "org.example.Chat.desktop");
    // The test does not expect the index to see the removal at once, so it polls until the list
    // grows from one app to two.
    EXPECT_TRUE(test::waitUntil([&] { return InstalledApps::all(index).size() == 2; }));
    EXPECT_EQ(InstalledApps::all(index), (std::vector<App>{{"Chat", "org.example.Chat"}, {"Rechner", "calc"}}));
}

// de_DE finds Name[de] through its language alone, fr_FR finds its exact key, and fr_CA has
// neither a Name[fr_CA] nor a Name[fr], so it falls back to plain Name, as en_US does.
TEST(InstalledAppsAll, NamesAreInTheLocaleGiven) {
    test::TempDir dir;
    writeFile(dir / "a/calc.desktop",
              desktopEntry("Calculator", "Name[de]=Rechner\nName[fr_FR]=Calculatrice\n"));
    const struct {
        const char* locale;
        const char* name;
    } cases[] = {{"de_DE", "Rechner"}, {"fr_FR", "Calculatrice"}, {"fr_CA", "Calculator"}, {"en_US", "Calculator"}};
    for (const auto& one : cases) {
        EXPECT_EQ(InstalledApps::all({dir / "a"}, one.locale), (std::vector<App>{{one.name, "calc"}})) << one.locale;
    }
}

// Order by code points puts upper case before lower case and accented capitals after both: "Apple"
// (A) < "Café" (C) < "Twin" (T) < "Zoo" (Z) < "apple" (a) < "zebra" (z) < "Éclair" (É, U+00C9).
// The two spellings of Café compare equal, so they keep scan order, a6 then b2; by raw code points
// "Cafe" plus a combining mark would sort before the precomposed form.
TEST(InstalledAppsAll, SortsByCodePointsAndKeepsScanOrderForEqualNames) {
    test::TempDir dir;
    // Files sort by id within a folder, so the scan order is the ids' order, folder by folder.
    writeFile(dir / "one/a1.desktop", desktopEntry("zebra"));
    writeFile(dir / "one/a2.desktop", desktopEntry("Zoo"));
    writeFile(dir / "one/a3.desktop", desktopEntry("apple"));
    writeFile(dir / "one/a4.desktop", desktopEntry("Twin"));
    writeFile(dir / "one/a5.desktop", desktopEntry("Éclair"));
    writeFile(dir / "one/a6.desktop", desktopEntry("Caf\xC3\xA9")); // precomposed é
    writeFile(dir / "two/b1.desktop", desktopEntry("Twin"));
    writeFile(dir / "two/b2.desktop", desktopEntry("Cafe\xCC\x81")); // e + combining acute: the same text
    writeFile(dir / "two/b3.desktop", desktopEntry("Apple"));
    // Written last, but b0 is scanned before b1 because files are taken in id order within a
    // folder, so the three Twins come out as a4, b0, b1.
    writeFile(dir / "two/b0.desktop", desktopEntry("Twin"));

    const auto apps = InstalledApps::all({dir / "one", dir / "two"}, "en_US");

    const std::vector<std::string> ids = {"b3", "a6", "b2", "a4", "b0", "b1", "a2", "a3", "a1", "a5"};
    ASSERT_EQ(apps.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(apps[i].bundleID, ids[i]) << i << ": " << apps[i].name;
    }
}

// A missing folder, a regular file and an empty path each give nothing; the call returns an empty
// list instead of failing.
TEST(InstalledAppsAll, NeverFailsOnFoldersThatAreNotThere) {
    test::TempDir dir;
    const std::string file = dir.write("file", "x");
    EXPECT_TRUE(InstalledApps::all({dir / "missing", file, ""}, "en_US").empty());
}

// The data home comes first, then each data folder, each with "applications" added. Empty
// variables count as unset. Trailing slashes are dropped. A relative data home falls back to
// HOME's default, while relative data folders are skipped without falling back to the default
// ones. A folder met again, even spelled with a trailing slash, is kept only where it first
// appears.
TEST(InstalledAppsFolders, FollowTheDataHomeThenTheDataFolders) {
    const struct {
        const char* why;
        std::map<std::string, std::string> environment;
        std::vector<std::string> folders;
    } cases[] = {
        {"defaults",
         {{"HOME", "/h"}},
         {"/h/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
        {"empty variables are unset",
         {{"HOME", "/h"}, {"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", ""}},
         {"/h/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
        {"both set",
         {{"HOME", "/h"}, {"XDG_DATA_HOME", "/data"}, {"XDG_DATA_DIRS", "/opt/share:/srv/share/"}},
         {"/data/applications", "/opt/share/applications", "/srv/share/applications"}},
        {"relative paths are ignored",
         {{"HOME", "/h"}, {"XDG_DATA_HOME", "data"}, {"XDG_DATA_DIRS", "share:/opt/share::./x"}},
         {"/h/.local/share/applications", "/opt/share/applications"}},
        {"only relative data folders leave the data home",
         {{"HOME", "/h"}, {"XDG_DATA_DIRS", "share"}},
         {"/h/.local/share/applications"}},
        {"a folder named twice is searched once",
         {{"HOME", "/h"}, {"XDG_DATA_DIRS", "/usr/share:/h/.local/share:/usr/share/"}},
         {"/h/.local/share/applications", "/usr/share/applications"}},
    };
    for (const auto& one : cases) {
        // Lookups read only this case's map: a name missing from it is unset (nullopt), while an
        // empty string is a variable that is set but empty, which the second case relies on.
        const auto environment = [&](const std::string& name) -> std::optional<std::string> {
            const auto found = one.environment.find(name);
            return found == one.environment.end() ? std::nullopt : std::optional(found->second);
        };
        // Comparing as strings checks the exact spelling of each folder, including that trailing
        // slashes are gone.
        std::vector<std::string> folders;
        for (const fs::path& folder : InstalledApps::folders(environment)) {
            folders.push_back(folder.string());
        }
        EXPECT_EQ(folders, one.folders) << one.why;
    }
}

} // namespace
} // namespace ostrel
