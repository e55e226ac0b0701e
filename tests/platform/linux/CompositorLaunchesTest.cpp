// Apps launched on a Wayland desktop while Ostrel runs, from the compositor to the database file:
// the observer (its workspace and window sources among the rest) over the compositor roles, on
// GNOME Shell with our extension and on KWin with our script and bridge, each on its own private
// bus, writing to a store in a temporary folder. The app starts after Ostrel did, its process before
// its first window, and opens a second window once Ostrel watches it; the rows in the file are what
// is checked.

#include "app/signals/Observer.hpp"
#include "core/store/Store.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/SystemRuntime.hpp"
#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"
#include "platform/linux/wayland/CompositorWindows.hpp"
#include "platform/linux/wayland/CompositorWorkspace.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/UnavailablePlatform.hpp"
#include "platform/linux/x11/X11Connection.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"
#include "support/HeadlessGnome.hpp"
#include "support/KWinWithHelper.hpp"
#include "support/PrivateBus.hpp"
#include "support/RawDatabase.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusConnection>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

const std::string notesID = "org.ostrel.TestNotes";

void writeEntries(const std::filesystem::path& data) {
    std::filesystem::create_directories(data / "applications");
    std::ofstream(data / "applications" / (notesID + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Test Notes\nExec=/bin/true\n";
}

// Ostrel's observation as the application runs it on a Wayland desktop whose helper serves the
// session bus at address, with window watching consented to; the roles the desktop has no back
// end for here are not available. Observes from its making until it goes.
class ObservingOstrel {
public:
    ObservingOstrel(const std::string& address, const std::filesystem::path& data)
        : connection_(QDBusConnection::connectToBus(QString::fromStdString(address),
                                                    QStringLiteral("observing-ostrel"))),
          index_({data / "applications"}, "C"), settings_(Settings::InMemory{}),
          store_(folder_ / "quev.sqlite") {
        settings_.set(settingsKeys::windowConsent, true);
        link_ = std::make_unique<CompositorLink>(thread_, connection_, test::busAnswerMs);
        link_->waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        const auto environment = [](const std::string& name) -> std::optional<std::string> {
            return name == "PATH" ? std::optional<std::string>("/usr/bin:/bin") : std::nullopt;
        };
        x11_ = X11Connection::unavailable("a Wayland session");
        opener_ = std::make_unique<XdgOpener>(environment);
        starter_ = std::make_unique<X11Workspace>(
            *x11_, X11Workspace::Sources{[this] { return index_.current(); }, {}, {}}, *opener_, environment);
        workspace_ = std::make_unique<CompositorWorkspace>(
            *link_, *starter_, [this] { return index_.current(); }, environment);
        windows_ = std::make_unique<CompositorWindows>(*link_, settings_);
        Platform platform = unavailable_.platform();
        platform_ = std::make_unique<Platform>(Platform{
            *workspace_, platform.session, platform.activity, *windows_, platform.logins, platform.wifi,
            platform.location, platform.audio, platform.displays, platform.power, platform.scripting,
            platform.events, platform.keychain, platform.appearance, platform.screenCapture});
        onMain([this] {
            observer_ = std::make_unique<Observer>(store_, runtime_, *platform_, settings_, random_, "",
                                                   ExclusionList::defaultList(), Observer::OnNewTriggers{});
            observer_->start();
        });
    }

    // The observer goes first (its sources stop, the writer drains), on its executor; then the roles.
    ~ObservingOstrel() {
        onMain([this] { observer_.reset(); });
        windows_.reset();
        workspace_.reset();
        starter_.reset();
        link_.reset();
        thread_.run([] {});
        connection_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("observing-ostrel"));
    }

    // The apps as Ostrel sees them, for acting as the student would.
    Workspace& workspace() { return *workspace_; }
    // The link to the compositor's helper, whose call timeout the window watching sets to its own.
    CompositorLink& link() { return *link_; }

    // The stored rows about the app (by its id), in the order written: "signal payload" each.
    std::vector<std::string> rowsOf(const std::string& appID) {
        onMain([this] { observer_->writer().flush(); });
        test::RawDatabase file(folder_ / "quev.sqlite");
        std::istringstream rows(file.scalar(
            "SELECT group_concat(signal || ' ' || payload, char(10)) FROM (SELECT signal, payload "
            "FROM observations WHERE signal NOT IN ('apps.running', 'windows') AND payload LIKE "
            "'%\"bundleID\":\"" +
            appID + "\"%' ORDER BY id)"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(rows, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Waits (at most 30 s) until a row of that signal about the app is stored.
    bool waitForRow(const std::string& appID, const std::string& signal) {
        return test::waitUntil([&] { return count(rowsOf(appID), signal) > 0; }, std::chrono::seconds(30));
    }

    static std::size_t count(const std::vector<std::string>& rows, const std::string& signal) {
        return static_cast<std::size_t>(std::ranges::count_if(
            rows, [&](const std::string& row) { return row.rfind(signal + " ", 0) == 0; }));
    }

private:
    // Runs body on the runtime's main executor and waits for it: the observer lives there.
    void onMain(const std::function<void()>& body) {
        std::promise<void> done;
        runtime_.main().post([&] {
            body();
            done.set_value();
        });
        done.get_future().wait();
    }

    test::TempDir folder_;
    BusThread thread_;
    QDBusConnection connection_;
    DesktopAppIndex index_;
    Settings settings_;
    std::unique_ptr<CompositorLink> link_;
    std::unique_ptr<X11Connection> x11_;
    std::unique_ptr<XdgOpener> opener_;
    std::unique_ptr<X11Workspace> starter_;
    std::unique_ptr<CompositorWorkspace> workspace_;
    std::unique_ptr<CompositorWindows> windows_;
    UnavailablePlatform unavailable_;
    std::unique_ptr<Platform> platform_;
    SystemRuntime runtime_;
    SecureRandom random_;
    Store store_;
    std::unique_ptr<Observer> observer_;
};

// What the rows of an app launched while Ostrel ran must hold: its launch, once and first; the
// focus of its first window (tracked when it is watched, a moment after the launch, as on X11);
// and the second window, opened while watched.
void expectLaunchedAndWatched(const std::vector<std::string>& rows) {
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().rfind("app.launch ", 0), 0U) << rows.front();
    EXPECT_NE(rows.front().find("\"name\":\"Test Notes\""), std::string::npos) << rows.front();
    EXPECT_EQ(ObservingOstrel::count(rows, "app.launch"), 1U);
    EXPECT_GE(ObservingOstrel::count(rows, "window.focus"), 1U);
    EXPECT_EQ(ObservingOstrel::count(rows, "window.open"), 1U);
}

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) {
        text += row + "\n";
    }
    return text;
}

TEST(WaylandLaunches, GnomeShellRecordsATerminalStartedWhileOstrelRuns) {
    if (const auto why = test::HeadlessGnome::whyNot()) {
        GTEST_SKIP() << *why;
    }
    test::HeadlessGnome gnome(OSTREL_GNOME_EXTENSION, writeEntries);
    ASSERT_TRUE(gnome.answers()) << gnome.output();
    ObservingOstrel ostrel(gnome.address(), gnome.dataFolder());

    const test::HeadlessGnome::Client terminal = gnome.startTerminalServer();
    gnome.openTerminal(terminal, notesID, "First page");
    ASSERT_TRUE(ostrel.waitForRow(notesID, "app.launch")) << joined(ostrel.rowsOf(notesID));
    // A shell that never had input focuses no window started without an activation token: the
    // student brings it forward, as from the dock. The watching has set the link's calls to its
    // own second; the headless shell, drawing in software on a loaded machine, may take longer.
    ostrel.link().setTimeout(std::chrono::milliseconds(test::busAnswerMs));
    ostrel.workspace().activate(terminal.pid);
    ASSERT_TRUE(ostrel.waitForRow(notesID, "window.focus")) << joined(ostrel.rowsOf(notesID));
    gnome.openTerminal(terminal, notesID, "Second page");
    ASSERT_TRUE(ostrel.waitForRow(notesID, "window.open")) << joined(ostrel.rowsOf(notesID));

    const std::vector<std::string> rows = ostrel.rowsOf(notesID);
    expectLaunchedAndWatched(rows);
    EXPECT_EQ(ObservingOstrel::count(rows, "app.quit"), 0U) << joined(rows);
}

TEST(WaylandLaunches, KWinRecordsAQtAppStartedWhileOstrelRuns) {
    if (const auto missing = test::KWinWithHelper::missing()) {
        GTEST_SKIP() << *missing;
    }
    test::KWinWithHelper kwin(
        {OSTREL_GNOME_EXTENSION, OSTREL_KWIN_SCRIPT, OSTREL_KWIN_BRIDGE, OSTREL_TEST_WAYLAND_WINDOW},
        writeEntries);
    ASSERT_TRUE(kwin.answers()) << kwin.log();
    ObservingOstrel ostrel(kwin.address(), kwin.dataFolder());

    const test::KWinWithHelper::Client app = kwin.open(notesID, "", true);
    ASSERT_TRUE(kwin.command(app, "open First page"));
    ASSERT_TRUE(ostrel.waitForRow(notesID, "window.focus")) << joined(ostrel.rowsOf(notesID)) << kwin.log();
    ASSERT_TRUE(kwin.command(app, "open Second page"));
    ASSERT_TRUE(ostrel.waitForRow(notesID, "window.open")) << joined(ostrel.rowsOf(notesID)) << kwin.log();

    const std::vector<std::string> rows = ostrel.rowsOf(notesID);
    expectLaunchedAndWatched(rows);
    EXPECT_EQ(ObservingOstrel::count(rows, "app.quit"), 0U) << joined(rows);
}

} // namespace
} // namespace ostrel
