// The desktop-entry index: what a file says once its escapes, comments and translations are read,
// which files count and under which id, and that no file or folder can make the scan fail or hang.

#include "platform/linux/xdg/DesktopEntries.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders, then writes the text in binary mode so that CRLF endings and
// stray bytes reach the file exactly as given. The file's mode is left as created.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Builds a minimal main group. `more` is appended raw after the Name line, so a caller must end it
// with its own newline.
std::string entryText(const std::string& name, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + more;
}

// Keeps the order that entries() yields. The scan tests compare the result with lists in id order
// ("editor", "kde4-kate", "zeta"), so they depend on that order.
std::vector<std::string> idsOf(const DesktopEntries& index) {
    std::vector<std::string> ids;
    for (const DesktopEntry& entry : index.entries()) {
        ids.push_back(entry.id);
    }
    return ids;
}

TEST(DesktopEntriesParse, ValuesLoseTheirEscapesAndSurroundingBlanks) {
    const struct {
        const char* written;
        const char* read;
    } cases[] = {
        {R"(Name=A\sB)", "A B"},
        {R"(Name=line\nbreak)", "line\nbreak"},
        {R"(Name=tab\there)", "tab\there"},
        {R"(Name=cr\rhere)", "cr\rhere"},
        {R"(Name=back\\slash)", "back\\slash"},
        {R"(Name=\\s is not a space)", "\\s is not a space"},
        {R"(Name=\sleading)", " leading"},
        {"Name =  spaced out \t", "spaced out"},
        {R"(Name=unknown \x stays)", "unknown \\x stays"},
        {R"(Name=ends in \)", "ends in \\"},
        {"Name=a=b", "a=b"},
        {"Name=", ""},
    };
    // The group header is prepended to every row so that only one line varies. ASSERT_TRUE ends
    // the whole test at the first row that yields no entry, before the entry is dereferenced.
    for (const auto& one : cases) {
        const auto entry = DesktopEntries::parse(std::string("[Desktop Entry]\n") + one.written + "\n", "C");
        ASSERT_TRUE(entry) << one.written;
        EXPECT_EQ(entry->name, one.read) << one.written;
    }
}

// Comments, blank and indented lines before the group and CRLF endings are all accepted. Exec's \s
// decodes to a space, while list values keep their escaped "\;" as written. Neither the X- key nor
// the action group reaches the entry: the action's NoDisplay=true leaves noDisplay unset.
TEST(DesktopEntriesParse, KeepsTheKeysAWindowBackEndNeeds) {
    const auto entry = DesktopEntries::parse("# written by hand\n"
                                             "\n"
                                             "   # an indented comment\n"
                                             "[Desktop Entry]\r\n"
                                             "Type=Application\r\n"
                                             "Name=Text Editor\n"
                                             "Exec=gedit\\s--new-window %U\n"
                                             "TryExec=/usr/bin/gedit\n"
                                             "Icon=org.gnome.gedit\n"
                                             "StartupWMClass=Gedit\n"
                                             "OnlyShowIn=GNOME;Uni\\;ty;\n"
                                             "NotShowIn=KDE;\n"
                                             "MimeType=text/plain;text/x-c\\;;\n"
                                             "X-Vendor_Key.v2=kept out\n"
                                             "\n"
                                             "[Desktop Action new-window]\n"
                                             "Name=New Window\n"
                                             "Exec=gedit --new-window\n"
                                             "NoDisplay=true\n",
                                             "C");
    ASSERT_TRUE(entry);
    // Starts from a default entry, so comparing whole entries also checks that every field not set
    // here (hidden, noDisplay, and the path and id that text alone cannot give) stays at its
    // default.
    DesktopEntry expected;
    expected.type = "Application";
    expected.name = "Text Editor";
    expected.exec = "gedit --new-window %U";
    expected.tryExec = "/usr/bin/gedit";
    expected.mimeType = "text/plain;text/x-c\\;;";
    expected.icon = "org.gnome.gedit";
    expected.startupWMClass = "Gedit";
    expected.onlyShowIn = "GNOME;Uni\\;ty;";
    expected.notShowIn = "KDE;";
    EXPECT_EQ(*entry, expected);
}

// "True" and "yes" read as false rather than making the file malformed, since ASSERT_TRUE holds on
// every row. Both keys get the same value, so one table checks both.
TEST(DesktopEntriesParse, BooleansAreTrueOnlyWhenSaidSo) {
    const struct {
        const char* value;
        bool set;
    } cases[] = {{"true", true}, {"1", true}, {"false", false}, {"0", false}, {"True", false}, {"yes", false}};
    for (const auto& one : cases) {
        const auto entry = DesktopEntries::parse(std::string("[Desktop Entry]\nHidden=") + one.value +
                                                 "\nNoDisplay=" + one.value + "\n", "C");
        ASSERT_TRUE(entry) << one.value;
        EXPECT_EQ(entry->hidden, one.set) << one.value;
        EXPECT_EQ(entry->noDisplay, one.set) << one.value;
    }
}

// Each row must yield no entry at all. A bad line in a later group fails the whole file, not just
// that group.
TEST(DesktopEntriesParse, MalformedTextIsNoEntry) {
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"only comments", "# nothing\n\n"},
        {"a key before any group", "Name=Early\n[Desktop Entry]\nName=Late\n"},
        {"another group first", "[Desktop Action x]\nName=X\n[Desktop Entry]\nName=Y\n"},
        {"the main group twice", "[Desktop Entry]\nName=A\n[Other]\n[Desktop Entry]\nName=B\n"},
        {"a line without =", "[Desktop Entry]\nName=A\njust words\n"},
        {"an unclosed group", "[Desktop Entry\nName=A\n"},
        {"an empty group name", "[Desktop Entry]\n[]\n"},
        {"an unclosed locale", "[Desktop Entry]\nName[de=A\n"},
        {"an empty key", "[Desktop Entry]\n=A\n"},
        {"a name not in UTF-8", "[Desktop Entry]\nName=Caf\xE9\n"},
        {"a command not in UTF-8", "[Desktop Entry]\nName=Caf\xC3\xA9\nExec=caf\xE9\n"},
        {"a bad line in a later group", "[Desktop Entry]\nName=A\n[Desktop Action x]\noops\n"},
    };
    for (const auto& one : cases) {
        EXPECT_FALSE(DesktopEntries::parse(one.text, "C")) << one.why;
    }
    // A leading byte-order mark is skipped. A byte that is not UTF-8 fails the file only in a key
    // that is kept (Name and Exec above), not in an ignored one such as Comment[fr].
    EXPECT_TRUE(DesktopEntries::parse("\xEF\xBB\xBF[Desktop Entry]\nName=A\n", "C")) << "a byte-order mark";
    EXPECT_TRUE(DesktopEntries::parse("[Desktop Entry]\nName=A\nComment[fr]=caf\xE9\n", "C"))
        << "a stray byte in a key not kept";
}

// Each translation's value equals its own locale key, so shownName() reveals which key won.
TEST(DesktopEntriesParse, TheNameFollowsTheLocaleFromMostToLeastSpecific) {
    const std::vector<std::pair<std::string, std::string>> all = {
        {"de_DE@euro", "de_DE@euro"}, {"de_DE", "de_DE"}, {"de@euro", "de@euro"}, {"de", "de"}, {"fr", "fr"}};
    // Each row leaves out the translations named in `without`, so the next one in order shows.
    const struct {
        const char* locale;
        std::vector<std::string> without;
        const char* shown;
    } cases[] = {
        {"de_DE@euro", {}, "de_DE@euro"},
        {"de_DE.UTF-8@euro", {}, "de_DE@euro"},
        {"de_DE@euro", {"de_DE@euro"}, "de_DE"},
        {"de_DE@euro", {"de_DE@euro", "de_DE"}, "de@euro"},
        {"de_DE@euro", {"de_DE@euro", "de_DE", "de@euro"}, "de"},
        {"de_DE@euro", {"de_DE@euro", "de_DE", "de@euro", "de"}, "plain"},
        {"de_DE", {}, "de_DE"},
        {"de_DE.UTF-8", {}, "de_DE"},
        {"de-DE", {}, "de_DE"},
        {"de_DE@calendar=gregorian", {}, "de_DE"}, // an ICU keyword is no modifier
        {"de_AT", {}, "de"},
        {"de", {}, "de"},
        {"fr_CA", {}, "fr"},
        {"it_IT", {}, "plain"},
        {"C", {}, "plain"},
        {"", {}, "plain"},
    };
    for (const auto& one : cases) {
        // In the file's order and reversed: the rank decides, not the place in the file.
        for (const bool reversed : {false, true}) {
            // Builds the Name lines, leaving out the row's `without`. For example, de_DE@euro
            // without de_DE@euro and de_DE leaves de@euro, de and fr, and de@euro is shown because
            // lang@modifier ranks above lang. Other rows show that the encoding part is dropped
            // (de_DE.UTF-8 gives de_DE), that "de-DE" reads as de_DE, and that de_AT falls back to
            // de.
            std::vector<std::string> lines;
            for (const auto& [locale, value] : all) {
                if (std::find(one.without.begin(), one.without.end(), locale) == one.without.end()) {
                    lines.push_back("Name[" + locale + "]=" + value + "\n");
                }
            }
            if (reversed) {
                std::reverse(lines.begin(), lines.end());
            }
            // The untranslated Name comes first, so when no translation matches (it_IT, C or an
            // empty locale), "plain" is what shows.
            std::string text = "[Desktop Entry]\nName=plain\n";
            for (const std::string& line : lines) {
                text += line;
            }
            const auto entry = DesktopEntries::parse(text, one.locale);
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->shownName(), one.shown)
                << one.locale << " without " << one.without.size() << (reversed ? ", reversed" : "");
        }
    }

    // sr_RS@latin falls back to sr@latin, which matches only once the key's ".UTF-8" is dropped.
    // The empty pt_BR value counts as no translation, so pt wins. name keeps the untranslated
    // value whatever shownName() picks.
    const std::string odd = "[Desktop Entry]\nName=plain\nName[sr.UTF-8@latin]=Latinica\nName[pt_BR]=\n"
                            "Name[pt]=Portugu\xC3\xAAs\n";
    EXPECT_EQ(DesktopEntries::parse(odd, "sr_RS@latin")->shownName(), "Latinica") << "a key's encoding part is dropped";
    EXPECT_EQ(DesktopEntries::parse(odd, "pt_BR")->shownName(), "Portugu\xC3\xAAs") << "an empty translation is none";
    EXPECT_EQ(DesktopEntries::parse(odd, "pt_BR")->name, "plain");
}

// The id is the path below the folder with each / turned into -, minus a lowercase ".desktop" that
// must end the name and follow at least one character. Otherwise there is no id. For example,
// "kde4/kate.desktop" gives "kde4-kate".
TEST(DesktopEntriesFileID, IsThePathBelowTheFolderWithDashes) {
    const struct {
        const char* relative;
        std::optional<std::string> id;
    } cases[] = {
        {"org.gnome.Calculator.desktop", "org.gnome.Calculator"},
        {"kde4/kate.desktop", "kde4-kate"},
        {"a/b/c.desktop", "a-b-c"},
        {"Calc.Desktop", std::nullopt},
        {"calc.DESKTOP", std::nullopt},
        {"calc.desktop~", std::nullopt},
        {".desktop", std::nullopt},
        {"calc", std::nullopt},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(DesktopEntries::fileID(one.relative), one.id) << one.relative;
    }
}

// Folders are read in the order given, and the first file to claim an id keeps it.
TEST(DesktopEntriesScan, TheFirstFolderWinsAnIdAndSubfoldersNameTheirs) {
    test::TempDir dir;
    const fs::path user = dir / "home/applications";
    const fs::path system = dir / "usr/applications";
    writeFile(user / "editor.desktop", entryText("Mine"));
    writeFile(system / "editor.desktop", entryText("Theirs"));
    writeFile(system / "kde4/kate.desktop", entryText("Kate"));
    writeFile(system / "kde4-kate.desktop", entryText("Flat Kate")); // same id; "kde4" sorts first
    writeFile(system / "zeta.desktop", entryText("Zeta"));
    writeFile(system / "Upper.Desktop", entryText("Wrong suffix"));
    writeFile(system / "upper.DESKTOP", entryText("Wrong suffix"));
    writeFile(system / ".desktop", entryText("No name before the suffix"));
    writeFile(system / "notes.txt", entryText("Not an entry"));

    // The missing folder in the middle adds nothing and does not stop the system folder from being
    // read.
    const DesktopEntries index = DesktopEntries::scan({user, dir / "missing/applications", system}, "C");

    // Upper.Desktop, upper.DESKTOP, .desktop and notes.txt all get no id from fileID, so none of
    // them shows.
    EXPECT_EQ(idsOf(index), (std::vector<std::string>{"editor", "kde4-kate", "zeta"}));
    ASSERT_NE(index.find("editor"), nullptr);
    EXPECT_EQ(index.find("editor")->name, "Mine");
    // path records which file won the id, here the user's.
    EXPECT_EQ(index.find("editor")->path, user / "editor.desktop");
    ASSERT_NE(index.find("kde4-kate"), nullptr);
    EXPECT_EQ(index.find("kde4-kate")->name, "Kate");
    EXPECT_EQ(index.find("kde4-kate")->path, system / "kde4/kate.desktop");
    EXPECT_EQ(index.find("Upper"), nullptr);
    EXPECT_EQ(index.find("editor.desktop"), nullptr);
}

// Every file in the first folder fails in its own way. Each must be skipped without failing or
// hanging the scan, so the second folder's file of the same id wins.
TEST(DesktopEntriesScan, AFileThatCannotBeUsedLeavesItsIdToTheNextFolder) {
    test::TempDir dir;
    const fs::path first = dir / "first";
    const fs::path second = dir / "second";
    writeFile(first / "broken.desktop", "[Desktop Entry]\nName=Half\nwritten by a crash");
    // The length is given explicitly because the embedded NULs would otherwise end the string
    // early.
    writeFile(first / "binary.desktop", std::string("\x7F" "ELF\0\0\xFF", 7));
    // A folder whose name looks like an entry's.
    fs::create_directories(first / "folder.desktop");
    fs::create_symlink(dir / "nowhere.desktop", first / "dangling.desktop");
    // A FIFO with no writer: reading it could block, yet it must come back as unreadable.
    ASSERT_EQ(::mkfifo((first / "pipe.desktop").c_str(), 0600), 0);
    writeFile(first / "huge.desktop", entryText(std::string(2 * 1024 * 1024, 'x')));
    // An endless source: the read has to stop by itself.
    test::makeLink(first / "zero.desktop", "/dev/zero");
    // A hundred megabytes in one line: an entry that lost it could have lost the key that matters.
    test::writeWithLongLine(first / "long-line.desktop", "[Desktop Entry]\nType=Application\nName=", 100'000'000,
                            "\nExec=x\n");
    const std::vector<std::string> ids = {"broken", "binary", "folder", "dangling", "pipe", "huge", "zero", "long-line"};
    for (const std::string& id : ids) {
        writeFile(second / (id + ".desktop"), entryText("Good " + id));
    }

    std::vector<std::pair<fs::path, std::string>> skipped;
    const DesktopEntries index =
        DesktopEntries::scan({first, second}, "C", [&](const fs::path& file, std::string_view why) {
            skipped.emplace_back(file, why);
        });

    // There are eight ids. The folder is not reported, so seven skips are expected. Only the three
    // reasons below are checked word for word.
    EXPECT_EQ(skipped.size(), ids.size() - 1) << "the folder is no file to skip";
    for (const char* id : {"zero", "long-line", "pipe"}) {
        const std::pair<fs::path, std::string> unreadable(first / (std::string(id) + ".desktop"), "unreadable");
        EXPECT_NE(std::find(skipped.begin(), skipped.end(), unreadable), skipped.end()) << id;
    }
    for (const std::string& id : ids) {
        ASSERT_NE(index.find(id), nullptr) << id;
        EXPECT_EQ(index.find(id)->name, std::string("Good ") + id) << id;
        EXPECT_EQ(index.find(id)->path, second / (std::string(id) + ".desktop")) << id;
    }
}

TEST(DesktopEntriesScan, FollowsALinkToAFolderOnlyInsideTheFoldersOwnTrees) {
    test::TempDir dir;
    const fs::path user = dir / "user/applications";
    const fs::path system = dir / "system/applications";
    writeFile(user / "mine.desktop", entryText("Mine"));
    writeFile(system / "games/chess.desktop", entryText("Chess"));
    writeFile(dir / "elsewhere/stray.desktop", entryText("Stray"));
    writeFile(dir / "user/beside.desktop", entryText("Beside"));
    test::makeLink(user / "root", "/");
    test::makeLink(user / "out", dir / "elsewhere");
    test::makeLink(user / "up", ".."); // the folder holding the applications folder
    test::makeLink(user / "again", "."); // a loop: the folder itself
    test::makeLink(user / "games", system / "games"); // another applications folder's tree
    test::makeLink(user / "ring-a", user / "ring-b"); // links that lead to each other, and nowhere
    test::makeLink(user / "ring-b", user / "ring-a");
    test::makeLink(user / "linked.desktop", dir / "elsewhere/stray.desktop"); // a file: read wherever it is

    const DesktopEntries index = DesktopEntries::scan({user, system}, "C");

    // chess comes in through the user's games link, and stray is read only through linked.desktop.
    // The links to /, out, up, again and the ring add nothing.
    EXPECT_EQ(idsOf(index), (std::vector<std::string>{"games-chess", "linked", "mine"}));
    // The system folder has the same file, but the user folder comes first, so the id keeps the
    // path through the link.
    EXPECT_EQ(index.find("games-chess")->path, user / "games/chess.desktop");

    EXPECT_TRUE(DesktopEntries::followsLink(user / "games", DesktopEntries::trees({user, system})));
    EXPECT_FALSE(DesktopEntries::followsLink(user / "root", DesktopEntries::trees({user, system})));
    EXPECT_FALSE(DesktopEntries::followsLink(user / "up", DesktopEntries::trees({user, system})));
    // A folder whose name only starts like an applications folder's is outside it.
    fs::create_directories(dir / "system/applications-old");
    test::makeLink(user / "old", dir / "system/applications-old");
    EXPECT_FALSE(DesktopEntries::followsLink(user / "old", DesktopEntries::trees({user, system})));
}

// The Hidden entry has no Type or Name, yet it still parses and keeps "app", so the second
// folder's app never shows.
TEST(DesktopEntriesScan, KeepsHiddenAndOtherTypesSoTheyStillClaimTheirIds) {
    test::TempDir dir;
    writeFile(dir / "a/app.desktop", "[Desktop Entry]\nHidden=true\n");
    writeFile(dir / "a/link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
    writeFile(dir / "b/app.desktop", entryText("Removed by the user"));

    const DesktopEntries index = DesktopEntries::scan({dir / "a", dir / "b"}, "C");

    EXPECT_EQ(idsOf(index), (std::vector<std::string>{"app", "link"}));
    EXPECT_TRUE(index.find("app")->hidden);
    EXPECT_EQ(index.find("link")->type, "Link");
}

TEST(DesktopEntriesScan, FoldersThatCannotBeListedAddNothing) {
    test::TempDir dir;
    writeFile(dir / "good/ok.desktop", entryText("Ok"));
    const std::string file = dir.write("plain-file", "not a folder");
    fs::create_directories(dir / "loop");
    // The loop folder holds a link back to itself. inner is still read once, and the loop neither
    // repeats nor hangs the scan.
    fs::create_symlink(dir / "loop", dir / "loop/again"); // a folder that holds itself
    writeFile(dir / "loop/inner.desktop", entryText("Inner"));
    fs::create_directories(dir / "locked");
    writeFile(dir / "locked/secret.desktop", entryText("Secret"));
    ::chmod((dir / "locked").c_str(), 0);
    const bool lockHolds = ::geteuid() != 0; // root reads a folder whatever its mode

    const DesktopEntries index =
        DesktopEntries::scan({dir / "missing", file, dir / "locked", dir / "loop", "", dir / "good"}, "C");
    ::chmod((dir / "locked").c_str(), 0700);

    // In id order. When running as root, "secret" is listed and sorts first.
    std::vector<std::string> expected = {"inner", "ok"};
    if (!lockHolds) {
        expected.insert(expected.begin(), "secret");
    }
    EXPECT_EQ(idsOf(index), expected);
    // With no folders at all, the scan yields an empty index.
    EXPECT_TRUE(DesktopEntries::scan({}, "C").entries().empty());
}

} // namespace
} // namespace ostrel
