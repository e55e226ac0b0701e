// The document a window shows, from the desktop's recently used files, the window's title and the
// files its process holds open: real files in a scratch desktop, lists written through GLib, and
// this test's own process standing in for the app whose open files settle a choice.

#include "platform/linux/xdg/RecentDocuments.hpp"
#include "platform/linux/WindowDocument.hpp"

#include "core/foundation/Url.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "support/RecentFiles.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::addRecentFile;

// One desktop: installed apps, a home with documents, the recent list, and the documents reader.
struct Scene {
    // Writes the .desktop entries, scans them once, and builds the reader with org.example.Diary
    // excluded. Diary and Journal share the program diary, which the exclusion cases rely on.
    Scene() {
        const fs::path apps = desktop.data() / "applications";
        fs::create_directories(apps);
        fs::create_directories(documents());
        const auto entry = [&](const std::string& id, const std::string& name, const std::string& exec) {
            std::ofstream(apps / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nName=" << name
                                                    << "\nExec=" << exec << "\n";
        };
        entry("org.xfce.mousepad", "Mousepad", "mousepad %U");
        entry("org.gnome.gedit", "Text Editor", "gedit %U");
        entry("org.kde.kate", "Kate", "kate -b %U");
        entry("org.gnome.TextEditor", "Text Editor", "gnome-text-editor %U");
        // One program behind two entries, one of them kept out of sight.
        entry("org.example.Diary", "Diary", "diary %U");
        entry("org.example.Journal", "Journal", "diary --journal %U");
        entries = std::make_shared<const DesktopEntries>(DesktopEntries::scan({apps}, ""));
        // The entries source captures this, so the reader depends on the Scene staying where it
        // is; no test copies or moves it.
        reader = std::make_unique<RecentDocuments>(
            RecentDocuments::Sources{[this] { return entries; }, desktop.environment()},
            ExclusionList{{"org.example.Diary"}});
    }

    fs::path documents() const { return desktop.home() / "Documents"; }
    fs::path list() const { return desktop.data() / "recently-used.xbel"; }

    // Creates missing folders and writes the text, replacing any file already at the path.
    fs::path file(const std::string& relative, const std::string& text = "some notes\n") const {
        const fs::path path = documents() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path;
    }
    // Adds the file to the desktop's shared recent list under that app name and command.
    void usedBy(const fs::path& path, const std::string& app, const std::string& exec) const {
        addRecentFile(list(), path, app, exec);
    }
    // GNOME Text Editor keeps its recent files apart, in a list of the same format written through
    // the same GLib call, naming itself by its application name and program.
    void openedInTextEditor(const fs::path& path) const {
        // The list sits in a folder named after the editor's entry, apart from the desktop's list.
        addRecentFile(desktop.data() / "org.gnome.TextEditor/recently-used.xbel", path, "Text Editor",
                      "gnome-text-editor %u");
    }

    // Passes this test's own pid, so a file held open through Held counts as one the window's app
    // has open.
    std::optional<std::string> document(const WindowOwner& owner, const std::string& title) const {
        return reader->document(owner, static_cast<int>(::getpid()), title);
    }

    test::ScratchDesktop desktop;
    std::shared_ptr<const DesktopEntries> entries;
    std::unique_ptr<RecentDocuments> reader;
};

// Windows as the X11 back end describes their owners.
const WindowOwner mousepad{"Mousepad", "mousepad", std::nullopt, {"org.xfce.mousepad"}};
// The last member of each owner names a desktop entry from the Scene. journal's entry shares its
// program with the excluded diary.
const WindowOwner kate{"kate", "kate", std::nullopt, {"org.kde.kate"}};
const WindowOwner journal{"Journal", "journal", std::nullopt, {"org.example.Journal"}};
const WindowOwner diary{"Diary", "diary", std::nullopt, {"org.example.Diary"}};
const WindowOwner textEditor{"gnome-text-editor", "gnome-text-editor", std::nullopt, {"org.gnome.TextEditor"}};

// A file held open for as long as this lives, as an editor holds the file it shows.
class Held {
public:
    // Read-only and close-on-exec; if the open fails fd_ is −1 and the destructor closes nothing.
    explicit Held(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Held() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Copying is deleted so the descriptor is closed exactly once.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    int fd_;
};

struct Case {
    const char* what;
    // Sets the scene up and gives the window's owner and title, and the file expected (relative to
    // the documents folder), if any.
    std::function<void(Scene&, std::vector<std::unique_ptr<Held>>& held)> setUp;
    WindowOwner owner;
    std::function<std::string(const Scene&)> title;
    std::optional<std::string> expected;
    // Only a case relying on a file being unreadable sets this; such a case is skipped for root.
    bool needsPermissions = false; // a root test process reads every file
};

// Returns the text as is; it only marks a literal as a window title.
std::string titled(const std::string& text) { return text; }

TEST(RecentDocuments, TheWindowsDocumentIsTheAppsRecentFileItsTitleNames) {
    const std::vector<Case> cases{
        {"the file the title names",
         [](Scene& s, auto&) { s.usedBy(s.file("notes.txt"), "Mousepad", "mousepad %u"); },
         mousepad, [](const Scene&) { return titled("notes.txt - Mousepad"); }, "notes.txt"},
        {"modified, with a mark before the name",
         [](Scene& s, auto&) { s.usedBy(s.file("notes.txt"), "Mousepad", "mousepad %u"); },
         mousepad, [](const Scene&) { return titled("*notes.txt - Mousepad"); }, "notes.txt"},
        {"the whole path in the title",
         [](Scene& s, auto&) { s.usedBy(s.file("notes.txt"), "Mousepad", "mousepad %u"); },
         mousepad, [](const Scene& s) { return (s.documents() / "notes.txt").native() + " - Mousepad"; }, "notes.txt"},
        {"a title that names no recent file",
         [](Scene& s, auto&) { s.usedBy(s.file("notes.txt"), "Mousepad", "mousepad %u"); },
         mousepad, [](const Scene&) { return titled("Untitled 1 - Mousepad"); }, std::nullopt},
        {"a longer name is another file",
         [](Scene& s, auto&) { s.usedBy(s.file("notes.txt"), "Mousepad", "mousepad %u"); },
         mousepad, [](const Scene&) { return titled("old-notes.txt.bak - Mousepad"); }, std::nullopt},
        {"another app's recent file of that name",
         [](Scene& s, auto&) { s.usedBy(s.file("notes.txt"), "gedit", "gedit %u"); },
         mousepad, [](const Scene&) { return titled("notes.txt - Mousepad"); }, std::nullopt},
        {"a folder",
         [](Scene& s, auto&) {
             // A folder under the recent name, listed but not a file, is not taken.
             fs::create_directories(s.documents() / "notes.txt");
             s.usedBy(s.documents() / "notes.txt", "Mousepad", "mousepad %u");
         },
         mousepad, [](const Scene&) { return titled("notes.txt - Mousepad"); }, std::nullopt},
        {"a pipe",
         [](Scene& s, auto&) {
             // A pipe would leave a reader waiting, so it is expected to yield nothing.
             test::makePipe(s.documents() / "notes.txt");
             s.usedBy(s.documents() / "notes.txt", "Mousepad", "mousepad %u");
         },
         mousepad, [](const Scene&) { return titled("notes.txt - Mousepad"); }, std::nullopt},
        {"a link into /proc",
         [](Scene& s, auto&) {
             // A link into /proc resolves outside the documents and isn't a regular document, so
             // nothing is expected.
             test::makeLink(s.documents() / "status", "/proc/self/status");
             s.usedBy(s.documents() / "status", "Mousepad", "mousepad %u");
         },
         mousepad, [](const Scene&) { return titled("status - Mousepad"); }, std::nullopt},
        {"a link to a device",
         [](Scene& s, auto&) {
             // A link to a device is not a document either.
             test::makeLink(s.documents() / "notes.txt", "/dev/zero");
             s.usedBy(s.documents() / "notes.txt", "Mousepad", "mousepad %u");
         },
         mousepad, [](const Scene&) { return titled("notes.txt - Mousepad"); }, std::nullopt},
        {"a link to a file elsewhere is that file",
         [](Scene& s, auto&) {
             // The link is followed: the expected file is the target, which the canonical path
             // below also reaches.
             s.file("kept/real.txt");
             test::makeLink(s.documents() / "notes.txt", s.documents() / "kept/real.txt");
             s.usedBy(s.documents() / "notes.txt", "Mousepad", "mousepad %u");
         },
         mousepad, [](const Scene&) { return titled("notes.txt - Mousepad"); }, "kept/real.txt"},
        {"a file the user cannot read",
         [](Scene& s, auto&) {
             // With every permission removed, the file exists and is listed but can't be read.
             const fs::path path = s.file("notes.txt");
             fs::permissions(path, fs::perms::none);
             s.usedBy(path, "Mousepad", "mousepad %u");
         },
         mousepad, [](const Scene&) { return titled("notes.txt - Mousepad"); }, std::nullopt, true},
        {"two recent files with one name",
         [](Scene& s, auto&) {
             // Two listed files share the title's name and nothing tells them apart, so no answer
             // is given.
             s.usedBy(s.file("a/notes.txt"), "Mousepad", "mousepad %u");
             s.usedBy(s.file("b/notes.txt"), "Mousepad", "mousepad %u");
         },
         mousepad, [](const Scene&) { return titled("notes.txt - Mousepad"); }, std::nullopt},
        {"two recent files with one name, the app holding one open",
         [](Scene& s, auto& held) {
             s.usedBy(s.file("a/notes.txt"), "Mousepad", "mousepad %u");
             s.usedBy(s.file("b/notes.txt"), "Mousepad", "mousepad %u");
             // Holding b open in this process, which stands in for the app, settles the tie in b's
             // favour.
             held.push_back(std::make_unique<Held>(s.documents() / "b/notes.txt"));
         },
         mousepad, [](const Scene&) { return titled("notes.txt - Mousepad"); }, "b/notes.txt"},
        {"two recent files with one name, the title's folder telling",
         [](Scene& s, auto&) {
             // The title's "(~/Documents/a)" folder picks a over b without any file held.
             s.usedBy(s.file("a/notes.txt"), "gedit", "gedit %u");
             s.usedBy(s.file("b/notes.txt"), "gedit", "gedit %u");
         },
         WindowOwner{"Gedit", "gedit", std::nullopt, {"org.gnome.gedit"}},
         [](const Scene&) { return titled("notes.txt (~/Documents/a) - gedit"); }, "a/notes.txt"},
        {"no recent file, but the app holds the titled file open",
         [](Scene& s, auto& held) { held.push_back(std::make_unique<Held>(s.file("draft.md"))); },
         mousepad, [](const Scene&) { return titled("draft.md - Mousepad"); }, "draft.md"},
        {"a KDE app's recent document",
         [](Scene& s, auto&) {
             // KDE keeps one .desktop link per recent file in RecentDocuments. $HOME in its URL is
             // expanded, and X-KDE-LastOpenedWith names the program that must match the window's.
             s.file("essay.txt");
             fs::create_directories(s.desktop.data() / "RecentDocuments");
             std::ofstream(s.desktop.data() / "RecentDocuments/essay.txt.desktop")
                 << "[Desktop Entry]\nIcon=text-plain\nName=essay.txt\nType=Link\n"
                    "URL[$e]=file:$HOME/Documents/essay.txt\nX-KDE-LastOpenedWith=kate\n";
         },
         kate, [](const Scene&) { return titled("essay.txt \u2014 Kate"); }, "essay.txt"},
        {"GNOME Text Editor's file, from its own list",
         [](Scene& s, auto&) { s.openedInTextEditor(s.file("essay.md")); },
         textEditor, [](const Scene&) { return titled("essay.md (~/Documents) - Text Editor"); }, "essay.md"},
        {"a file in both the desktop's list and the editor's own is one file",
         [](Scene& s, auto&) {
             // The same file in both lists must still resolve to one answer, not a tie between two
             // entries.
             s.openedInTextEditor(s.file("essay.md"));
             s.usedBy(s.documents() / "essay.md", "Text Editor", "gnome-text-editor %u");
         },
         textEditor, [](const Scene&) { return titled("essay.md - Text Editor"); }, "essay.md"},
        {"GNOME Text Editor's own list is not another app's",
         [](Scene& s, auto&) { s.openedInTextEditor(s.file("notes.txt")); },
         mousepad, [](const Scene&) { return titled("notes.txt - Mousepad"); }, std::nullopt},
        {"an excluded app's recent file is not another entry's of its program",
         [](Scene& s, auto&) { s.usedBy(s.file("secret.txt"), "Diary", "diary %u"); },
         journal, [](const Scene&) { return titled("secret.txt - Journal"); }, std::nullopt},
        {"nothing is read for an excluded app's window",
         [](Scene& s, auto& held) {
             // Even with the file listed and held open, an excluded app's window gets no document.
             s.usedBy(s.file("secret.txt"), "Diary", "diary %u");
             held.push_back(std::make_unique<Held>(s.documents() / "secret.txt"));
         },
         diary, [](const Scene&) { return titled("secret.txt - Diary"); }, std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        // A root process reads files regardless of their permissions, so such a case can't show
        // the refusal.
        if (each.needsPermissions && ::geteuid() == 0) {
            std::cout << "[ skipped  ] " << each.what << ": root reads every file\n";
            continue;
        }
        // A fresh Scene per case keeps one case's lists and files out of the next.
        Scene scene;
        std::vector<std::unique_ptr<Held>> held;
        each.setUp(scene, held);
        // Built after setUp because canonical needs the file to exist. Resolving links makes the
        // link case expect kept/real.txt.
        const auto expected = each.expected ? std::optional(fileURL(fs::canonical(scene.documents() / *each.expected).native()))
                                            : std::nullopt;
        EXPECT_EQ(scene.document(each.owner, each.title(scene)), expected);
    }
}

// One reader serves every step, so each answer shows whether the list was read again.
TEST(RecentDocuments, TheListIsReadAgainWhenItChangesAndNotAtAllWhenTooLargeOrNotAFile) {
    Scene scene;
    scene.usedBy(scene.file("first.txt"), "Mousepad", "mousepad %u");
    const auto url = [&](const std::string& name) { return fileURL((scene.documents() / name).native()); };
    EXPECT_EQ(scene.document(mousepad, "first.txt - Mousepad"), url("first.txt"));

    // Added after the first read: the change is seen.
    scene.usedBy(scene.file("second.txt"), "Mousepad", "mousepad %u");
    // The list was rewritten after the first read, and the same reader sees the new entry.
    EXPECT_EQ(scene.document(mousepad, "second.txt - Mousepad"), url("second.txt"));

    // A list grown past the limit is not read (made sparse: it costs no disk).
    const fs::path list = scene.list();
    // One byte past xbelLimit is enough to refuse the list; resize_file extends it with a hole,
    // not written data.
    fs::resize_file(list, RecentDocuments::xbelLimit + 1);
    // The entry from before is no longer found once the list is over the limit.
    EXPECT_EQ(scene.document(mousepad, "second.txt - Mousepad"), std::nullopt);

    // Nor a pipe in its place, which would hold a reader waiting for a writer.
    fs::remove(list);
    test::makePipe(list);
    EXPECT_EQ(scene.document(mousepad, "second.txt - Mousepad"), std::nullopt);
}

// The watch starts before the editor's folder exists, so the first notice shows the watch picks up
// a folder created later.
TEST(RecentDocuments, AChangeToTheEditorsOwnListIsToldEvenWhenItsFolderCameLater) {
    Scene scene;
    SystemClock clock;
    ThreadExecutor executor("recent-changes", clock);
    std::atomic<int> told{0};
    // Watched before the editor ever ran: its folder does not exist yet.
    const Subscription watching = scene.reader->watch(executor, [&] { ++told; });
    scene.openedInTextEditor(scene.file("essay.md"));
    ASSERT_TRUE(test::waitUntil([&] { return told.load() > 0; }));

    // Written again in the folder now watched.
    const int before = told.load();
    scene.openedInTextEditor(scene.file("second.md"));
    EXPECT_TRUE(test::waitUntil([&] { return told.load() > before; }));
    // The file written after the watch began is read from the editor's list.
    EXPECT_EQ(scene.document(textEditor, "second.md - Text Editor"),
              fileURL((scene.documents() / "second.md").native()));
}

// Outer single quotes wrap the whole command and are removed. The program is the base name of the
// first word, and a double-quoted path with a space stays one word (for example "/opt/My App/app"
// gives app). An empty command or an unterminated quote gives the empty string.
TEST(RecentDocuments, TheProgramOfACommandAsGLibKeepsIt) {
    const std::vector<std::pair<std::string, std::string>> commands{
        {"'mousepad %u'", "mousepad"},
        {"mousepad %u", "mousepad"},
        {"'/usr/lib/libreoffice/program/soffice %u'", "soffice"},
        {"'\"/opt/My App/app\" %u'", "app"},
        {"", ""},
        {"'unterminated", ""},
    };
    for (const auto& [exec, program] : commands) {
        EXPECT_EQ(RecentDocuments::program(exec), program) << exec;
    }
}

// naming grades a title against a file path and a home folder. A title holding the full path, a ~
// path or the folder in parentheses is a path match. The bare name with marks around it, or under
// another folder, is only a name match. A longer name, an added extension or no name is none.
TEST(WindowDocument, HowSurelyATitleNamesAFile) {
    using Naming = WindowDocument::Naming;
    const std::string home = "/home/sam";
    const std::string path = "/home/sam/Documents/notes.txt";
    const std::vector<std::pair<std::string, Naming>> titles{
        {"notes.txt - Mousepad", Naming::name},
        {"*notes.txt - Mousepad", Naming::name},
        {"\u25CF notes.txt - course - Visual Studio Code", Naming::name},
        {"notes.txt* - Editor", Naming::name},
        {"[notes.txt]", Naming::name},
        {"/home/sam/Documents/notes.txt - Mousepad", Naming::path},
        {"~/Documents/notes.txt - Mousepad", Naming::path},
        {"notes.txt (~/Documents) - gedit", Naming::path},
        {"notes.txt (/home/sam/Documents) - gedit", Naming::path},
        {"/other/Documents/notes.txt - Mousepad", Naming::name},
        {"old-notes.txt - Mousepad", Naming::none},
        {"notes.txt.bak - Mousepad", Naming::none},
        {"notes.txtx", Naming::none},
        {"Mousepad", Naming::none},
        {"", Naming::none},
    };
    for (const auto& [title, naming] : titles) {
        EXPECT_EQ(WindowDocument::naming(title, path, home), naming) << title;
    }
    // A file path that isn't absolute is never matched, even by an identical title.
    EXPECT_EQ(WindowDocument::naming("notes.txt", "notes.txt", home), Naming::none) << "a relative path";
}

} // namespace
} // namespace ostrel
