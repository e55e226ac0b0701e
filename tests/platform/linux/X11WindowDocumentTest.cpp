// The document another app's window shows on X11, from the desktop's recent files: real Mousepad
// (which lists what it opens through GTK) on openbox with a scratch home and a private bus, a
// window of LibreOffice Writer's class against Debian's own desktop entries, and the whole way
// from the window source's stored row through "From what's open now" to the setup runner opening
// the document with Mousepad again.

#include "platform/linux/x11/X11WindowAccessibility.hpp"

#include "app/autopilot/DocumentApps.hpp"
#include "app/autopilot/RunLedger.hpp"
#include "app/autopilot/SetupRunner.hpp"
#include "app/autopilot/Shortcuts.hpp"
#include "app/autopilot/Windows.hpp"
#include "app/editor/OpenNow.hpp"
#include "app/signals/WindowSignal.hpp"
#include "core/foundation/Date.hpp"
#include "core/foundation/Url.hpp"
#include "core/observations/ObservationWriter.hpp"
#include "core/observations/Signal.hpp"
#include "core/learning/Routine.hpp"
#include "core/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/xdg/MimeAssociations.hpp"
#include "platform/linux/xdg/RecentDocuments.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "support/Items.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/PrivateBus.hpp"
#include "support/RawDatabase.hpp"
#include "support/RecentFiles.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/StartedProgram.hpp"
#include "support/TestDeadline.hpp"
#include "support/TestWindowProgram.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <future>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::ManagedDisplay;
using test::waitUntil;

constexpr const char* mousepadProgram = "/usr/bin/mousepad";

void executable(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
}

// openbox on a display of the test's own, a private session bus and a scratch home where the apps
// keep their recent files; the windows role reads documents from that home.
class X11WindowDocumentTest : public ::testing::Test {
protected:
    X11WindowDocumentTest() {
        settings.set(settingsKeys::windowConsent, true);
        fs::create_directories(desktop.home() / "Documents");
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }

    // The variables a program of this desktop runs with: the scratch folders (the system's data
    // for GTK's schemas and icons), the display and the bus; nothing of the test process.
    std::vector<std::string> programEnvironment() const {
        return {"HOME=" + desktop.home().native(),
                "XDG_DATA_HOME=" + desktop.data().native(),
                "XDG_CONFIG_HOME=" + desktop.config().native(),
                "XDG_CACHE_HOME=" + (desktop.dir() / "cache").native(),
                "XDG_DATA_DIRS=/usr/share",
                "XDG_RUNTIME_DIR=" + runtime.native(),
                "DISPLAY=" + display.name(),
                "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                "NO_AT_BRIDGE=1",
                "GSETTINGS_BACKEND=memory",
                "PATH=/usr/bin:/bin",
                "LANG=C.UTF-8"};
    }

    std::unique_ptr<test::StartedProgram> mousepad(const fs::path& file) const {
        return std::make_unique<test::StartedProgram>(mousepadProgram, std::vector<std::string>{file.native()},
                                                      programEnvironment(), "");
    }

    // The process's window whose title names text, once it shows one.
    std::optional<WindowElement> windowTitled(int pid, const std::string& text) const {
        std::optional<WindowElement> found;
        waitUntil(
            [&] {
                for (const WindowElement& window : accessibility.windows(pid).value_or(std::vector<WindowElement>{})) {
                    if (accessibility.title(window).value_or("").find(text) != std::string::npos) {
                        found = window;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(30));
        return found;
    }

    ManagedDisplay display;
    test::PrivateBus bus;
    test::ScratchDesktop desktop;
    fs::path runtime = desktop.dir() / "run";
    X11Connection x11{display.name()};
    Settings settings{Settings::inMemory};
    std::shared_ptr<const DesktopEntries> installed =
        std::make_shared<const DesktopEntries>(DesktopEntries::scan({"/usr/share/applications"}, ""));
    RecentDocuments documents{{[this] { return installed; }, desktop.environment()}};
    X11WindowAccessibility accessibility{x11, settings, &documents};
};

TEST_F(X11WindowDocumentTest, MousepadsWindowShowsTheFileItOpened) {
    if (!fs::exists(mousepadProgram)) {
        GTEST_SKIP() << "mousepad is not installed: scripts/install-deps.sh installs it";
    }
    const fs::path notes = desktop.home() / "Documents" / "notes.txt";
    std::ofstream(notes) << "Read chapter 4\n";
    auto editor = mousepad(notes);
    const auto window = windowTitled(editor->pid(), "notes.txt");
    ASSERT_TRUE(window) << "no Mousepad window names notes.txt";
    // Mousepad lists the file as it opens it, a moment after showing the window.
    const std::string expected = fileURL(fs::canonical(notes).native());
    EXPECT_TRUE(waitUntil([&] { return accessibility.document(*window) == expected; }))
        << accessibility.document(*window).value_or("no document") << " for \""
        << accessibility.title(*window).value_or("") << "\"";
    EXPECT_TRUE(fs::exists(desktop.data() / "recently-used.xbel")) << "Mousepad wrote the recent files itself";

    // A window that is gone shows nothing.
    editor.reset();
    EXPECT_TRUE(waitUntil([&] { return !accessibility.document(*window); }));
}

// The file is listed a moment after the window shows it: the window is told as retitled then, so
// the window source reads it again.
TEST_F(X11WindowDocumentTest, AWindowIsToldOfItsDocumentWhenTheAppListsItLater) {
    const fs::path later = desktop.home() / "Documents" / "later.txt";
    std::ofstream(later) << "later\n";
    test::TestWindowProgram app(display.name(), "Mousepad", "mousepad");
    const auto id = app.open("main", test::TestWindowProgram::Window()
                                         .titled("later.txt - Mousepad")
                                         .stating("_GTK_APPLICATION_ID", "org.xfce.mousepad"));
    const WindowElement window{app.pid(), id};
    EXPECT_EQ(accessibility.document(window), std::nullopt) << "not listed yet";

    SystemClock clock;
    ThreadExecutor deliveries("windows-test", clock);
    std::mutex lock;
    std::vector<std::string> notices;
    auto observer = accessibility.observe(app.pid(), deliveries, [&](const std::string& name, WindowElement element) {
        std::lock_guard guard(lock);
        notices.push_back(name + " " + std::to_string(element.id));
    });
    ASSERT_TRUE(observer);
    ASSERT_TRUE(observer->add(WindowElement::application(app.pid()), accessibility::titleChanged));

    test::addRecentFile(desktop.data() / "recently-used.xbel", later, "Mousepad", "mousepad %u");
    const std::string retitled = std::string(accessibility::titleChanged) + " " + std::to_string(id);
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard guard(lock);
        return std::find(notices.begin(), notices.end(), retitled) != notices.end();
    })) << "no notice of the document";
    EXPECT_EQ(accessibility.document(window), fileURL(fs::canonical(later).native()));

    // Another app's file listed, or this one listed again, tells the window nothing new: once a
    // second window's file is told, every earlier change was gone through.
    const auto secondID = app.open("second", test::TestWindowProgram::Window()
                                                 .titled("second.txt - Mousepad")
                                                 .stating("_GTK_APPLICATION_ID", "org.xfce.mousepad"));
    {
        std::lock_guard guard(lock);
        notices.clear();
    }
    const fs::path other = desktop.home() / "Documents" / "other.txt";
    std::ofstream(other) << "other\n";
    test::addRecentFile(desktop.data() / "recently-used.xbel", other, "gedit", "gedit %u");
    test::addRecentFile(desktop.data() / "recently-used.xbel", later, "Mousepad", "mousepad %u");
    const fs::path second = desktop.home() / "Documents" / "second.txt";
    std::ofstream(second) << "second\n";
    test::addRecentFile(desktop.data() / "recently-used.xbel", second, "Mousepad", "mousepad %u");
    const std::string secondTold = std::string(accessibility::titleChanged) + " " + std::to_string(secondID);
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard guard(lock);
        return std::find(notices.begin(), notices.end(), secondTold) != notices.end();
    }));
    observer.reset();
    std::lock_guard guard(lock);
    EXPECT_EQ(notices, std::vector<std::string>{secondTold});
}

// LibreOffice is too big to install for a test: a window of its class, identified through Debian's
// own entries, with the recent entry LibreOffice's GTK front end writes (its name, "soffice").
TEST_F(X11WindowDocumentTest, ALibreOfficeWriterWindowShowsTheDocumentLibreOfficeListed) {
    const fs::path debian = OSTREL_DEBIAN_ENTRIES;
    if (!fs::exists(debian / "libreoffice-writer.desktop")) {
        GTEST_SKIP() << "no Debian desktop entries in " << debian
                     << ": scripts/test.sh fetches them (scripts/fetch-desktop-entries.sh) before running the tests";
    }
    installed = std::make_shared<const DesktopEntries>(DesktopEntries::scan({debian}, ""));
    const fs::path report = desktop.home() / "Documents" / "report.odt";
    const fs::path sheet = desktop.home() / "Documents" / "report.ods";
    std::ofstream(report) << "odt";
    std::ofstream(sheet) << "ods";
    test::addRecentFile(desktop.data() / "recently-used.xbel", report, "LibreOffice", "soffice %u",
                        "application/vnd.oasis.opendocument.text");
    test::addRecentFile(desktop.data() / "recently-used.xbel", sheet, "LibreOffice", "soffice %u",
                        "application/vnd.oasis.opendocument.spreadsheet");
    // Another app's file of the same name: never Writer's.
    const fs::path other = desktop.home() / "Mail" / "report.odt";
    fs::create_directories(other.parent_path());
    std::ofstream(other) << "attachment";
    test::addRecentFile(desktop.data() / "recently-used.xbel", other, "Thunderbird", "thunderbird %u");

    test::TestWindowProgram writer(display.name(), "libreoffice-writer", "libreoffice");
    const auto id = writer.open("main", test::TestWindowProgram::Window().titled("report.odt - LibreOffice Writer"));
    const WindowElement window{writer.pid(), id};
    EXPECT_EQ(accessibility.document(window), fileURL(fs::canonical(report).native()));

    writer.title("main", "Untitled 1 - LibreOffice Writer");
    EXPECT_EQ(accessibility.document(window), std::nullopt);

    // The same window of an app LibreOffice never listed (its class names no entry): nothing.
    test::TestWindowProgram stranger(display.name(), "Stranger");
    const auto strangerID = stranger.open("main", test::TestWindowProgram::Window().titled("report.odt - Stranger"));
    EXPECT_EQ(accessibility.document({stranger.pid(), strangerID}), std::nullopt);
}

// From Mousepad showing a file to a routine that opens that file with Mousepad again: the window
// source stores the document in its rows, "From what's open now" keeps it after the app, and the
// setup runner, with Mousepad quit meanwhile, starts Mousepad with the file as its entry says, the
// app the rows show it in: the desktop's opener is not asked.
TEST_F(X11WindowDocumentTest, ARoutineMadeFromWhatIsOpenReopensMousepadsDocument) {
    if (!fs::exists(mousepadProgram)) {
        GTEST_SKIP() << "mousepad is not installed: scripts/install-deps.sh installs it";
    }
    // Mousepad as the desktop starts it, on this display and bus; the opener writes down what it
    // was asked to open and hands it to Mousepad, the default app of text.
    std::string exports;
    for (const std::string& variable : programEnvironment()) {
        exports += "export '" + variable + "'\n";
    }
    const fs::path bin = desktop.dir() / "bin";
    executable(bin / "mousepad-here", "#!/bin/sh\n" + exports + "exec " + mousepadProgram + " \"$@\"\n");
    const fs::path asked = desktop.dir() / "opener-asked";
    executable(bin / "opener", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + asked.native() + "'\nexec '" +
                                   (bin / "mousepad-here").native() + "' \"$1\"\n");
    fs::create_directories(desktop.data() / "applications");
    std::ofstream(desktop.data() / "applications" / "org.xfce.mousepad.desktop")
        << "[Desktop Entry]\nType=Application\nName=Mousepad\nExec=mousepad-here %U\nMimeType=text/plain;\n";
    std::ofstream(desktop.config() / "mimeapps.list") << "[Default Applications]\ntext/plain=org.xfce.mousepad.desktop\n";
    const AppInfo::Environment environment =
        desktop.environment({{"PATH", bin.native() + ":/usr/bin:/bin"}, {"XDG_DATA_DIRS", "/usr/share"}});

    const DesktopAppIndex index(DesktopAppIndex::applicationsFolders(environment), "C");
    const MimeAssociations associations(index, environment);
    const XdgOpener opener(environment, (bin / "opener").native());
    X11Workspace workspace(x11, X11Workspace::sourcesFrom(index, associations), opener, environment);
    RecentDocuments reader({[&index] { return index.current(); }, environment});
    X11WindowAccessibility windows(x11, settings, &reader);

    const fs::path notes = desktop.home() / "Documents" / "notes.txt";
    std::ofstream(notes) << "Read chapter 4\n";
    const std::string path = fs::canonical(notes).native();
    auto editor = mousepad(notes);
    // Mousepad has shown the file and listed it, as when the student opened it a while ago.
    const auto shown = windowTitled(editor->pid(), "notes.txt");
    ASSERT_TRUE(shown);
    ASSERT_TRUE(waitUntil([&] { return windows.document(*shown) == fileURL(path); }, std::chrono::seconds(30)));

    // The window source records the document in the front window's row, in the database file.
    const fs::path database = desktop.dir() / "quev.sqlite";
    SystemClock clock;
    Store store(database);
    ObservationWriter writer(store);
    auto queue = std::make_unique<ThreadExecutor>("Ostrel.accessibility", clock);
    auto source = std::make_unique<WindowSignal>(windows, workspace, writer, clock, *queue, ExclusionList{},
                                                 WindowSignal::BrowserWindowChanged{});
    source->start();
    const auto stored = [&] {
        writer.flush();
        test::RawDatabase raw(database);
        return raw.scalar("SELECT payload FROM observations WHERE signal = 'window.focus' ORDER BY id LIMIT 1");
    };
    ASSERT_TRUE(waitUntil([&] { return !stored().empty(); }, std::chrono::seconds(30))) << "no window.focus row";
    EXPECT_NE(stored().find(R"("bundleID":"org.xfce.mousepad","document":")" + path + "\""), std::string::npos)
        << stored();

    // "From what's open now": Mousepad, then its document.
    const RoutineEdits edits = OpenNow::edits(workspace, windows);
    ASSERT_EQ(test::ids(edits.added), (std::vector<std::string>{"app:org.xfce.mousepad", "document:" + path}));

    // The source goes on its own queue, then Mousepad quits.
    std::promise<void> gone;
    queue->post([&] {
        source.reset();
        gone.set_value();
    });
    gone.get_future().wait();
    const int quit = editor->pid();
    editor->signal(SIGTERM);
    editor->finish();
    ASSERT_TRUE(waitUntil([&] { return !windows.windows(quit).has_value() || windows.windows(quit)->empty(); }));

    // The routine runs: Mousepad starts with the file.
    const DocumentApps::Shown shownIn =
        DocumentApps::read(store, {path}, {"org.xfce.mousepad"}, *truncatedMilliseconds(clock.now()) + 1);
    EXPECT_EQ(shownIn, (DocumentApps::Shown{{path, {"org.xfce.mousepad"}}}));
    Routine routine{ContextKey::made("R1")};
    routine.items = edits.added;
    routine.edits = edits;
    SimulatedMachine rest;
    Shortcuts shortcuts{rest.commands()};
    RunLedger ledger;
    SecureRandom random;
    ThreadExecutor main("main", clock);
    std::unique_ptr<SetupRunner> runner;
    std::promise<SetupRunner::Run> ran;
    main.post([&] {
        runner = std::make_unique<SetupRunner>(
            writer, ledger, SetupRunner::Roles{workspace, rest.audio(), windows, rest.displays(), shortcuts}, main, random);
        ran.set_value(runner->run(routine, "Reading", {}, clock.now(), false, true, shownIn));
    });
    const SetupRunner::Run run = ran.get_future().get();
    EXPECT_EQ(test::ids(run.opened), test::ids(edits.added));

    // Mousepad shows the document again.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const RunningApp& app : workspace.runningApps()) {
                if (app.bundleID != "org.xfce.mousepad") {
                    continue;
                }
                for (const WindowElement& window : windows.windows(app.pid).value_or(std::vector<WindowElement>{})) {
                    if (windows.document(window) == fileURL(path)) {
                        return true;
                    }
                }
            }
            return false;
        },
        std::chrono::seconds(30)))
        << "no Mousepad window shows the document again";
    EXPECT_FALSE(fs::exists(asked)) << "the opener was asked: " << test::readFile(asked);

    std::promise<void> done;
    main.post([&] {
        runner.reset();
        done.set_value();
    });
    done.get_future().wait();
    // The Mousepad the run started is stopped by its pid, and gone before the display and bus go.
    for (const RunningApp& app : workspace.runningApps()) {
        if (app.bundleID == "org.xfce.mousepad") {
            ::kill(app.pid, SIGTERM);
            EXPECT_TRUE(waitUntil([pid = app.pid] { return ::kill(pid, 0) != 0; })) << "Mousepad " << app.pid << " stays";
        }
    }
}

} // namespace
} // namespace ostrel
