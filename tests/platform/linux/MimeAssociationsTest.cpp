// The app a type or scheme opens with: the desktop's own list first, defaults before added
// associations before what entries declare, removals, apps that are not installed, parent types
// and a file's type told by its content.

#include "platform/linux/xdg/MimeAssociations.hpp"
#include "support/LogCapture.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/TempDir.hpp"

#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string mimeEntry(const std::string& name, const std::string& types, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=x\nMimeType=" + types + "\n" + more;
}

TEST(MimeAssociationsTest, ChoosesByTheAssociationRules) {
    const test::TempDir dir;
    for (const char* folder : {"config", "etc", "home", "share/applications", "sys/applications"}) {
        fs::create_directories(dir / folder);
    }
    dir.write("sys/applications/browser-a.desktop", mimeEntry("Browser A", "x-scheme-handler/https;text/html;"));
    dir.write("sys/applications/browser-b.desktop", mimeEntry("Browser B", "x-scheme-handler/https;"));
    dir.write("sys/applications/editor.desktop", mimeEntry("Editor", "text/plain;"));
    dir.write("sys/applications/viewer.desktop", mimeEntry("Viewer", "application/pdf;"));
    dir.write("sys/applications/ghost.desktop", mimeEntry("Ghost", "application/pdf;", "Hidden=true\n"));
    dir.write("sys/applications/mail.desktop", mimeEntry("Mail", ""));
    dir.write("share/applications/ghost.desktop", mimeEntry("Ghost", "", "Hidden=true\n"));

    // The desktop's own list comes before the shared one; an app that is not installed is passed over.
    dir.write("config/gnome-mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=missing.desktop;browser-b.desktop;\n");
    dir.write("config/mimeapps.list", "[Default Applications]\nX-Scheme-Handler/HTTPS=browser-a.desktop\n");
    dir.write("etc/mimeapps.list", "[Added Associations]\nx-scheme-handler/mailto=ghost.desktop;mail.desktop;\n"
                                   "[Removed Associations]\napplication/pdf=viewer.desktop;\n");
    // A removal in an earlier folder outweighs an addition in a later one.
    dir.write("sys/applications/mimeapps.list", "[Added Associations]\napplication/pdf=viewer.desktop;\n");

    const std::map<std::string, std::string> variables = {
        {"HOME", (dir / "home").string()},
        {"XDG_CONFIG_HOME", (dir / "config").string()},
        {"XDG_CONFIG_DIRS", (dir / "etc").string()},
        {"XDG_CURRENT_DESKTOP", "Ostrel:GNOME"},
    };
    const AppInfo::Environment environment = [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const DesktopAppIndex index({dir / "share/applications", dir / "sys/applications"}, "C");
    const MimeAssociations associations(index, environment);

    const std::string page = dir.write("page", "<!DOCTYPE html>\n<html><body>hi</body></html>\n");
    const std::string notes = dir.write("notes.txt", "plain words\n");
    const std::optional<AssociatedApp> none;
    const AssociatedApp browserA{"browser-a", "Browser A"};
    const AssociatedApp browserB{"browser-b", "Browser B"};
    const AssociatedApp editor{"editor", "Editor"};

    EXPECT_EQ(associations.forScheme("HTTPS"), browserB);
    EXPECT_EQ(associations.forScheme("mailto"), (AssociatedApp{"mail", "Mail"}));
    EXPECT_EQ(associations.forScheme("ftp"), none);
    EXPECT_EQ(associations.forType("application/pdf"), none);
    EXPECT_EQ(associations.forType("text/html"), browserA);
    EXPECT_EQ(associations.forType("text/x-csrc"), editor); // by its parent, text/plain
    EXPECT_EQ(associations.forFile(notes), editor);
    EXPECT_EQ(associations.forFile(page), browserA); // no extension: told by content
    EXPECT_EQ(associations.forFile(dir / "missing.txt"), none);

    const auto files = associations.listFiles();
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(files[0], dir / "config/ostrel-mimeapps.list");
    EXPECT_EQ(files[1], dir / "config/gnome-mimeapps.list");
    EXPECT_EQ(files[2], dir / "config/mimeapps.list");
    EXPECT_EQ(files.back(), dir / "sys/applications/mimeapps.list");
}

// What an app says of itself: its entry's types and their aliases, then the parents of the file's
// type generation by generation; never the lists' associations, nor the byte stream every file is.
TEST(MimeAssociationsTest, HowNearAnAppsEntryComesToAFilesType) {
    const test::TempDir dir;
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "apps");
    dir.write("apps/editor.desktop", mimeEntry("Editor", "text/plain;"));
    dir.write("apps/coder.desktop", mimeEntry("Coder", "text/x-c;")); // an alias of text/x-csrc
    dir.write("apps/writer.desktop", mimeEntry("Writer", "application/vnd.oasis.opendocument.text-flat-xml;text/plain;"));
    dir.write("apps/viewer.desktop", mimeEntry("Viewer", "application/pdf;"));
    dir.write("apps/hex.desktop", mimeEntry("Hex", "application/octet-stream;"));
    dir.write("apps/gone.desktop", mimeEntry("Gone", "text/plain;", "Hidden=true\n"));
    dir.write("config/mimeapps.list", "[Added Associations]\ntext/plain=viewer.desktop;\n");
    const std::map<std::string, std::string> variables = {{"HOME", dir.path().string()},
                                                          {"XDG_CONFIG_HOME", (dir / "config").string()}};
    const AppInfo::Environment environment = [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const DesktopAppIndex index({dir / "apps"}, "C");
    const MimeAssociations associations(index, environment);
    const std::string notes = dir.write("notes.txt", "plain words\n");
    const std::string source = dir.write("main.c", "int main(void) { return 0; }\n");
    const std::string essay = dir.write("essay.fodt", "<?xml version=\"1.0\"?>\n<office:document/>\n");
    const std::string blob = dir.write("blob.bin", std::string("\x01\x02\x00\xff\xfe binary", 12));

    struct Case {
        std::string app;
        std::string file;
        std::optional<int> distance;
    };
    const Case cases[] = {
        {"editor", notes, 0},
        {"editor", source, 1},  // text/x-csrc is a kind of text/plain
        {"coder", source, 0},   // by an alias of the type
        {"writer", essay, 0},
        {"editor", essay, 2},   // flat ODF is XML, which is text
        {"viewer", notes, std::nullopt}, // an association in a list is not what the app says of itself
        {"hex", blob, std::nullopt},
        {"hex", notes, std::nullopt},
        {"gone", notes, std::nullopt},
        {"missing", notes, std::nullopt},
        {"editor", (dir / "missing.txt").string(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(associations.typeDistance(c.app, c.file), c.distance) << c.app << " " << c.file;
    }
}

// A list that would hold or flood a reader adds nothing, at once, and is logged; a line too long to
// keep loses only itself.
TEST(MimeAssociationsTest, AListThatIsNoSmallFileIsPassedOverAndALongLineLosesOnlyItself) {
    const struct {
        const char* name;
        std::function<void(const fs::path& list)> make;
        AssociatedApp browser; // the app for https
        const char* log;       // what the log says
    } cases[] = {
        {"a pipe with no writer", [](const fs::path& list) { test::makePipe(list); }, {"browser-b", "Browser B"},
         "Skipped the unreadable association list <private>: not a regular file"},
        {"a link to /dev/zero", [](const fs::path& list) { test::makeLink(list, "/dev/zero"); }, {"browser-b", "Browser B"},
         "Skipped the unreadable association list <private>: not a regular file"},
        {"a hundred megabytes in one line",
         [](const fs::path& list) {
             test::writeWithLongLine(list, "[Default Applications]\ntext/plain=", 100'000'000,
                                     "\nx-scheme-handler/https=browser-a.desktop\n");
         },
         {"browser-a", "Browser A"}, "Skipped 1 lines longer than 1048576 bytes in <private>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScratchDesktop desktop;
        const fs::path applications = desktop.systemData() / "applications";
        fs::create_directories(applications);
        std::ofstream(applications / "browser-a.desktop") << mimeEntry("Browser A", "x-scheme-handler/https;");
        std::ofstream(applications / "browser-b.desktop") << mimeEntry("Browser B", "x-scheme-handler/https;");
        std::ofstream(desktop.systemConfig() / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=browser-b.desktop\n";
        c.make(desktop.config() / "mimeapps.list");
        const DesktopAppIndex index({desktop.data() / "applications", applications}, "C");
        const MimeAssociations associations(index, desktop.environment());
        const test::LogCapture log;

        EXPECT_EQ(associations.forScheme("https"), c.browser);

        std::vector<std::string> messages;
        for (const LogEntry& entry : log.entries()) {
            messages.push_back(entry.message);
        }
        EXPECT_EQ(messages, std::vector<std::string>{c.log});
    }
}

} // namespace
} // namespace ostrel
