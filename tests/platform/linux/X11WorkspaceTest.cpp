#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/HeldExecutor.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "support/TestWindowProgram.hpp"
#include "support/WaitUntil.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Kind = WorkspaceEvent::Kind;
using test::TestWindowProgram;

// A workspace on a managed test display, its installed apps written into a temporary folder.
class Desktop {
public:
    explicit Desktop(const std::string& display, const std::map<std::string, std::string>& entries = {})
        : connection_(display), opener_(environment(), (folder_ / "xdg-open").string()) {
        std::filesystem::create_directories(folder_ / "applications");
        for (const auto& [id, text] : entries) {
            folder_.write("applications/" + id + ".desktop", text);
        }
        entries_ = std::make_shared<const DesktopEntries>(DesktopEntries::scan({folder_ / "applications"}, ""));
        X11Workspace::Sources sources{[this] { return entries_; }, {}, {}};
        workspace_ = std::make_unique<X11Workspace>(connection_, sources, opener_, environment());
        subscription_ = workspace_->subscribe(executor_, [this](const WorkspaceEvent& event) { events_.push_back(event); });
    }

    X11Workspace& workspace() { return *workspace_; }
    const test::TempDir& folder() const { return folder_; }

    // The events so far as "kind pid", in order.
    std::vector<std::string> events() {
        executor_.runAll();
        std::vector<std::string> lines;
        for (const WorkspaceEvent& event : events_) {
            lines.push_back(name(event.kind) + " " + std::to_string(event.app ? event.app->pid : 0));
        }
        return lines;
    }
    bool sawEvent(Kind kind, int pid) {
        const std::string wanted = name(kind) + " " + std::to_string(pid);
        const auto lines = events();
        return std::ranges::find(lines, wanted) != lines.end();
    }
    // The events of one process so far, in order.
    std::vector<WorkspaceEvent> eventsOf(int pid) {
        executor_.runAll();
        std::vector<WorkspaceEvent> own;
        std::ranges::copy_if(events_, std::back_inserter(own), [&](const WorkspaceEvent& e) { return e.app && e.app->pid == pid; });
        return own;
    }
    std::optional<RunningApp> app(int pid) const {
        for (const RunningApp& app : workspace_->runningApps()) {
            if (app.pid == pid) {
                return app;
            }
        }
        return std::nullopt;
    }

    static std::string name(Kind kind) {
        switch (kind) {
        case Kind::launched: return "launched";
        case Kind::activated: return "activated";
        case Kind::hidden: return "hidden";
        case Kind::unhidden: return "unhidden";
        case Kind::terminated: return "terminated";
        default: return "other";
        }
    }

private:
    static AppInfo::Environment environment() {
        return [](const std::string& name) -> std::optional<std::string> {
            if (name == "PATH") {
                return "/usr/bin:/bin";
            }
            return std::nullopt;
        };
    }

    test::TempDir folder_;
    X11Connection connection_;
    XdgOpener opener_;
    std::shared_ptr<const DesktopEntries> entries_;
    std::unique_ptr<X11Workspace> workspace_;
    test::HeldExecutor executor_;
    std::vector<WorkspaceEvent> events_;
    Subscription subscription_;
};

std::string entry(const std::string& name, const std::string& exec, const std::string& wmClass = {}) {
    std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
    if (!wmClass.empty()) {
        text += "StartupWMClass=" + wmClass + "\n";
    }
    return text;
}

TEST(X11WorkspaceIdentity, AWindowsAppByTheIdItStatesItsClassItsInstanceElseItsExecutable) {
    test::ManagedDisplay display;
    Desktop desktop(display.name(), {{"org.test.Calculator", entry("Calculator", "calc", "Calc")},
                                     {"TextEditor", entry("Text Editor", "texteditor")},
                                     {"windowed", entry("Windowed", OSTREL_TEST_WINDOW)}});
    using Window = TestWindowProgram::Window;
    struct Case {
        const char* wmClass;
        const char* instance;
        Window window;
        const char* id;
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"Calc", "calc-main", Window(), "org.test.Calculator", "Calculator", "org.test.Calculator.desktop"},
        {"Editor", "texteditor", Window(), "TextEditor", "Text Editor", "TextEditor.desktop"},
        {"Unlisted", "unlisted", Window(), "windowed", "Windowed", "windowed.desktop"},
        // What the window states of itself comes before its class and its executable.
        {"Calc", "calc", Window().stating("_GTK_APPLICATION_ID", "TextEditor"), "TextEditor", "Text Editor",
         "TextEditor.desktop"},
        {"Unlisted", "unlisted", Window().stating("_KDE_NET_WM_DESKTOP_FILE", "org.test.Calculator"),
         "org.test.Calculator", "Calculator", "org.test.Calculator.desktop"},
        {"Unlisted", "unlisted", Window().stating("_NET_STARTUP_ID", "launcher/TextEditor.desktop/1-0-host_TIME5"),
         "TextEditor", "Text Editor", "TextEditor.desktop"},
        // A startup id of no launcher's form names no app.
        {"Unlisted", "unlisted", Window().stating("_NET_STARTUP_ID", "_TIME5"), "windowed", "Windowed",
         "windowed.desktop"},
    };
    for (const Case& c : cases) {
        TestWindowProgram program(display.name(), c.wmClass, c.instance);
        program.open("main", c.window);
        ASSERT_TRUE(test::waitUntil([&] { return desktop.app(program.pid()).has_value(); })) << c.wmClass;
        const RunningApp app = *desktop.app(program.pid());
        EXPECT_EQ(app.bundleID, std::optional<std::string>(c.id)) << c.wmClass;
        EXPECT_EQ(app.name, std::optional<std::string>(c.name)) << c.wmClass;
        EXPECT_EQ(app.path, (desktop.folder() / "applications" / c.file).string()) << c.wmClass;
        EXPECT_TRUE(app.regular) << c.wmClass;
        const auto instance = desktop.workspace().instance(program.pid());
        ASSERT_TRUE(instance) << c.wmClass;
        EXPECT_EQ(instance->appID, c.id) << c.wmClass;
    }
}

// Programs that show something else before the window that says what they are: an office
// suite's splash before its document window, a Java program's launcher window of a class no app
// has before its frame, a window that takes its app's class only once shown (as an Electron
// window may, named "electron" until the app names itself). The process is the app its first
// naming window names, with that entry's name and file, and the launch whoever records apps hears
// names it; a window of another installed app in the same process changes nothing after that.
TEST(X11WorkspaceIdentity, ALaterWindowNamesTheAppWhenTheFirstIsASplashOrNamesNone) {
    test::ManagedDisplay display;
    Desktop desktop(display.name(),
                    {{"libreoffice-writer", entry("LibreOffice Writer", "libreoffice --writer %U", "libreoffice-writer")},
                     {"libreoffice-calc", entry("LibreOffice Calc", "libreoffice --calc %U", "libreoffice-calc")},
                     {"org.example.PlotLab", entry("Plot Lab", "plotlab", "org-example-PlotLab")},
                     {"org.example.Chat", entry("Chat", "chat", "Chat")}});
    using Window = TestWindowProgram::Window;
    struct Case {
        const char* what;
        Window first;
        bool firstShown;            // the first window alone makes an app (under a stand-in name)
        const char* standInName;    // its name then
        Window naming;              // the window that names the app
        bool renames;               // not a new window: the first takes naming's class
        Window otherPart;           // a window of another installed app, in the same process
        const char* id;
        const char* name;
    };
    const Case cases[] = {
        {"office", Window().typed(TestWindowProgram::Type::splash).classed("Soffice", "soffice"), false, "",
         Window().classed("libreoffice-writer", "libreoffice-writer"), false,
         Window().classed("libreoffice-calc", "libreoffice-calc"), "libreoffice-writer", "LibreOffice Writer"},
        {"java", Window().classed("com-example-Launcher", "sun-awt-X11-XWindowPeer"), true, "com-example-Launcher",
         Window().classed("org-example-PlotLab", "sun-awt-X11-XFramePeer"), false,
         Window().classed("libreoffice-calc", "sun-awt-X11-XFramePeer"), "org.example.PlotLab", "Plot Lab"},
        {"renamed", Window().classed("Electron", "electron"), true, "Electron", Window().classed("Chat", "chat"), true,
         Window().classed("libreoffice-calc", "libreoffice-calc"), "org.example.Chat", "Chat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindowProgram program(display.name(), "Program");
        const int pid = program.pid();
        program.open("first", c.first);
        if (c.firstShown) {
            ASSERT_TRUE(test::waitUntil([&] { return desktop.app(pid).has_value(); }));
            EXPECT_EQ(desktop.app(pid)->bundleID, std::nullopt);
            EXPECT_EQ(desktop.app(pid)->name, std::optional<std::string>(c.standInName));
        } else {
            // A window mapped later is seen later: once its program's launch came, the splash
            // was seen, and made no app.
            TestWindowProgram witness(display.name(), "Witness");
            witness.open("main");
            ASSERT_TRUE(test::waitUntil([&] { return desktop.sawEvent(Kind::launched, witness.pid()); }));
            EXPECT_EQ(desktop.app(pid), std::nullopt);
            EXPECT_EQ(desktop.workspace().instance(pid), std::nullopt);
            EXPECT_EQ(desktop.eventsOf(pid), std::vector<WorkspaceEvent>{});
        }
        const auto before = desktop.workspace().instance(pid);

        const std::string naming = c.renames ? "first" : "naming";
        if (c.renames) {
            program.setClass("first", c.naming.wmClass, c.naming.wmInstance);
        } else {
            program.open("naming", c.naming);
        }
        ASSERT_TRUE(test::waitUntil([&] { return desktop.app(pid).value_or(RunningApp{}).bundleID == c.id; }));
        const RunningApp app = *desktop.app(pid);
        EXPECT_EQ(app.name, std::optional<std::string>(c.name));
        EXPECT_EQ(app.path, (desktop.folder() / "applications" / (std::string(c.id) + ".desktop")).string());
        EXPECT_TRUE(app.regular);
        ASSERT_TRUE(desktop.workspace().instance(pid));
        EXPECT_EQ(desktop.workspace().instance(pid)->appID, c.id);
        if (before) {
            EXPECT_FALSE(desktop.workspace().isRunning(*before)) << "the stand-in has ended";
        }
        ASSERT_TRUE(test::waitUntil([&] { return desktop.workspace().frontmost().value_or(RunningApp{}).pid == pid; }));

        program.open("other", c.otherPart);
        if (!c.renames) {
            program.close("first");
        }
        ASSERT_TRUE(test::waitUntil([&] { return desktop.workspace().frontmost().value_or(RunningApp{}).bundleID == c.id; }));
        program.iconify(naming);
        program.iconify("other");
        ASSERT_TRUE(test::waitUntil([&] { return desktop.sawEvent(Kind::hidden, pid); }));
        EXPECT_EQ(desktop.app(pid)->bundleID, std::optional<std::string>(c.id)) << "the first naming window's app stays";

        // What whoever records apps heard: the stand-in (if any) launched and ended, then the app
        // launched and everything after names it; no second launch for the other part's window.
        const std::vector<WorkspaceEvent> events = desktop.eventsOf(pid);
        const auto launch = std::ranges::find_if(events, [&](const WorkspaceEvent& e) {
            return e.kind == Kind::launched && e.app->bundleID == c.id;
        });
        ASSERT_NE(launch, events.end());
        EXPECT_EQ(launch->app->name, std::optional<std::string>(c.name));
        EXPECT_TRUE(launch->app->regular);
        for (auto it = launch + 1; it != events.end(); ++it) {
            EXPECT_EQ(it->app->bundleID, std::optional<std::string>(c.id)) << Desktop::name(it->kind);
            EXPECT_NE(it->kind, Kind::launched);
            EXPECT_NE(it->kind, Kind::terminated);
        }
        std::vector<std::string> standIn;
        for (auto it = events.begin(); it != launch; ++it) {
            EXPECT_EQ(it->app->bundleID, std::nullopt);
            standIn.push_back(Desktop::name(it->kind));
        }
        if (c.firstShown) {
            ASSERT_FALSE(standIn.empty());
            EXPECT_EQ(standIn.front(), "launched");
            EXPECT_EQ(standIn.back(), "terminated");
        } else {
            EXPECT_EQ(standIn, std::vector<std::string>{});
        }
        program.quit();
        ASSERT_TRUE(test::waitUntil([&] { return desktop.sawEvent(Kind::terminated, pid) && !desktop.app(pid); }));
    }
}

// A program whose first window is a dialog (a profile chooser, a recovery prompt) is no regular
// app at its launch, which whoever records launches passes over: it hears the launch again once
// the app's main window makes it one, and only then.
TEST(X11WorkspaceEvents, AnAppFirstSeenThroughADialogIsToldLaunchedOnceItIsRegular) {
    test::ManagedDisplay display;
    Desktop desktop(display.name(), {{"org.example.Notes", entry("Notes", "notes", "Notes")}});
    TestWindowProgram program(display.name(), "Notes");
    const int pid = program.pid();
    program.open("recover", TestWindowProgram::Window().typed(TestWindowProgram::Type::dialog));
    ASSERT_TRUE(test::waitUntil([&] { return desktop.sawEvent(Kind::launched, pid); }));
    EXPECT_FALSE(desktop.app(pid)->regular);
    const auto regularLaunches = [&] {
        const auto events = desktop.eventsOf(pid);
        return std::ranges::count_if(events, [](const WorkspaceEvent& e) { return e.kind == Kind::launched && e.app->regular; });
    };
    EXPECT_EQ(regularLaunches(), 0);

    program.open("main");
    ASSERT_TRUE(test::waitUntil([&] { return regularLaunches() == 1; }));
    EXPECT_TRUE(desktop.app(pid)->regular);
    ASSERT_TRUE(test::waitUntil([&] { return desktop.workspace().frontmost().value_or(RunningApp{}).pid == pid; }));
    program.close("recover");
    program.iconify("main");
    ASSERT_TRUE(test::waitUntil([&] { return desktop.sawEvent(Kind::hidden, pid); }));
    // As a recorder hears it: the app's regular events, launched first and once, all under its id.
    std::vector<std::string> heard;
    for (const WorkspaceEvent& event : desktop.eventsOf(pid)) {
        if (event.app->regular) {
            EXPECT_EQ(event.app->bundleID, std::optional<std::string>("org.example.Notes"));
            heard.push_back(Desktop::name(event.kind));
        }
    }
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "launched");
    EXPECT_EQ(std::ranges::count(heard, "launched"), 1);
    EXPECT_EQ(heard.back(), "hidden");
    EXPECT_NE(std::ranges::find(heard, "activated"), heard.end());
}

TEST(X11WorkspaceEvents, LaunchActivateHideUnhideTerminateInTheOrderTheyHappen) {
    test::ManagedDisplay display;
    Desktop desktop(display.name());
    TestWindowProgram first(display.name(), "First");
    first.open("main");
    first.open("second");
    const int pid = first.pid();
    ASSERT_TRUE(test::waitUntil([&] { return desktop.sawEvent(Kind::activated, pid); }));
    // The manager may pass through no active window while it maps the second one: the app is
    // the front one again once that settles, not necessarily at the moment of the event.
    ASSERT_TRUE(test::waitUntil([&] { return desktop.workspace().frontmost().value_or(RunningApp{}).pid == pid; }));

    desktop.workspace().hide(pid);
    ASSERT_TRUE(test::waitUntil([&] { return desktop.sawEvent(Kind::hidden, pid); }));
    EXPECT_TRUE(desktop.app(pid)->hidden) << "every window iconified";

    desktop.workspace().unhide(pid);
    ASSERT_TRUE(test::waitUntil([&] { return desktop.sawEvent(Kind::unhidden, pid); }));
    EXPECT_FALSE(desktop.app(pid)->hidden);

    TestWindowProgram other(display.name(), "Other");
    other.open("main");
    ASSERT_TRUE(test::waitUntil([&] { return desktop.sawEvent(Kind::activated, other.pid()); }));
    desktop.workspace().activate(pid);
    ASSERT_TRUE(test::waitUntil([&] { return desktop.workspace().frontmost().value_or(RunningApp{}).pid == pid; }));

    first.close("second");
    first.close("main");
    ASSERT_TRUE(test::waitUntil([&] { return desktop.sawEvent(Kind::terminated, pid); }));
    EXPECT_FALSE(desktop.app(pid));

    // Only this app's own events, in order: one launch, the front, hidden, shown, the front
    // again after the other app had it, and the end after its last window.
    std::vector<std::string> own;
    for (const std::string& line : desktop.events()) {
        if (line.ends_with(" " + std::to_string(pid))) {
            own.push_back(line.substr(0, line.find(' ')));
        }
    }
    ASSERT_GE(own.size(), 5u);
    EXPECT_EQ(own.front(), "launched");
    EXPECT_EQ(own[1], "activated");
    EXPECT_EQ(own.back(), "terminated");
    const auto at = [&](const char* kind) { return std::ranges::find(own, kind) - own.begin(); };
    EXPECT_LT(at("hidden"), at("unhidden"));
    EXPECT_EQ(std::ranges::count(own, "launched"), 1);
    EXPECT_EQ(std::ranges::count(own, "terminated"), 1);
}

TEST(X11WorkspaceQuit, OnlyWindowsThatTakeDeleteAreAskedAndNothingIsKilled) {
    test::ManagedDisplay display;
    Desktop desktop(display.name());
    TestWindowProgram polite(display.name(), "Polite");
    polite.open("main");
    TestWindowProgram stubborn(display.name(), "Stubborn");
    stubborn.open("main", TestWindowProgram::Window().refusingDelete());
    ASSERT_TRUE(test::waitUntil([&] { return desktop.app(polite.pid()) && desktop.app(stubborn.pid()); }));

    EXPECT_EQ(desktop.workspace().quitApp(polite.pid()), X11Workspace::QuitAsked::all);
    polite.waitFor("deleted main");
    EXPECT_EQ(polite.waitForExit(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !desktop.app(polite.pid()); }));

    const auto instance = desktop.workspace().instance(stubborn.pid());
    ASSERT_TRUE(instance);
    EXPECT_THROW(desktop.workspace().requestQuit(*instance), OperationError) << "no window could be asked";
    EXPECT_EQ(desktop.workspace().quitApp(stubborn.pid()), X11Workspace::QuitAsked::none);
    stubborn.windowId("main"); // a round trip through the program: it still runs
    EXPECT_FALSE(stubborn.hasExited());
    EXPECT_TRUE(desktop.workspace().isRunning(*instance));
    EXPECT_TRUE(desktop.app(stubborn.pid()));
}

// A process that has gone is no instance at once, whether or not the window manager has let go
// of its windows yet: the app it announced must not be acted on meanwhile.
TEST(X11WorkspaceInstances, AGoneProcessIsNoInstanceAndItsOperationsAreRefused) {
    test::ManagedDisplay display;
    Desktop desktop(display.name());
    TestWindowProgram program(display.name(), "Doomed");
    program.open("main");
    const int pid = program.pid();
    ASSERT_TRUE(test::waitUntil([&] { return desktop.workspace().instance(pid).has_value(); }));
    const AppInstance announced = *desktop.workspace().instance(pid);
    EXPECT_TRUE(desktop.workspace().isRunning(announced));

    AppInstance otherStart = announced; // the same pid under another start
    otherStart.serial += 100;
    EXPECT_FALSE(desktop.workspace().isRunning(otherStart));
    EXPECT_THROW(desktop.workspace().hide(otherStart), OperationError);

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    program.waitForExit();
    EXPECT_EQ(desktop.workspace().instance(pid), std::nullopt);
    EXPECT_FALSE(desktop.workspace().isRunning(announced));
    EXPECT_THROW(desktop.workspace().hide(announced), OperationError);
    EXPECT_THROW(desktop.workspace().unhide(announced), OperationError);
    EXPECT_THROW(desktop.workspace().requestQuit(announced), OperationError);
    EXPECT_THROW(desktop.workspace().hide(pid), OperationError);
    ASSERT_TRUE(test::waitUntil([&] { return desktop.sawEvent(Kind::terminated, pid); }));
}

TEST(X11WorkspaceAvailability, NeedsAnEwmhManagerAndNoWayland) {
    test::ManagedDisplay display;
    display.stopWindowManager();
    {
        Desktop desktop(display.name());
        const Availability available = desktop.workspace().availability();
        EXPECT_FALSE(available.available);
        EXPECT_NE(available.reason.find("no EWMH window manager"), std::string::npos) << available.reason;
        EXPECT_THROW(desktop.workspace().launch("anything"), OperationError);
    }
    const auto wayland = X11Connection::unavailable("a Wayland session shows no other app's windows");
    XdgOpener opener([](const std::string&) { return std::optional<std::string>(); });
    X11Workspace workspace(*wayland, {[] { return std::make_shared<const DesktopEntries>(); }, {}, {}}, opener,
                           [](const std::string&) { return std::optional<std::string>(); });
    EXPECT_EQ(workspace.availability(), Availability::no("a Wayland session shows no other app's windows"));
    EXPECT_TRUE(workspace.runningApps().empty());
    EXPECT_THROW(workspace.hide(1), OperationError);
    EXPECT_THROW(workspace.launchApp("x", true, [](const OpenOutcome&) { ADD_FAILURE() << "no completion"; }),
                 OperationError)
        << "no such app installed";
}

TEST(X11WorkspaceWithoutDisplay, StillStartsAppsAndOpensPagesWithoutSeeingThem) {
    test::TempDir folder;
    const std::string started = (folder / "started").string();
    const std::string opened = (folder / "opened").string();
    const std::string opener = folder.write("opener", "#!/bin/sh\nprintf '%s' \"$1\" > " + opened + "\n");
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
    std::filesystem::create_directories(folder / "applications");
    folder.write("applications/org.test.Toucher.desktop", entry("Toucher", "/usr/bin/touch " + started));
    const auto entries = std::make_shared<const DesktopEntries>(DesktopEntries::scan({folder / "applications"}, ""));
    const AppInfo::Environment environment = [](const std::string& name) -> std::optional<std::string> {
        return name == "PATH" ? std::optional<std::string>("/usr/bin:/bin") : std::nullopt;
    };
    // Its limit is an upper bound here: the opener writes the page and exits.
    XdgOpener xdgOpen(environment, opener, test::testDeadline(std::chrono::seconds(5)));
    const auto wayland = X11Connection::unavailable("a Wayland session shows no other app's windows");
    X11Workspace workspace(*wayland, {[&] { return entries; }, {}, {}}, xdgOpen, environment);
    EXPECT_FALSE(workspace.availability().available);

    std::mutex lock;
    std::vector<OpenOutcome> outcomes;
    const auto record = [&](const OpenOutcome& outcome) {
        std::lock_guard guard(lock);
        outcomes.push_back(outcome);
    };
    workspace.launchApp("org.test.Toucher", false, record);
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(started); }));
    workspace.openPage("https://example.org/course", record);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return outcomes.size() == 2;
    }));
    std::lock_guard guard(lock);
    EXPECT_EQ(outcomes[0], (OpenOutcome{std::nullopt, true, std::nullopt})) << "started, no app to be seen";
    EXPECT_EQ(outcomes[1], (OpenOutcome{std::nullopt, false, std::nullopt}));
    std::ifstream page(opened);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(page), {}), "https://example.org/course");
    EXPECT_THROW(workspace.hide(1), OperationError) << "no app can be hidden without seeing it";
}

// Apps and the opener start as a desktop launcher starts them: in the user's home, not in the
// folder Ostrel was started from, and with none of Ostrel's output for their warnings.
TEST(X11WorkspaceLaunch, AnAppAndTheOpenerBeginAtHomeWithoutOurOutput) {
    test::TempDir folder;
    std::filesystem::create_directories(folder / "home");
    std::filesystem::create_directories(folder / "applications");
    // A stand-in that reports where it runs and where its output goes, then warns as apps do.
    const auto reporter = [&](const std::string& name) {
        const std::string report = (folder / name).string();
        const std::string script = folder.write(
            name + ".sh", "#!/bin/sh\nout=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                          "{ readlink /proc/$$/cwd; echo \"$out\"; echo \"$err\"; } > " + report +
                              ".part\necho 'Gtk-WARNING: of the app' >&2\nmv " + report + ".part " + report + "\n");
        EXPECT_EQ(::chmod(script.c_str(), 0700), 0);
        return std::pair(script, report);
    };
    const auto [app, appReport] = reporter("app");
    const auto [opener, openerReport] = reporter("opener");
    folder.write("applications/org.test.Reporter.desktop", entry("Reporter", app + " %U"));
    const auto entries = std::make_shared<const DesktopEntries>(DesktopEntries::scan({folder / "applications"}, ""));
    const std::string home = (folder / "home").string();
    const AppInfo::Environment environment = [home](const std::string& name) -> std::optional<std::string> {
        if (name == "PATH") {
            return "/usr/bin:/bin";
        }
        return name == "HOME" ? std::optional<std::string>(home) : std::nullopt;
    };
    XdgOpener xdgOpen(environment, opener);
    const auto wayland = X11Connection::unavailable("a Wayland session shows no other app's windows");
    X11Workspace workspace(*wayland, {[&] { return entries; }, {}, {}}, xdgOpen, environment);

    workspace.launchApp("org.test.Reporter", true, {});
    workspace.openPage("https://example.org/course", {});
    for (const std::string& report : {appReport, openerReport}) {
        ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(report); })) << report;
        std::ifstream read(report);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}),
                  std::filesystem::canonical(home).string() + "\n/dev/null\n/dev/null\n")
            << report;
    }
}

TEST(X11WorkspaceLaunch, LaunchAppCompletesWithTheInstanceOfItsFirstWindow) {
    test::ManagedDisplay display;
    test::TempDir scripts;
    // The launched program reads its commands from a pipe the test writes, so the test can have
    // it open a window and quit; exec keeps the started pid.
    const std::string fifo = (scripts / "commands").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string script = scripts.write(
        "launch.sh", "#!/bin/sh\nexec " + std::string(OSTREL_TEST_WINDOW) + " --display " + display.name() +
                         " --class Launched <" + fifo + " >/dev/null\n");
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    const int commands = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC); // never blocks, never sees EOF early
    ASSERT_GE(commands, 0);
    const auto send = [&](const std::string& line) {
        ASSERT_EQ(::write(commands, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    };

    Desktop desktop(display.name(), {{"org.test.Launched", entry("Launched", script, "Launched")}});
    std::mutex lock;
    std::vector<OpenOutcome> outcomes;
    desktop.workspace().launchApp("org.test.Launched", true, [&](const OpenOutcome& outcome) {
        std::lock_guard guard(lock);
        outcomes.push_back(outcome);
    });
    send("open main\n");
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return !outcomes.empty();
    }));
    std::optional<AppInstance> launched;
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(outcomes.size(), 1u);
        ASSERT_TRUE(outcomes[0].app) << outcomes[0].error.value_or("");
        EXPECT_TRUE(outcomes[0].started);
        EXPECT_EQ(outcomes[0].app->appID, "org.test.Launched");
        launched = outcomes[0].app;
    }
    const pid_t pid = launched->pid;
    EXPECT_TRUE(desktop.workspace().isRunning(*launched));

    // Running now: the completion comes at once, started = false.
    std::optional<OpenOutcome> again;
    desktop.workspace().launchApp("org.test.Launched", false, [&](const OpenOutcome& outcome) { again = outcome; });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->app, launched);
    EXPECT_FALSE(again->started);

    EXPECT_THROW(desktop.workspace().launchApp("org.test.Missing", true, [](const OpenOutcome&) {}), OperationError);

    send("quit\n");
    ASSERT_TRUE(test::waitUntil([&] { return !desktop.workspace().isRunning(*launched); }));
    ::close(commands);
    if (::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
    }
}

} // namespace
} // namespace ostrel
