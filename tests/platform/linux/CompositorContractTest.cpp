// One table of cases for org.ostrel.Compositor1, run against every side that serves it: the fake
// compositor of ours on a private bus, and GNOME Shell itself (headless, with our extension) where
// it runs. Each case checks the service on the bus and, through CompositorWorkspace and
// CompositorWindows, what the roles make of it.

#include "core/foundation/Json.hpp"
#include "core/foundation/Url.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/wayland/CompositorClients.hpp"
#include "platform/linux/wayland/CompositorHelperInstaller.hpp"
#include "platform/linux/wayland/CompositorKeepAbove.hpp"
#include "platform/linux/wayland/CompositorOwnWindows.hpp"
#include "platform/linux/wayland/CompositorDisplays.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"
#include "platform/linux/wayland/CompositorWindows.hpp"
#include "platform/linux/wayland/CompositorWorkspace.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/wayland/GnomeShellExtensions.hpp"
#include "platform/linux/LinuxActivity.hpp"
#include "platform/linux/xdg/RecentDocuments.hpp"
#include "platform/linux/x11/X11Connection.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "support/FakeCompositor.hpp"
#include "support/GtkWindowProgram.hpp"
#include "support/HeadlessGnome.hpp"
#include "support/KWinWithHelper.hpp"
#include "support/Printers.hpp"
#include "support/PrivateBus.hpp"
#include "support/RecentFiles.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

const QString service = QStringLiteral("org.ostrel.Compositor1");
const QString objectPath = QStringLiteral("/org/ostrel/Compositor1");
const QString unknownWindow = QStringLiteral("org.ostrel.Compositor1.Error.UnknownWindow");
const QString invalidArgument = QStringLiteral("org.ostrel.Compositor1.Error.InvalidArgument");
const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// The app the cases open, installed for the roles (and the shell) to find; the other one has no
// desktop entry.
const std::string notesID = "org.ostrel.TestNotes";
const std::string notesName = "Test Notes";
const std::string strayID = "org.ostrel.Stray";

QVariant id(std::uint64_t value) { return QVariant::fromValue(qulonglong(value)); }

// ---- The sides ----

// What serves the contract, and the clients a case opens on it.
class CompositorSide {
public:
    struct Client {
        int pid = 0;
        std::string appID;
        std::string key; // the side's own handle of the client
    };

    virtual ~CompositorSide() = default;
    virtual std::string address() const = 0;
    // The folder whose applications/ subfolder holds the test apps' desktop entries.
    virtual std::filesystem::path dataFolder() const = 0;
    // A client showing one normal window with that title under that app id.
    virtual Client open(const std::string& appID, const std::string& title) = 0;
    // The client changes its window's title.
    virtual void retitle(const Client& client, const std::string& title) = 0;
    // Whether the client process has ended (always once a fake client's window closed).
    virtual bool ended(const Client& client) = 0;
    // A real GTK app's window with that title under that app id (test::GtkWindowProgram) where
    // the side runs real clients; the side's own client elsewhere. Not retitled nor ended.
    virtual Client openGtk(const std::string& appID, const std::string& title) { return open(appID, title); }
    // Why openGtk cannot start a GTK app here, or nothing.
    virtual std::optional<std::string> gtkMissing() const { return std::nullopt; }
    // Mousepad, a GTK 3 editor as students have it, showing its first window where the side runs
    // real clients and it is installed; nothing elsewhere.
    virtual std::optional<Client> openMousepad() { return std::nullopt; }
    // Rearranges the monitors (the first primary) where the side's are ours to set; false where
    // they are the compositor's own.
    virtual bool setMonitors(const std::vector<test::FakeCompositor::Monitor>&) { return false; }
};

const std::string mousepadID = "org.xfce.mousepad";

// Mousepad on a side's Wayland display, its own instance (no other to hand the window to), kept
// in programs (stopped by its pid when they go); nothing where it is not installed.
std::optional<CompositorSide::Client> startMousepad(std::vector<std::string> environment,
                                                    std::vector<std::unique_ptr<test::StartedProgram>>& programs) {
    const char* const mousepad = "/usr/bin/mousepad";
    if (!std::filesystem::exists(mousepad)) {
        return std::nullopt;
    }
    environment.push_back("GDK_BACKEND=wayland");
    environment.push_back("NO_AT_BRIDGE=1");
    programs.push_back(std::make_unique<test::StartedProgram>(mousepad, std::vector<std::string>{"--disable-server"},
                                                              environment, std::string()));
    return CompositorSide::Client{programs.back()->pid(), mousepadID, "mousepad"};
}

void writeEntries(const std::filesystem::path& data) {
    std::filesystem::create_directories(data / "applications");
    std::ofstream(data / "applications" / (notesID + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << notesName << "\nExec=/bin/true\n";
}

class FakeSide final : public CompositorSide {
public:
    FakeSide() { writeEntries(folder_.path()); }

    std::string address() const override { return bus_.address(); }
    std::filesystem::path dataFolder() const override { return folder_.path(); }

    Client open(const std::string& appID, const std::string& title) override {
        // No process runs under these pids: the workspace reads the same (absent) start time
        // whenever it looks, as it would of a process that stays.
        const int pid = 4190000 + nextClient_++;
        test::FakeCompositor::Window window;
        window.appID = appID;
        window.pid = pid;
        window.title = title;
        window.x = 40;
        window.y = 60;
        const std::uint64_t opened = compositor_.open(window);
        return {pid, appID, std::to_string(opened)};
    }

    void retitle(const Client& client, const std::string& title) override {
        compositor_.retitle(std::stoull(client.key), title);
    }

    bool setMonitors(const std::vector<test::FakeCompositor::Monitor>& monitors) override {
        compositor_.setMonitors(monitors);
        return true;
    }

    bool ended(const Client& client) override {
        // A fake client obeys a polite close at once.
        const std::uint64_t window = std::stoull(client.key);
        const auto asked = compositor_.closeRequests();
        if (compositor_.has(window) && std::ranges::find(asked, window) != asked.end()) {
            compositor_.close(window);
        }
        return !compositor_.has(window);
    }

private:
    test::PrivateBus bus_;
    test::TempDir folder_;
    test::FakeCompositor compositor_{bus_.address()};
    int nextClient_ = 0;
};

// GNOME Shell itself, headless with our extension (test::HeadlessGnome), foot terminals its clients.
class GnomeSide final : public CompositorSide {
public:
    static std::optional<std::string> whyNot() { return test::HeadlessGnome::whyNot(); }

    GnomeSide() : gnome_(OSTREL_GNOME_EXTENSION, writeEntries) {}

    std::string address() const override { return gnome_.address(); }
    std::filesystem::path dataFolder() const override { return gnome_.dataFolder(); }
    bool answers() { return gnome_.answers(); }
    std::string output() const { return gnome_.output(); }

    Client open(const std::string& appID, const std::string& title) override {
        const test::HeadlessGnome::Client client = gnome_.open(appID, title);
        return {client.pid, appID, std::to_string(client.index)};
    }

    void retitle(const Client& client, const std::string& title) override { gnome_.retitle(of(client), title); }
    bool ended(const Client& client) override { return gnome_.ended(of(client)); }

    Client openGtk(const std::string& appID, const std::string& title) override {
        gtk_.push_back(std::make_unique<test::GtkWindowProgram>(gnome_.clientEnvironment(), appID, title));
        return {gtk_.back()->pid(), appID, "gtk"};
    }
    std::optional<std::string> gtkMissing() const override { return test::GtkWindowProgram::missing(); }
    std::optional<Client> openMousepad() override { return startMousepad(gnome_.clientEnvironment(), programs_); }

private:
    static test::HeadlessGnome::Client of(const Client& client) { return {client.pid, std::stoul(client.key)}; }

    test::HeadlessGnome gnome_;
    std::vector<std::unique_ptr<test::GtkWindowProgram>> gtk_;
    std::vector<std::unique_ptr<test::StartedProgram>> programs_;
};

// Our extension's entry for GNOME Shell 45 and later, run by gjs inside a stand-in of the Shell
// (tests/support/shell-stub): the entry as the installer writes it, with only the Shell's own
// imports (Meta, Shell, the Extension class and the Shell's version) pointed at the stand-ins; GLib
// and Gio are the real ones, on a private session bus. Its clients are windows the stand-in opens
// when asked on its control object; they obey a polite close at once. No real Shell 45 runs here
// (Debian 12 has Shell 43).
class ModulesStubSide final : public CompositorSide {
public:
    ModulesStubSide() {
        writeEntries(dataFolder());
        const std::filesystem::path extension = folder_ / "ostrel@ostrel.org";
        if (const auto failure = CompositorHelperInstaller::writeVariant(OSTREL_GNOME_EXTENSION, CompositorHelperInstaller::GnomeVariant::modules,
                                                                        extension, CompositorClients::ours())) {
            throw std::runtime_error(*failure);
        }
        std::ifstream in(extension / "extension.js");
        std::string entry((std::istreambuf_iterator<char>(in)), {});
        const std::string stubs = std::string("file://") + OSTREL_SHELL_STUB + "/";
        for (const auto& [shellImport, stub] : std::vector<std::pair<std::string, std::string>>{
                 {"'gi://Meta'", "Meta.js"},
                 {"'gi://Shell'", "Shell.js"},
                 {"'resource:///org/gnome/shell/extensions/extension.js'", "extension.js"},
                 {"'resource:///org/gnome/shell/misc/config.js'", "config.js"}}) {
            const std::size_t at = entry.find(shellImport);
            if (at == std::string::npos) {
                throw std::runtime_error("the entry no longer imports " + shellImport + ": the stand-in needs a look");
            }
            entry.replace(at, shellImport.size(), "'" + stubs + stub + "'");
        }
        std::ofstream(extension / "extension.js", std::ios::trunc) << entry;
        shell_ = std::make_unique<test::StartedProgram>(
            "/usr/bin/gjs", std::vector<std::string>{"-m", std::string(OSTREL_SHELL_STUB) + "/shell.js", extension.string()},
            std::vector<std::string>{"HOME=" + folder_.path().string(), "XDG_DATA_HOME=" + dataFolder().string(),
                                     "XDG_DATA_DIRS=" + dataFolder().string(), "LANG=C.UTF-8",
                                     "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()},
            std::string());
        control_ = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("shell-stub-control"));
    }

    ~ModulesStubSide() override {
        control_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("shell-stub-control"));
    }

    // gjs comes with gnome-shell.
    static std::optional<std::string> whyNot() {
        if (!std::filesystem::exists("/usr/bin/gjs")) {
            return "gjs is not installed (it comes with gnome-shell, which scripts/packages.txt lists)";
        }
        return std::nullopt;
    }

    // Waits until the extension answers on the bus; false past the limit or when gjs ended.
    bool answers() {
        return test::waitUntil([&] {
                   QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("Describe"));
                   return control_.call(call, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage || shell_->hasExited();
               }) &&
               !shell_->hasExited();
    }

    std::string output() { return shell_->hasExited() ? shell_->finish().err : std::string(); }

    std::string address() const override { return bus_.address(); }
    std::filesystem::path dataFolder() const override { return folder_ / "data"; }

    Client open(const std::string& appID, const std::string& title) override {
        const int pid = 4195000 + nextClient_++;
        const QDBusMessage reply = stub(QStringLiteral("Open"), {QString::fromStdString(appID), QString::fromStdString(title), pid});
        return {pid, appID, std::to_string(reply.arguments().value(0).toULongLong())};
    }

    void retitle(const Client& client, const std::string& title) override {
        stub(QStringLiteral("Retitle"), {id(std::stoull(client.key)), QString::fromStdString(title)});
    }

    bool ended(const Client& client) override { return !stub(QStringLiteral("Managed"), {id(std::stoull(client.key))}).arguments().value(0).toBool(); }

    bool setMonitors(const std::vector<test::FakeCompositor::Monitor>& monitors) override {
        QDBusArgument list;
        list.beginArray(QMetaType::fromType<QList<int>>());
        for (const auto& m : monitors) {
            list << QList<int>{m.x, m.y, m.width, m.height, m.workX, m.workY, m.workWidth, m.workHeight};
        }
        list.endArray();
        stub(QStringLiteral("SetMonitors"), {QVariant::fromValue(list)});
        return true;
    }

    QDBusMessage stub(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.ostrel.test.ShellStub"), QStringLiteral("/org/ostrel/test/ShellStub"),
                                                           QStringLiteral("org.ostrel.test.ShellStub"), method);
        call.setArguments(arguments);
        const QDBusMessage reply = control_.call(call, QDBus::Block, test::busAnswerMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            throw std::runtime_error("the stand-in shell refused " + method.toStdString() + ": " + reply.errorMessage().toStdString());
        }
        return reply;
    }

private:
    test::TempDir folder_;
    test::PrivateBus bus_;
    std::unique_ptr<test::StartedProgram> shell_;
    QDBusConnection control_{QString()};
    int nextClient_ = 0;
};

// KWin on a virtual output with our script and bridge (test::KWinWithHelper); its clients are our
// Wayland test window on Qt's Wayland platform.
class KWinSide final : public CompositorSide {
public:
    using Order = test::KWinWithHelper::Order;

    static std::optional<std::string> missing() { return test::KWinWithHelper::missing(); }

    // screenLocker: KWin runs its screen locker, which serves org.freedesktop.ScreenSaver.
    explicit KWinSide(Order order = Order::bridgeFirst, bool screenLocker = false)
        : kwin_({OSTREL_GNOME_EXTENSION, OSTREL_KWIN_SCRIPT, OSTREL_KWIN_BRIDGE, OSTREL_TEST_WAYLAND_WINDOW}, writeEntries, order,
                screenLocker) {}

    std::string socket() const { return kwin_.socket(); }
    std::string address() const override { return kwin_.address(); }
    std::filesystem::path dataFolder() const override { return kwin_.dataFolder(); }
    bool answers() { return kwin_.answers(); }
    std::string log() const { return kwin_.log(); }

    Client open(const std::string& appID, const std::string& title) override {
        const test::KWinWithHelper::Client client = kwin_.open(appID, title);
        return {client.pid, appID, std::to_string(client.index)};
    }

    void retitle(const Client& client, const std::string& title) override { kwin_.retitle(of(client), title); }
    bool ended(const Client& client) override { return kwin_.ended(of(client)); }

    Client openGtk(const std::string& appID, const std::string& title) override {
        std::vector<std::string> environment = kwin_.environment();
        environment.push_back(std::string("WAYLAND_DISPLAY=") + test::KWinWithHelper::display);
        gtk_.push_back(std::make_unique<test::GtkWindowProgram>(environment, appID, title));
        return {gtk_.back()->pid(), appID, "gtk"};
    }
    std::optional<std::string> gtkMissing() const override { return test::GtkWindowProgram::missing(); }
    std::optional<Client> openMousepad() override {
        std::vector<std::string> environment = kwin_.environment();
        environment.push_back(std::string("WAYLAND_DISPLAY=") + test::KWinWithHelper::display);
        return startMousepad(std::move(environment), programs_);
    }

private:
    static test::KWinWithHelper::Client of(const Client& client) { return {client.pid, std::stoul(client.key)}; }

    test::KWinWithHelper kwin_;
    std::vector<std::unique_ptr<test::GtkWindowProgram>> gtk_;
    std::vector<std::unique_ptr<test::StartedProgram>> programs_;
};

// ---- What a case works with ----

// The bus as a client of the contract sees it, and the roles over it.
class Contract {
public:
    explicit Contract(CompositorSide& side)
        : side_(side), connection_(QDBusConnection::connectToBus(QString::fromStdString(side.address()), connectionName())),
          index_({side.dataFolder() / "applications"}, "C"), settings_(Settings::InMemory{}) {
        for (const char* name : {"AppStarted", "AppQuit", "WindowOpened", "WindowClosed", "WindowFocused", "WindowMoved",
                                 "WindowMinimized", "WindowRetitled"}) {
            listeners_.push_back(thread_.listen(connection_, service, objectPath, service, QString::fromLatin1(name),
                                                [this](const QDBusMessage& message) {
                                                    std::lock_guard guard(lock_);
                                                    signals_.push_back(message);
                                                    heard_.push_back(message);
                                                }));
        }
        settings_.set(settingsKeys::windowConsent, true);
        link_ = std::make_unique<CompositorLink>(thread_, connection_, test::busAnswerMs);
        link_->waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        const auto environment = [](const std::string& name) -> std::optional<std::string> {
            return name == "PATH" ? std::optional<std::string>("/usr/bin:/bin") : std::nullopt;
        };
        x11_ = X11Connection::unavailable("a Wayland session");
        opener_ = std::make_unique<XdgOpener>(environment);
        starter_ = std::make_unique<X11Workspace>(*x11_, X11Workspace::Sources{[this] { return index_.current(); }, {}, {}},
                                                  *opener_, environment);
        workspace_ = std::make_unique<CompositorWorkspace>(*link_, *starter_, [this] { return index_.current(); }, environment);
        windows_ = std::make_unique<CompositorWindows>(*link_, settings_);
        displays_ = std::make_unique<CompositorDisplays>(*link_);
        subscription_ = workspace_->subscribe(events_, [this](const WorkspaceEvent& event) {
            std::lock_guard guard(lock_);
            workspaceEvents_.push_back(event);
        });
    }

    ~Contract() {
        subscription_.cancel();
        displays_.reset();
        windows_.reset();
        workspace_.reset();
        starter_.reset();
        link_.reset();
        listeners_.clear();
        thread_.run([] {});
        connection_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name_);
    }

    CompositorSide& side() { return side_; }
    CompositorLink& link() { return *link_; }
    CompositorWorkspace& workspace() { return *workspace_; }
    CompositorWindows& windows() { return *windows_; }
    CompositorDisplays& displays() { return *displays_; }

    QDBusMessage call(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, objectPath, service, method);
        message.setArguments(arguments);
        return connection_.call(message, QDBus::Block, test::busAnswerMs);
    }

    // The first signal of that name, after the ones already taken, for which match holds; waits
    // for it. Signals passed over stay for later waits.
    std::optional<QDBusMessage> signal(const QString& name, const std::function<bool(const QVariantList&)>& match) {
        std::optional<QDBusMessage> found;
        test::waitUntil(
            [&] {
                std::lock_guard guard(lock_);
                for (std::size_t index = 0; index < signals_.size(); ++index) {
                    if (signals_[index].member() == name && match(signals_[index].arguments())) {
                        found = signals_[index];
                        signals_.erase(signals_.begin() + static_cast<std::ptrdiff_t>(index));
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(20));
        return found;
    }

    // The position of the first signal named name about window id among those recorded, or -1.
    int order(const QString& name, std::uint64_t window) {
        std::lock_guard guard(lock_);
        for (std::size_t index = 0; index < signals_.size(); ++index) {
            const QVariantList arguments = signals_[index].arguments();
            if (signals_[index].member() == name && !arguments.isEmpty() &&
                busValues::dictionary(arguments[0]).value(QStringLiteral("id")).toULongLong() == window) {
                return static_cast<int>(index);
            }
        }
        return -1;
    }

    // Opens a client and waits until the helper serves its window; gives the window's id.
    std::pair<CompositorSide::Client, std::uint64_t> open(const std::string& appID, const std::string& title) {
        return served(side_.open(appID, title));
    }
    // The same with a real GTK app where the side runs real clients (CompositorSide::openGtk).
    std::pair<CompositorSide::Client, std::uint64_t> openGtk(const std::string& appID, const std::string& title) {
        return served(side_.openGtk(appID, title));
    }

    // Waits until the helper serves the client's window; gives the window's id.
    std::pair<CompositorSide::Client, std::uint64_t> served(const CompositorSide::Client& client) {
        const auto opened = signal(QStringLiteral("WindowOpened"), [&](const QVariantList& arguments) {
            return busValues::dictionary(arguments.value(0)).value(QStringLiteral("pid")).toInt() == client.pid;
        });
        if (!opened) {
            throw std::runtime_error("the helper served no window of the client");
        }
        return {client, busValues::dictionary(opened->arguments()[0]).value(QStringLiteral("id")).toULongLong()};
    }

    std::vector<WorkspaceEvent> workspaceEvents() {
        std::lock_guard guard(lock_);
        return workspaceEvents_;
    }

    // The names of the app and window signals about pid, in the order they arrived (taken or not).
    std::vector<std::string> heardOf(int pid) {
        std::lock_guard guard(lock_);
        std::vector<std::string> names;
        for (const QDBusMessage& message : heard_) {
            const QVariantList arguments = message.arguments();
            const bool about = message.member() == QStringLiteral("AppQuit")
                                   ? arguments.value(1).toInt() == pid
                                   : busValues::dictionary(arguments.value(0)).value(QStringLiteral("pid")).toInt() == pid;
            if (about && !arguments.isEmpty()) {
                names.push_back(message.member().toStdString());
            }
        }
        return names;
    }

    QVariantMap window(std::uint64_t window) {
        const QDBusMessage reply = call(QStringLiteral("GetWindow"), {id(window)});
        return reply.type() == QDBusMessage::ReplyMessage ? busValues::dictionary(reply.arguments().value(0)) : QVariantMap();
    }

    // The window once the compositor stopped placing it: a shell under load may still move a
    // window it has already announced, so a read right after opening can be overtaken.
    QVariantMap settledWindow(std::uint64_t id) {
        QVariantMap last = window(id);
        int same = 0;
        test::waitUntil([&] {
            const QVariantMap now = window(id);
            same = (!now.isEmpty() && now == last) ? same + 1 : 0;
            last = now;
            return same >= 100;
        });
        return last;
    }

private:
    QString connectionName() {
        static std::atomic<int> next{0};
        name_ = QStringLiteral("compositor-contract-%1").arg(next++);
        return name_;
    }

    CompositorSide& side_;
    QString name_;
    BusThread thread_;
    QDBusConnection connection_;
    test::TempDir folder_;
    DesktopAppIndex index_;
    Settings settings_;
    std::vector<BusListener> listeners_;
    std::unique_ptr<CompositorLink> link_;
    std::unique_ptr<X11Connection> x11_;
    std::unique_ptr<XdgOpener> opener_;
    std::unique_ptr<X11Workspace> starter_;
    std::unique_ptr<CompositorWorkspace> workspace_;
    std::unique_ptr<CompositorWindows> windows_;
    std::unique_ptr<CompositorDisplays> displays_;
    SystemClock clock_;
    ThreadExecutor events_{"contract-events", clock_};
    Subscription subscription_;
    std::mutex lock_;
    std::vector<QDBusMessage> signals_;
    std::vector<QDBusMessage> heard_; // every signal, in arrival order
    std::vector<WorkspaceEvent> workspaceEvents_;
};

// ---- The table ----

struct ContractCase {
    const char* name;
    std::function<void(Contract&)> run;
};

bool hasEvent(const std::vector<WorkspaceEvent>& events, WorkspaceEvent::Kind kind, int pid) {
    return std::ranges::any_of(events, [&](const WorkspaceEvent& e) { return e.kind == kind && e.app && e.app->pid == pid; });
}

const std::vector<ContractCase>& contractCases() {
    static const std::vector<ContractCase> cases{
        {"DescribesItselfAtOurVersion",
         [](Contract& c) {
             const QDBusMessage reply = c.call(QStringLiteral("Describe"));
             ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
             ASSERT_EQ(reply.arguments().size(), 2);
             EXPECT_EQ(reply.arguments()[0].toUInt(), CompositorLink::version);
             EXPECT_FALSE(reply.arguments()[1].toString().isEmpty());
             EXPECT_TRUE(c.link().availability().available) << c.link().availability().reason;
             EXPECT_EQ(c.link().availability().via, reply.arguments()[1].toString().toStdString());
         }},
        {"RefusesEveryRequestForAWindowItDoesNotServe",
         [](Contract& c) {
             const QVariantList frame{10, 10, 300, 200};
             for (const std::uint64_t unknown : {std::uint64_t(0), std::uint64_t(987654321987)}) {
                 for (const char* method : {"GetWindow", "Activate", "Minimize", "Unminimize", "Close", "MoveResize", "KeepAbove"}) {
                     QVariantList arguments{id(unknown)};
                     if (QString::fromLatin1(method) == QStringLiteral("MoveResize")) {
                         arguments.append(frame);
                     }
                     const QDBusMessage reply = c.call(QString::fromLatin1(method), arguments);
                     EXPECT_EQ(reply.errorName(), unknownWindow) << method << " " << unknown;
                 }
             }
         }},
        {"RefusesBadArgumentsAndLeavesTheWindowAlone",
         [](Contract& c) {
             const auto [client, window] = c.open(notesID, "Arguments");
             const QVariantMap before = c.settledWindow(window);
             ASSERT_FALSE(before.isEmpty());
             struct Bad {
                 const char* method;
                 QVariantList arguments;
                 QString error;
             };
             const std::vector<Bad> bad{
                 {"MoveResize", {id(window), 10, 10, 0, 200}, invalidArgument},
                 {"MoveResize", {id(window), 10, 10, 300, -5}, invalidArgument},
                 {"MoveResize", {id(window), 10, 10, 40000, 200}, invalidArgument},
                 {"MoveResize", {id(window), -40000, 10, 300, 200}, invalidArgument},
                 {"MoveResize", {id(window), 10, 99999, 300, 200}, invalidArgument},
                 {"MoveResize", {id(window)}, invalidArgs},
                 {"Activate", {QStringLiteral("1")}, invalidArgs},
                 {"Minimize", {id(window), true}, invalidArgs},
                 {"GetWindow", {}, invalidArgs},
             };
             for (const Bad& each : bad) {
                 const QDBusMessage reply = c.call(QString::fromLatin1(each.method), each.arguments);
                 EXPECT_EQ(reply.errorName(), each.error) << each.method << " with " << each.arguments.size() << " arguments";
             }
             const QVariantMap after = c.window(window);
             for (const char* key : {"x", "y", "width", "height", "minimized"}) {
                 EXPECT_EQ(after.value(QString::fromLatin1(key)), before.value(QString::fromLatin1(key))) << key;
             }
         }},
        {"AnnouncesAnAppRightAfterItsFirstWindowWhichLaunchesItAsARegularApp",
         [](Contract& c) {
             const CompositorSide::Client client = c.side().open(notesID, "First page");
             const auto ofClient = [&](const QVariantList& a) {
                 return busValues::dictionary(a.value(0)).value(QStringLiteral("pid")).toInt() == client.pid;
             };
             const auto started = c.signal(QStringLiteral("AppStarted"), ofClient);
             ASSERT_TRUE(started);
             const auto opened = c.signal(QStringLiteral("WindowOpened"), ofClient);
             ASSERT_TRUE(opened);
             const auto window = CompositorLink::windowFrom(busValues::dictionary(opened->arguments()[0]));
             ASSERT_TRUE(window);
             EXPECT_EQ(window->appID, notesID);
             EXPECT_EQ(window->title, "First page");
             EXPECT_FALSE(window->dialog);
             EXPECT_GT(window->frame.width, 0);
             // The window first, then the app that starts with it, listing it.
             const std::vector<std::string> heard = c.heardOf(client.pid);
             ASSERT_GE(heard.size(), 2U);
             EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 2),
                       (std::vector<std::string>{"WindowOpened", "AppStarted"}));
             const auto app = CompositorLink::appFrom(busValues::dictionary(started->arguments()[0]));
             ASSERT_TRUE(app);
             EXPECT_EQ(app->appID, notesID);
             EXPECT_EQ(app->windows, std::vector<std::uint64_t>{window->id});

             const QDBusMessage state = c.call(QStringLiteral("GetState"));
             ASSERT_EQ(state.type(), QDBusMessage::ReplyMessage) << state.errorMessage().toStdString();
             ASSERT_TRUE(test::waitUntil([&] { return c.link().picture().window(window->id) != nullptr; }));
             const CompositorPicture picture = c.link().picture();
             const CompositorApp* listed = picture.appOf(*picture.window(window->id));
             ASSERT_NE(listed, nullptr);
             EXPECT_EQ(listed->windows, std::vector<std::uint64_t>{window->id});

             // The roles: one app, known by its desktop entry, with one standard window, launched
             // once and as the regular app it is, so that the observers record it.
             ASSERT_TRUE(test::waitUntil([&] { return c.workspace().instance(client.pid).has_value(); }));
             const auto apps = c.workspace().runningApps();
             const auto running = std::ranges::find(apps, client.pid, &RunningApp::pid);
             ASSERT_NE(running, apps.end());
             EXPECT_EQ(running->bundleID, notesID);
             EXPECT_EQ(running->name, notesName);
             EXPECT_TRUE(running->regular);
             EXPECT_TRUE(test::waitUntil([&] { return hasEvent(c.workspaceEvents(), WorkspaceEvent::Kind::launched, client.pid); }));
             std::vector<RunningApp> launches;
             for (const WorkspaceEvent& event : c.workspaceEvents()) {
                 if (event.kind == WorkspaceEvent::Kind::launched && event.app && event.app->pid == client.pid) {
                     launches.push_back(*event.app);
                 }
             }
             ASSERT_EQ(launches.size(), 1U);
             EXPECT_TRUE(launches.front().regular);
             EXPECT_EQ(launches.front().bundleID, notesID);
             const auto elements = c.windows().windows(client.pid);
             ASSERT_TRUE(elements);
             EXPECT_EQ(*elements, (std::vector<WindowElement>{WindowElement{client.pid, window->id}}));
             EXPECT_EQ(c.windows().subrole(elements->front()), std::string(accessibility::standardWindow));
             EXPECT_EQ(c.windows().title(elements->front()), "First page");
         }},
        {"AnAppIDWithoutADesktopEntryIsStillOneAppNamedByIt",
         [](Contract& c) {
             const auto [client, window] = c.open(strayID, "Untitled document - not a name");
             ASSERT_TRUE(test::waitUntil([&] { return c.workspace().instance(client.pid).has_value(); }));
             const auto apps = c.workspace().runningApps();
             const auto listed = std::ranges::find(apps, client.pid, &RunningApp::pid);
             ASSERT_NE(listed, apps.end());
             EXPECT_EQ(listed->bundleID, strayID);
             EXPECT_EQ(listed->name, strayID);
             EXPECT_EQ(std::ranges::count(apps, client.pid, &RunningApp::pid), 1);
             EXPECT_EQ(c.workspace().instance(client.pid)->appID, strayID);
         }},
        {"TellsOfANewTitle",
         [](Contract& c) {
             const auto [client, window] = c.open(notesID, "Before");
             c.side().retitle(client, "After the change");
             const auto retitled = c.signal(QStringLiteral("WindowRetitled"), [&](const QVariantList& a) {
                 return a.value(0).toULongLong() == window && a.value(1).toString() == QStringLiteral("After the change");
             });
             ASSERT_TRUE(retitled);
             EXPECT_EQ(c.window(window).value(QStringLiteral("title")).toString(), QStringLiteral("After the change"));
             // The roles read their own picture, which has it once the link took the signal in.
             EXPECT_TRUE(test::waitUntil([&] { return c.windows().title({client.pid, window}) == "After the change"; }));
         }},
        {"MinimisesAndRestoresAndTheWorkspaceSeesTheAppHideAndShow",
         [](Contract& c) {
             const auto [client, window] = c.open(notesID, "Hide me");
             ASSERT_TRUE(test::waitUntil([&] { return c.workspace().instance(client.pid).has_value(); }));
             c.workspace().hide(client.pid);
             ASSERT_TRUE(c.signal(QStringLiteral("WindowMinimized"),
                                  [&](const QVariantList& a) { return a.value(0).toULongLong() == window && a.value(1).toBool(); }));
             EXPECT_TRUE(test::waitUntil([&] { return c.windows().minimized({client.pid, window}) == std::optional(true); }));
             EXPECT_TRUE(test::waitUntil([&] { return hasEvent(c.workspaceEvents(), WorkspaceEvent::Kind::hidden, client.pid); }));
             c.workspace().unhide(client.pid);
             ASSERT_TRUE(c.signal(QStringLiteral("WindowMinimized"),
                                  [&](const QVariantList& a) { return a.value(0).toULongLong() == window && !a.value(1).toBool(); }));
             EXPECT_TRUE(test::waitUntil([&] { return c.windows().minimized({client.pid, window}) == std::optional(false); }));
             EXPECT_TRUE(test::waitUntil([&] { return hasEvent(c.workspaceEvents(), WorkspaceEvent::Kind::unhidden, client.pid); }));
             // Asked directly, each answers that it was done.
             EXPECT_TRUE(c.call(QStringLiteral("Minimize"), {id(window)}).arguments().value(0).toBool());
             EXPECT_TRUE(c.call(QStringLiteral("Unminimize"), {id(window)}).arguments().value(0).toBool());
         }},
        {"ActivatingFocusesTheWindowAndBringsItsAppToTheFront",
         [](Contract& c) {
             const auto [first, firstWindow] = c.open(notesID, "Behind");
             const auto [second, secondWindow] = c.open(strayID, "Front");
             ASSERT_TRUE(test::waitUntil([&] { return c.workspace().instance(first.pid) && c.workspace().instance(second.pid); }));
             for (const auto& [client, window] : {std::pair{first, firstWindow}, std::pair{second, secondWindow}}) {
                 c.workspace().activate(client.pid);
                 ASSERT_TRUE(c.signal(QStringLiteral("WindowFocused"),
                                      [&, window = window](const QVariantList& a) { return a.value(0).toULongLong() == window; }))
                     << client.appID;
                 ASSERT_TRUE(test::waitUntil([&, pid = client.pid] {
                     const auto front = c.workspace().frontmost();
                     return front && front->pid == pid;
                 })) << client.appID;
                 EXPECT_EQ(c.call(QStringLiteral("GetState")).arguments().value(2).toULongLong(), window);
                 EXPECT_EQ(c.windows().focusedWindow(client.pid), (WindowElement{client.pid, window}));
                 EXPECT_TRUE(c.window(window).value(QStringLiteral("focused")).toBool());
             }
             // The workspace's own state changes first; its subscribers hear of it just after.
             EXPECT_TRUE(test::waitUntil([&] { return hasEvent(c.workspaceEvents(), WorkspaceEvent::Kind::activated, first.pid); }));
             EXPECT_TRUE(test::waitUntil([&] { return hasEvent(c.workspaceEvents(), WorkspaceEvent::Kind::activated, second.pid); }));
         }},
        {"KeepsOurNoticeAboveTheWindowsThatOpenAfterIt",
         [](Contract& c) {
             // A notice of ours, asked for as it is shown, found once served by its process and
             // title and kept above by the helper; then an app opens and is made active.
             const CompositorSide::Client notice = c.side().open(notesID, "Ostrel notice");
             CompositorKeepAbove keeper(c.link(), notice.pid, test::testDeadline(std::chrono::seconds(10)));
             keeper.keepAbove("Ostrel notice");
             const std::uint64_t noticeWindow = c.served(notice).second;
             ASSERT_TRUE(test::waitUntil([&] { return keeper.kept() == 1; }))
                 << "the helper did not keep the window above (asked " << keeper.asked().size() << ")";
             EXPECT_EQ(keeper.asked(), std::set<std::uint64_t>{noticeWindow});
             const auto [app, appWindow] = c.open(strayID, "Essay");
             ASSERT_TRUE(c.call(QStringLiteral("Activate"), {id(appWindow)}).arguments().value(0).toBool());
             // Top first: the notice over the app's window, also once the app was made active.
             const auto stacked = [&] {
                 std::vector<std::uint64_t> ids;
                 const QDBusMessage state = c.call(QStringLiteral("GetState"));
                 const QDBusArgument windows = qvariant_cast<QDBusArgument>(state.arguments().value(1));
                 windows.beginArray();
                 while (!windows.atEnd()) {
                     QVariantMap window;
                     windows >> window;
                     ids.push_back(window.value(QStringLiteral("id")).toULongLong());
                 }
                 windows.endArray();
                 return ids;
             };
             std::vector<std::uint64_t> order;
             EXPECT_TRUE(test::waitUntil([&] {
                 order = stacked();
                 const auto kept = std::ranges::find(order, noticeWindow);
                 const auto opened = std::ranges::find(order, appWindow);
                 return opened != order.end() && kept < opened &&
                        c.call(QStringLiteral("GetState")).arguments().value(2).toULongLong() == appWindow;
             })) << "the notice is not above the app's active window";
         }},
        // A window of ours (the mascot, the chat beside it) is put where asked through the helper
        // (a place asked as it shows, before the helper serves it, lands once it does), and where
        // the compositor shows it after a move, as after the student's drag, is told and read back.
        {"PutsAWindowOfOursWhereAskedAndTellsWhereTheCompositorShowsIt",
         [](Contract& c) {
             ASSERT_TRUE(test::waitUntil([&] { return c.link().picture().monitorsServed; }));
             const std::vector<Rect> areas = usableAreas(c.displays().screens());
             ASSERT_FALSE(areas.empty());
             const Rect& area = areas.front();
             const CompositorSide::Client mascot = c.side().open(notesID, "Nuvo");
             CompositorOwnWindows own(c.link(), mascot.pid, test::testDeadline(std::chrono::seconds(10)));
             const std::uint64_t mascotWindow = c.served(mascot).second;
             ASSERT_FALSE(c.settledWindow(mascotWindow).isEmpty());
             ASSERT_TRUE(test::waitUntil([&] { return own.frame("Nuvo").has_value(); }));
             const Rect size = *own.frame("Nuvo");
             SystemClock clock;
             ThreadExecutor executor("own-window-frames", clock);
             std::mutex lock;
             std::vector<Rect> told;
             const Subscription watching = own.watch("Nuvo", executor, [&](const Rect& frame) {
                 std::lock_guard guard(lock);
                 told.push_back(frame);
             });
             for (const Rect& wanted : {Rect{area.x + 150, area.y + 100, size.width, size.height},
                                        Rect{area.x + 40, area.y + 260, size.width, size.height}}) {
                 own.place("Nuvo", wanted);
                 EXPECT_TRUE(test::waitUntil([&] { return own.frame("Nuvo") == std::optional(wanted); }))
                     << "wanted " << testing::PrintToString(wanted) << ", shown at " << testing::PrintToString(own.frame("Nuvo"));
                 EXPECT_TRUE(test::waitUntil([&] {
                     std::lock_guard guard(lock);
                     return !told.empty() && told.back() == wanted;
                 })) << "the move is told";
             }
             // Asked as it shows, before the helper serves it: it lands once the helper does.
             const CompositorSide::Client chat = c.side().open(notesID, "Nuvo chat");
             CompositorOwnWindows chats(c.link(), chat.pid, test::testDeadline(std::chrono::seconds(10)));
             chats.place("Nuvo chat", {area.x + 300, area.y + 80, size.width, size.height});
             ASSERT_NE(c.served(chat).second, 0u);
             EXPECT_TRUE(test::waitUntil([&] {
                 const auto frame = chats.frame("Nuvo chat");
                 return frame && frame->x == area.x + 300 && frame->y == area.y + 80;
             })) << "shown at " << testing::PrintToString(chats.frame("Nuvo chat"));
         }},
        {"PlacesAWindowWhereAskedAndTellsOfTheMove",
         [](Contract& c) {
             const auto [client, window] = c.open(notesID, "Placed");
             std::mutex lock;
             std::vector<std::string> notices;
             SystemClock clock;
             ThreadExecutor executor("placement-notices", clock);
             auto observer = c.windows().observe(client.pid, executor, [&](const std::string& name, WindowElement) {
                 std::lock_guard guard(lock);
                 notices.push_back(name);
             });
             ASSERT_NE(observer, nullptr);
             ASSERT_TRUE(observer->add(WindowElement::application(client.pid), accessibility::windowMoved));
             ASSERT_TRUE(observer->add(WindowElement::application(client.pid), accessibility::windowResized));
             const WindowElement element{client.pid, window};
             ASSERT_TRUE(c.windows().setPosition(element, 120, 90));
             ASSERT_TRUE(c.windows().setSize(element, 520, 380));
             const Rect wanted{120, 90, 520, 380};
             EXPECT_TRUE(test::waitUntil([&] { return c.windows().frame(element) == std::optional(wanted); }))
                 << "the frame is " << c.windows().frame(element).value_or(Rect{}).x << ","
                 << c.windows().frame(element).value_or(Rect{}).y << " " << c.windows().frame(element).value_or(Rect{}).width
                 << "x" << c.windows().frame(element).value_or(Rect{}).height;
             EXPECT_TRUE(c.signal(QStringLiteral("WindowMoved"), [&](const QVariantList& a) {
                 return a.value(0).toULongLong() == window && a.value(1).toInt() == 120 && a.value(2).toInt() == 90;
             }));
             EXPECT_TRUE(test::waitUntil([&] {
                 std::lock_guard guard(lock);
                 return std::ranges::count(notices, accessibility::windowMoved) >= 1 &&
                        std::ranges::count(notices, accessibility::windowResized) >= 1;
             }));
             // Out of the contract's bounds nothing is sent, and the answer is no.
             EXPECT_FALSE(c.windows().setSize(element, 0, 380));
             EXPECT_EQ(c.windows().frame(element), std::optional(wanted));
         }},
        {"ClosesPolitelyAndTheAppQuitsWithItsLastWindow",
         [](Contract& c) {
             const auto [client, window] = c.open(notesID, "Close me");
             ASSERT_TRUE(test::waitUntil([&] { return c.workspace().instance(client.pid).has_value(); }));
             const AppInstance instance = *c.workspace().instance(client.pid);
             c.workspace().requestQuit(instance);
             ASSERT_TRUE(test::waitUntil([&] { return c.side().ended(client); }, std::chrono::seconds(20)));
             ASSERT_TRUE(c.signal(QStringLiteral("WindowClosed"), [&](const QVariantList& a) { return a.value(0).toULongLong() == window; }));
             ASSERT_TRUE(c.signal(QStringLiteral("AppQuit"), [&](const QVariantList& a) {
                 return a.value(0).toString().toStdString() == notesID && a.value(1).toInt() == client.pid;
             }));
             EXPECT_TRUE(test::waitUntil([&] { return hasEvent(c.workspaceEvents(), WorkspaceEvent::Kind::terminated, client.pid); }));
             EXPECT_FALSE(c.workspace().isRunning(instance));
             EXPECT_EQ(c.call(QStringLiteral("GetWindow"), {id(window)}).errorName(), unknownWindow);
             EXPECT_EQ(c.windows().windows(client.pid), std::nullopt);
         }},

        // Another program of the user's on the bus (here GLib's gdbus) gets nothing: every method
        // is refused before it touches a window, and the signals, titles included, never reach it.
        {"ServesOnlyOstrelAnotherProgramIsRefusedAndHearsNoTitles",
         [](Contract& c) {
             const std::vector<std::string> environment{"PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                                        "DBUS_SESSION_BUS_ADDRESS=" + c.side().address()};
             test::StartedProgram listener("/usr/bin/gdbus",
                                           {"monitor", "--address", c.side().address(), "--dest", service.toStdString()},
                                           environment, std::string());
             // It follows the helper's signals once it found the name's owner.
             bool following = false;
             while (const auto line = listener.readLine()) {
                 if (line->find("is owned by") != std::string::npos) {
                     following = true;
                     break;
                 }
             }
             ASSERT_TRUE(following) << "gdbus monitor did not find the helper";
             const auto [client, window] = c.open(notesID, "Vault: bank passwords");
             c.side().retitle(client, "Vault: exam answers");
             ASSERT_TRUE(c.signal(QStringLiteral("WindowRetitled"), [&](const QVariantList& a) { return a.value(0).toULongLong() == window; }))
                 << "Ostrel's own connection still hears the signals";
             const QVariantMap before = c.settledWindow(window);
             ASSERT_FALSE(before.isEmpty());

             const std::string target = std::to_string(window);
             const std::vector<std::vector<std::string>> calls{
                 {"Describe"}, {"GetState"}, {"GetMonitors"}, {"GetWindow", "uint64 " + target},
                 {"Minimize", "uint64 " + target}, {"Unminimize", "uint64 " + target}, {"Activate", "uint64 " + target},
                 {"MoveResize", "uint64 " + target, "int32 5", "int32 40", "int32 300", "int32 200"},
                 {"KeepAbove", "uint64 " + target}, {"Close", "uint64 " + target}};
             for (const std::vector<std::string>& each : calls) {
                 std::vector<std::string> arguments{"call", "--address", c.side().address(), "--dest", service.toStdString(),
                                                    "--object-path", objectPath.toStdString(), "--method",
                                                    service.toStdString() + "." + each.front()};
                 arguments.insert(arguments.end(), each.begin() + 1, each.end());
                 test::StartedProgram call("/usr/bin/gdbus", arguments, environment, std::string());
                 const test::StartedProgram::Result result = call.finish(std::chrono::seconds(20));
                 EXPECT_NE(result.status, 0) << each.front() << " answered " << result.out;
                 EXPECT_NE(result.err.find("org.ostrel.Compositor1.Error.AccessDenied"), std::string::npos) << each.front() << ": " << result.err;
             }
             // Nothing was done: the window is where it was, shown, and still there.
             const QVariantMap after = c.window(window);
             for (const char* key : {"x", "y", "width", "height", "minimized", "title"}) {
                 EXPECT_EQ(after.value(QString::fromLatin1(key)), before.value(QString::fromLatin1(key))) << key;
             }
             EXPECT_FALSE(c.side().ended(client));

             // What reached it by now would have reached it with Ostrel's: a broadcast arrives at
             // every subscriber at once. It is given a moment to print, then stopped.
             std::vector<std::string> heard;
             const auto until = std::chrono::steady_clock::now() + test::testDeadline(std::chrono::seconds(2));
             while (const auto line = listener.readLine(until)) {
                 heard.push_back(*line);
             }
             listener.signal(SIGTERM);
             listener.finish(std::chrono::seconds(10));
             for (const std::string& line : heard) {
                 EXPECT_EQ(line.find("Vault"), std::string::npos) << line;
                 EXPECT_EQ(line.find("org.ostrel.Compositor1.Window"), std::string::npos) << line;
             }
         }},

        // ---- Monitors ----
        {"ServesItsMonitorsWithTheirWorkAreas",
         [](Contract& c) {
             const auto [client, window] = c.open(notesID, "On a monitor");
             // A shell that has just started may still be putting up its panel, which changes the
             // work area: the answer is read once it agrees with what the roles were told last.
             QDBusMessage reply;
             const bool agreed = test::waitUntil([&] {
                 reply = c.call(QStringLiteral("GetMonitors"));
                 const CompositorPicture told = c.link().picture();
                 return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 && told.monitorsServed &&
                        told.monitors == CompositorLink::monitorsFrom(reply.arguments()[0]);
             });
             ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
             ASSERT_TRUE(agreed) << "the roles were not told the monitors GetMonitors gives";
             ASSERT_EQ(reply.arguments().size(), 1);
             // Every dictionary served is whole: none is skipped by the client.
             const QDBusArgument served = qvariant_cast<QDBusArgument>(reply.arguments()[0]);
             int dictionaries = 0;
             served.beginArray();
             while (!served.atEnd()) {
                 QVariantMap values;
                 served >> values;
                 EXPECT_TRUE(CompositorLink::monitorFrom(values)) << "monitor " << dictionaries;
                 EXPECT_EQ(values.value(QStringLiteral("id")).toInt(), dictionaries);
                 ++dictionaries;
             }
             served.endArray();
             const std::vector<CompositorMonitor> monitors = CompositorLink::monitorsFrom(reply.arguments()[0]);
             ASSERT_EQ(static_cast<int>(monitors.size()), dictionaries);
             ASSERT_FALSE(monitors.empty());
             EXPECT_EQ(std::ranges::count_if(monitors, &CompositorMonitor::primary), 1);
             for (const CompositorMonitor& monitor : monitors) {
                 const Rect& f = monitor.frame;
                 const Rect& w = monitor.workArea;
                 EXPECT_TRUE(w.x >= f.x && w.y >= f.y && w.x + w.width <= f.x + f.width && w.y + w.height <= f.y + f.height)
                     << "work area " << w.x << "," << w.y << " " << w.width << "x" << w.height << " outside its monitor";
             }
             // The window is on one of them.
             const int on = c.window(window).value(QStringLiteral("monitor")).toInt();
             EXPECT_TRUE(std::ranges::any_of(monitors, [&](const CompositorMonitor& m) { return m.id == on; })) << on;

             // The screens role: the primary first and main, in the bottom-left space, whose turn
             // back into window space gives the helper's own work area and frame.
             ASSERT_TRUE(test::waitUntil([&] { return c.link().picture().monitorsServed; }));
             EXPECT_TRUE(c.displays().availability().available) << c.displays().availability().reason;
             const std::vector<Screen> screens = c.displays().screens();
             ASSERT_EQ(screens.size(), monitors.size());
             EXPECT_TRUE(screens.front().main);
             const CompositorMonitor& primary = *std::ranges::find_if(monitors, &CompositorMonitor::primary);
             EXPECT_EQ(screens.front().id, std::optional(static_cast<std::uint32_t>(primary.id)));
             EXPECT_EQ(usableAreas(screens).front(), primary.workArea);
             EXPECT_EQ(screenAreas(screens).front(), primary.frame);
             EXPECT_EQ(screens.front().visibleFrame.y, primary.frame.y + primary.frame.height - (primary.workArea.y + primary.workArea.height))
                 << "y grows upward from the primary monitor's bottom edge";
         }},
        {"PlacesAWindowOnTheLeftHalfOfTheWorkArea",
         [](Contract& c) {
             const auto [client, window] = c.open(notesID, "Left half");
             // Under load GNOME Shell may place a new window after announcing it, over our move.
             ASSERT_FALSE(c.settledWindow(window).isEmpty());
             ASSERT_TRUE(test::waitUntil([&] { return c.link().picture().monitorsServed; }));
             const std::vector<Rect> areas = usableAreas(c.displays().screens());
             ASSERT_FALSE(areas.empty());
             // As the placement works a left half out: the first screen's usable area, half its width.
             const Rect& area = areas.front();
             const Rect wanted{area.x, area.y, std::round(area.width * 0.5), area.height};
             const WindowElement element{client.pid, window};
             // One move-resize, as the placement asks: a size, then a position, each read against a
             // picture the client has not caught up with yet, can put the old size back.
             ASSERT_TRUE(c.windows().setFrame(element, wanted));
             EXPECT_TRUE(test::waitUntil([&] { return c.windows().frame(element) == std::optional(wanted); }))
                 << "wanted " << wanted.x << "," << wanted.y << " " << wanted.width << "x" << wanted.height << ", the frame is "
                 << c.windows().frame(element).value_or(Rect{}).x << "," << c.windows().frame(element).value_or(Rect{}).y << " "
                 << c.windows().frame(element).value_or(Rect{}).width << "x" << c.windows().frame(element).value_or(Rect{}).height;
         }},
        // A GTK client takes a new size only once it answered the compositor's configure: a move
        // and a resize sent apart race with that answer. One move-resize settles where asked,
        // every time.
        {"TenPlacementsInARowOfAGtkAppEachSettleWhereAsked",
         [](Contract& c) {
             if (const auto missing = c.side().gtkMissing()) {
                 GTEST_SKIP() << *missing;
             }
             const auto [client, window] = c.openGtk(notesID, "Placed ten times");
             ASSERT_FALSE(c.settledWindow(window).isEmpty());
             ASSERT_TRUE(test::waitUntil([&] { return c.link().picture().monitorsServed; }));
             const std::vector<Rect> areas = usableAreas(c.displays().screens());
             ASSERT_FALSE(areas.empty());
             const Rect& area = areas.front();
             const double half = std::round(area.width * 0.5);
             // The left half as the placement works it out, and a smaller frame on the right:
             // each placement changes both the place and the size.
             const Rect targets[] = {{area.x, area.y, half, area.height},
                                     {area.x + half + 40, area.y + 50, half - 80, area.height - 100}};
             const WindowElement element{client.pid, window};
             for (int placement = 0; placement < 10; ++placement) {
                 const Rect& wanted = targets[placement % 2];
                 ASSERT_TRUE(c.windows().setFrame(element, wanted)) << "placement " << placement;
                 ASSERT_TRUE(test::waitUntil([&] { return c.windows().frame(element) == std::optional(wanted); }))
                     << "placement " << placement << ": wanted " << testing::PrintToString(wanted) << ", read back "
                     << testing::PrintToString(c.windows().frame(element));
             }
         }},
        // Mousepad (GTK 3) placed on the left half as a routine places it, the moment its window
        // is served (the shell may still be configuring it), in a few fresh starts, then back and
        // forth: each placement lands whole, its place as well as its size.
        {"PlacingMousepadLandsWholeEveryTime",
         [](Contract& c) {
             // A shell just started may still be putting its panel up: its work area is read once
             // a first window has settled.
             const auto [first, firstWindow] = c.open(notesID, "Settled first");
             ASSERT_FALSE(c.settledWindow(firstWindow).isEmpty());
             ASSERT_TRUE(test::waitUntil([&] { return c.link().picture().monitorsServed; }));
             const std::vector<Rect> areas = usableAreas(c.displays().screens());
             ASSERT_FALSE(areas.empty());
             const Rect& area = areas.front();
             const double half = std::round(area.width * 0.5);
             const Rect targets[] = {{area.x, area.y, half, area.height},
                                     {area.x + half - 100, area.y + 60, half - 60, area.height - 140}};
             for (int start = 0; start < 4; ++start) {
                 const auto opened = c.side().openMousepad();
                 if (!opened) {
                     GTEST_SKIP() << "no real Mousepad on this side";
                 }
                 const auto [client, window] = c.served(*opened);
                 const WindowElement element{client.pid, window};
                 for (int placement = 0; placement < (start == 3 ? 8 : 1); ++placement) {
                     const Rect& wanted = targets[placement % 2];
                     ASSERT_TRUE(c.windows().setFrame(element, wanted)) << "start " << start << ", placement " << placement;
                     ASSERT_TRUE(test::waitUntil([&] { return c.windows().frame(element) == std::optional(wanted); }))
                         << "start " << start << ", placement " << placement << ": wanted " << testing::PrintToString(wanted)
                         << ", read back " << testing::PrintToString(c.windows().frame(element));
                 }
             }
         }},
        // What is sent lands where the student can reach it: a frame off every monitor, wholly or
        // in part, is brought onto the work area, its size capped to it.
        {"AFrameOffEveryMonitorLandsInsideTheWorkAreaItsSizeCapped",
         [](Contract& c) {
             const auto [client, window] = c.open(notesID, "Kept on the screen");
             ASSERT_FALSE(c.settledWindow(window).isEmpty());
             ASSERT_TRUE(test::waitUntil([&] { return c.link().picture().monitorsServed; }));
             const std::vector<Rect> areas = usableAreas(c.displays().screens());
             ASSERT_EQ(areas.size(), 1u) << "every side serves one monitor";
             const Rect& a = areas.front();
             const double right = a.x + a.width, bottom = a.y + a.height;
             const struct {
                 const char* what;
                 Rect asked;
                 Rect lands;
             } cases[] = {
                 {"wholly right of the monitor", {right + 300, a.y + 40, 400, 300}, {right - 400, a.y + 40, 400, 300}},
                 {"partly above and left of it", {a.x - 150, a.y - 100, 400, 300}, {a.x, a.y, 400, 300}},
                 {"larger than the work area", {a.x + 20, a.y + 20, a.width + 200, a.height + 100}, a},
                 {"far below and wider than it", {a.x + 50, bottom + 3000, a.width + 500, 200}, {a.x, bottom - 200, a.width, 200}},
                 {"inside it: as asked", {a.x + 30, a.y + 30, 500, 350}, {a.x + 30, a.y + 30, 500, 350}},
             };
             const WindowElement element{client.pid, window};
             for (const auto& each : cases) {
                 SCOPED_TRACE(each.what);
                 ASSERT_TRUE(c.windows().setFrame(element, each.asked));
                 EXPECT_TRUE(test::waitUntil([&] { return c.windows().frame(element) == std::optional(each.lands); }))
                     << "wanted " << testing::PrintToString(each.lands) << ", read back " << testing::PrintToString(c.windows().frame(element));
             }
         }},
        // Two monitors side by side, the right one smaller and without a panel: a frame goes on the
        // one holding the largest part of it, or, off both, the one nearest to its centre.
        {"WithTwoMonitorsAFrameLandsOnTheOneHoldingMostOfItOrTheNearest",
         [](Contract& c) {
             const test::FakeCompositor::Monitor left{};
             test::FakeCompositor::Monitor right{1280, 0, 1024, 768, 1280, 0, 1024, 768, false};
             if (!c.side().setMonitors({left, right})) {
                 GTEST_SKIP() << "this side's monitors are the compositor's own";
             }
             // The side may be shared by the cases after this one: it gets its one monitor back.
             struct Restore {
                 CompositorSide& side;
                 ~Restore() { side.setMonitors({test::FakeCompositor::Monitor{}}); }
             } restore{c.side()};
             ASSERT_TRUE(test::waitUntil([&] { return c.displays().screens().size() == 2; }));
             const auto [client, window] = c.open(notesID, "Between two monitors");
             ASSERT_FALSE(c.settledWindow(window).isEmpty());
             const struct {
                 const char* what;
                 Rect asked;
                 Rect lands;
             } cases[] = {
                 {"mostly on the right one, partly below it", {1300, 600, 400, 300}, {1300, 468, 400, 300}},
                 {"across both, more of it on the left one", {1000, 100, 400, 300}, {880, 100, 400, 300}},
                 {"off both, nearest the right one", {2600, 100, 300, 200}, {2004, 100, 300, 200}},
                 {"off both, below the left one", {100, 2000, 300, 200}, {100, 600, 300, 200}},
                 {"taller than the right one's work area", {1400, 10, 500, 900}, {1400, 0, 500, 768}},
                 {"wholly on the right one: as asked", {1500, 50, 600, 500}, {1500, 50, 600, 500}},
             };
             const WindowElement element{client.pid, window};
             for (const auto& each : cases) {
                 SCOPED_TRACE(each.what);
                 ASSERT_TRUE(c.windows().setFrame(element, each.asked));
                 EXPECT_TRUE(test::waitUntil([&] { return c.windows().frame(element) == std::optional(each.lands); }))
                     << "wanted " << testing::PrintToString(each.lands) << ", read back " << testing::PrintToString(c.windows().frame(element));
             }
         }},
    };
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<std::size_t>& info) { return contractCases()[info.param].name; }

std::vector<std::size_t> everyCase() {
    std::vector<std::size_t> indices(contractCases().size());
    for (std::size_t index = 0; index < indices.size(); ++index) {
        indices[index] = index;
    }
    return indices;
}

class FakeCompositorContract : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FakeCompositorContract, Holds) {
    FakeSide side;
    Contract contract(side);
    contractCases()[GetParam()].run(contract);
}

INSTANTIATE_TEST_SUITE_P(Table, FakeCompositorContract, ::testing::ValuesIn(everyCase()), caseName);

// A side started once for the whole table: each case opens clients of its own. One whose programs
// are not installed is skipped with the reason; one that is installed and does not bring our
// extension up is a fault, not a skip.
template <class Side>
class SharedSideContract : public ::testing::TestWithParam<std::size_t> {
protected:
    static void SetUpTestSuite() {
        unusable = Side::whyNot();
        if (!unusable) {
            side = new Side;
            started = side->answers();
        }
    }
    static void TearDownTestSuite() {
        delete side;
        side = nullptr;
    }

    void holds() {
        if (unusable) {
            GTEST_SKIP() << *unusable;
        }
        ASSERT_TRUE(started) << "our extension did not answer:\n" << side->output();
        Contract contract(*side);
        contractCases()[GetParam()].run(contract);
    }

    static inline Side* side = nullptr;
    static inline bool started = false;
    static inline std::optional<std::string> unusable;
};

using GnomeShellContract = SharedSideContract<GnomeSide>;

TEST_P(GnomeShellContract, Holds) { holds(); }

INSTANTIATE_TEST_SUITE_P(Table, GnomeShellContract, ::testing::ValuesIn(everyCase()), caseName);

// KWin is started once for the whole table, with the bridge: each case opens clients of its own.
class KWinContract : public ::testing::TestWithParam<std::size_t> {
protected:
    static void SetUpTestSuite() {
        unusable = KWinSide::missing();
        if (!unusable) {
            side = new KWinSide;
            started = side->answers();
        }
    }
    static void TearDownTestSuite() {
        delete side;
        side = nullptr;
    }
    static KWinSide* side;
    static bool started;
    static std::optional<std::string> unusable;
};

KWinSide* KWinContract::side = nullptr;
bool KWinContract::started = false;
std::optional<std::string> KWinContract::unusable;

TEST_P(KWinContract, Holds) {
    if (unusable) {
        GTEST_SKIP() << *unusable;
    }
    // The packages are there: a KWin that does not bring our script and bridge up is a fault.
    ASSERT_TRUE(started) << "KWin did not serve the contract through our script and bridge:\n" << side->log();
    Contract contract(*side);
    contractCases()[GetParam()].run(contract);
}

INSTANTIATE_TEST_SUITE_P(Table, KWinContract, ::testing::ValuesIn(everyCase()), caseName);

// KDE's screen locker inside this KWin serves org.freedesktop.ScreenSaver but cannot tell the idle
// time on its own virtual output: the idle role reads its refusal as "cannot say", never as "not
// idle", and asks KWin's idle notifications where it knows the Wayland display.
TEST(KWinIdle, TheScreenLockersRefusalReadsAsCannotSay) {
    if (const auto missing = KWinSide::missing()) {
        GTEST_SKIP() << *missing;
    }
    KWinSide side(KWinSide::Order::bridgeFirst, true);
    ASSERT_TRUE(side.answers()) << side.log();
    const QString name = QStringLiteral("kwin-idle");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(side.address()), name);
        ASSERT_TRUE(test::waitUntil([&] { return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.ScreenSaver")).value(); }));
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                           QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
        EXPECT_EQ(bus.call(call, QDBus::Block, test::busAnswerMs).errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
        BusThread thread;
        const LinuxActivity activity(thread, BusLink(QDBusConnection(QStringLiteral("kwin-idle-no-system"))), bus, LinuxActivity::IdleSource::screenSaver(),
                                     test::busAnswerMs);
        EXPECT_EQ(activity.availability(), Availability::yes("org.freedesktop.ScreenSaver"));
        EXPECT_EQ(activity.idleSeconds(), std::nullopt);

        // With the session's Wayland display named, KWin's own idle notifications answer instead:
        // within their five seconds of standing, 0 (the role's own tests see it grow).
        const LinuxActivity plasma(thread, BusLink(QDBusConnection(QStringLiteral("kwin-idle-no-system"))), bus,
                                   LinuxActivity::IdleSource::screenSaver(side.socket()), test::busAnswerMs);
        EXPECT_EQ(plasma.idleSeconds(), 0.0);
        EXPECT_TRUE(plasma.nextInputAvailability().available);
    }
    QDBusConnection::disconnectFromBus(name);
}

TEST(KWinBridgeStart, ABridgeStartedAfterKWinHasItLoadTheScriptAfresh) {
    if (const auto missing = KWinSide::missing()) {
        GTEST_SKIP() << *missing;
    }
    // KWin loaded the script from kwinrc at its start, when no bridge took its greeting.
    KWinSide side(KWinSide::Order::kwinFirst);
    ASSERT_TRUE(side.answers()) << "the bridge did not bring the script up:\n" << side.log();
    Contract contract(side);
    const auto [client, window] = contract.open(notesID, "After the bridge");
    ASSERT_TRUE(test::waitUntil([&] { return contract.link().picture().window(window) != nullptr; }));
    EXPECT_EQ(contract.link().picture().window(window)->title, "After the bridge");
    EXPECT_EQ(contract.link().picture().window(window)->pid, client.pid);
}

// The ES-module entry for Shell 45 and later in the stand-in shell.
using ShellModulesStubContract = SharedSideContract<ModulesStubSide>;

TEST_P(ShellModulesStubContract, Holds) { holds(); }

INSTANTIATE_TEST_SUITE_P(Table, ShellModulesStubContract, ::testing::ValuesIn(everyCase()), caseName);

// Disabling lets go of every handler the extension connected and of the bus name.
TEST(ShellModulesStub, DisablingLetsGoOfTheShellAndTheName) {
    ModulesStubSide side;
    ASSERT_TRUE(side.answers()) << side.output();
    side.open(notesID, "Watched");
    const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(side.address()), QStringLiteral("shell-stub-probe"));
    ASSERT_GT(side.stub(QStringLiteral("Handlers")).arguments().value(0).toUInt(), 0U);
    side.stub(QStringLiteral("Disable"));
    EXPECT_EQ(side.stub(QStringLiteral("Handlers")).arguments().value(0).toUInt(), 0U);
    EXPECT_TRUE(test::waitUntil([&] { return !bus.interface()->isServiceRegistered(service).value(); }));
    QDBusConnection::disconnectFromBus(QStringLiteral("shell-stub-probe"));
}

// ---- What the roles make of the helper coming, going and declining ----

class CompositorRoles : public ::testing::Test {
protected:
    test::PrivateBus bus;
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "compositor-roles");
    BusThread thread;
    SystemClock clock;
    ThreadExecutor executor{"compositor-roles", clock};

    ~CompositorRoles() override { QDBusConnection::disconnectFromBus(QStringLiteral("compositor-roles")); }
};

TEST_F(CompositorRoles, SayWhyTheHelperCannotBeUsed) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> version; // nothing: no helper at all
        std::string reason;
    };
    for (const Case& each : {Case{"none", std::nullopt, "does not run (turn window watching on)"},
                             Case{"a later contract", 2, "speaks version 2, we read version 1"}}) {
        std::optional<test::FakeCompositor> helper;
        if (each.version) {
            helper.emplace(bus.address(), *each.version);
        }
        CompositorLink link(thread, client, test::busAnswerMs);
        link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        EXPECT_FALSE(link.availability().available) << each.name;
        EXPECT_NE(link.availability().reason.find(each.reason), std::string::npos) << each.name << ": " << link.availability().reason;
    }
}

// On Wayland the document comes from the same recent files as on X11: the window's app id, its
// process and its title are in the helper's picture.
TEST_F(CompositorRoles, AWindowsDocumentIsItsAppsRecentFileItsTitleNames) {
    test::FakeCompositor helper(bus.address());
    CompositorLink link(thread, client, test::busAnswerMs);
    link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    ASSERT_TRUE(link.availability().available);
    Settings settings(Settings::inMemory);
    settings.set(settingsKeys::windowConsent, true);

    test::ScratchDesktop desktop;
    std::filesystem::create_directories(desktop.data() / "applications");
    std::ofstream(desktop.data() / "applications/org.gnome.TextEditor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=gnome-text-editor %U\n";
    const auto entries = std::make_shared<const DesktopEntries>(DesktopEntries::scan({desktop.data() / "applications"}, ""));
    std::filesystem::create_directories(desktop.home());
    const std::filesystem::path notes = desktop.home() / "notes.txt";
    std::ofstream(notes) << "notes\n";
    test::addRecentFile(desktop.data() / "recently-used.xbel", notes, "Text Editor", "gnome-text-editor %u");
    const RecentDocuments documents({[&] { return entries; }, desktop.environment()});
    CompositorWindows windows(link, settings, {}, Availability::no("no helper of ours is installed from here"), &documents);
    CompositorWindows without(link, settings);

    const int pid = static_cast<int>(::getpid());
    test::FakeCompositor::Window editor;
    editor.appID = "org.gnome.TextEditor";
    editor.pid = pid;
    editor.title = "notes.txt - Text Editor";
    const WindowElement shown{pid, helper.open(editor)};
    test::FakeCompositor::Window stranger = editor;
    stranger.appID = "org.example.Stranger";
    stranger.title = "notes.txt - Stranger";
    const WindowElement other{pid, helper.open(stranger)};
    ASSERT_TRUE(test::waitUntil([&] { return windows.title(other).has_value(); }));

    const std::string url = fileURL(std::filesystem::canonical(notes).native());
    EXPECT_EQ(windows.document(shown), url);
    EXPECT_EQ(without.document(shown), std::nullopt) << "no reader, no document";
    EXPECT_EQ(windows.document(other), std::nullopt) << "another app's window";
    EXPECT_EQ(windows.document({pid + 1, shown.id}), std::nullopt) << "not that process's window";

    helper.retitle(shown.id, "Untitled Document 1 - Text Editor");
    EXPECT_TRUE(test::waitUntil([&] { return !windows.document(shown).has_value(); }));

    // A file listed after its window showed it: the window is told as retitled.
    std::mutex lock;
    std::vector<std::uint64_t> retitled;
    auto observer = windows.observe(pid, executor, [&](const std::string& name, WindowElement element) {
        std::lock_guard guard(lock);
        if (name == accessibility::titleChanged) {
            retitled.push_back(element.id);
        }
    });
    ASSERT_TRUE(observer);
    ASSERT_TRUE(observer->add(WindowElement::application(pid), accessibility::titleChanged));
    const std::filesystem::path later = desktop.home() / "later.txt";
    std::ofstream(later) << "later\n";
    helper.retitle(shown.id, "later.txt - Text Editor");
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return std::find(retitled.begin(), retitled.end(), shown.id) != retitled.end();
    }));
    EXPECT_EQ(windows.document(shown), std::nullopt) << "not listed yet";
    {
        std::lock_guard guard(lock);
        retitled.clear();
    }
    test::addRecentFile(desktop.data() / "recently-used.xbel", later, "Text Editor", "gnome-text-editor %u");
    EXPECT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return std::find(retitled.begin(), retitled.end(), shown.id) != retitled.end();
    })) << "no notice when the file was listed";
    EXPECT_EQ(windows.document(shown), fileURL(std::filesystem::canonical(later).native()));
    observer.reset();
}

// The set-up flow offers the window consent where it can put the helper in place, before the helper
// answers; the consent runs the installer only while no helper answers.
TEST_F(CompositorRoles, CanBeRequestedWhereTheHelperCanBePutInPlace) {
    CompositorLink link(thread, client, test::busAnswerMs);
    link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    ASSERT_FALSE(link.availability().available);
    Settings settings(Settings::inMemory);
    std::atomic<int> installs = 0;
    const auto installer = [&installs] {
        ++installs;
        return WindowHelperStatus{WindowHelperStatus::State::nextLogin, {}};
    };

    CompositorWindows without(link, settings);
    EXPECT_EQ(without.requestable(), link.availability()) << "nothing installs a helper: the link says why";
    CompositorWindows elsewhere(link, settings, installer, Availability::no("no helper of ours serves this desktop's windows yet"));
    EXPECT_EQ(elsewhere.requestable().reason, "no helper of ours serves this desktop's windows yet");

    CompositorWindows windows(link, settings, installer, Availability::yes("our KWin script"));
    EXPECT_TRUE(windows.requestable().available);
    EXPECT_FALSE(windows.availability().available);
    windows.requestTrust();
    EXPECT_TRUE(test::waitUntil([&] { return windows.helperStatus().state == WindowHelperStatus::State::nextLogin; }));
    EXPECT_EQ(installs.load(), 1);
    EXPECT_EQ(elsewhere.helperStatus(), WindowHelperStatus{}) << "it was not asked";
    EXPECT_FALSE(windows.isTrusted());

    test::FakeCompositor helper(bus.address());
    ASSERT_TRUE(test::waitUntil([&] { return link.availability().available; }));
    EXPECT_TRUE(windows.requestable().available);
    EXPECT_TRUE(windows.isTrusted());
    windows.requestTrust();
    EXPECT_EQ(windows.helperStatus().state, WindowHelperStatus::State::nextLogin) << "nothing started again";
    EXPECT_EQ(installs.load(), 1) << "a helper that answers is not installed again";
}

// The helper the consent put in place is put back and turned on at every start while the consent is
// kept (the student or an update may have turned it off since), and how that went is told: being
// set up while the installer runs, then its outcome, each with a trust notice.
TEST_F(CompositorRoles, PutTheHelperBackAtEveryStartWhileTheConsentIsKept) {
    using State = WindowHelperStatus::State;
    CompositorLink link(thread, client, test::busAnswerMs);
    link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    struct Case {
        const char* name;
        std::optional<bool> consent;
        WindowHelperStatus outcome; // what the installer says
        bool runs;
    };
    const std::vector<Case> cases{
        {"kept, the desktop starts it now", true, {State::starting, {}}, true},
        {"kept, a new login needed", true, {State::nextLogin, {}}, true},
        {"kept, it cannot be turned on", true, {State::failed, "extensions are turned off in the Extensions app"}, true},
        {"never given", std::nullopt, {State::nextLogin, {}}, false},
        {"withdrawn", false, {State::nextLogin, {}}, false},
    };
    for (const Case& each : cases) {
        Settings settings(Settings::inMemory);
        if (each.consent) {
            settings.set(settingsKeys::windowConsent, *each.consent);
        }
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> installs = 0;
        CompositorWindows windows(
            link, settings,
            [&, released] {
                ++installs;
                released.wait();
                return each.outcome;
            },
            Availability::yes("our GNOME Shell extension"));
        std::atomic<int> notices = 0;
        const Subscription subscription = windows.subscribeTrust(executor, [&notices] { ++notices; });
        if (!each.runs) {
            release.set_value();
            EXPECT_EQ(windows.helperStatus(), WindowHelperStatus{}) << each.name;
            EXPECT_EQ(installs.load(), 0) << each.name;
            continue;
        }
        EXPECT_EQ(windows.helperStatus().state, State::settingUp) << each.name;
        EXPECT_TRUE(test::waitUntil([&] { return installs.load() == 1; })) << each.name;
        release.set_value();
        EXPECT_TRUE(test::waitUntil([&] { return windows.helperStatus() == each.outcome; })) << each.name;
        EXPECT_TRUE(test::waitUntil([&] { return notices.load() >= 1; })) << each.name << ": the outcome is told";
        EXPECT_EQ(installs.load(), 1) << each.name;
    }
}

TEST_F(CompositorRoles, FollowTheHelperComingAndGoing) {
    CompositorLink link(thread, client, test::busAnswerMs);
    link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    ASSERT_FALSE(link.availability().available);
    Settings settings(Settings::inMemory);
    test::TempDir folder;
    DesktopAppIndex index({folder.path()}, "C");
    const auto environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    auto x11 = X11Connection::unavailable("a Wayland session");
    XdgOpener opener(environment);
    X11Workspace starter(*x11, X11Workspace::Sources{[&] { return index.current(); }, {}, {}}, opener, environment);
    CompositorWorkspace workspace(link, starter, [&] { return index.current(); }, environment);
    CompositorWindows windows(link, settings);
    std::mutex lock;
    std::vector<WorkspaceEvent> events;
    int trustNotices = 0;
    Subscription subscription = workspace.subscribe(executor, [&](const WorkspaceEvent& event) {
        std::lock_guard guard(lock);
        events.push_back(event);
    });
    Subscription trust = windows.subscribeTrust(executor, [&] {
        std::lock_guard guard(lock);
        ++trustNotices;
    });
    windows.requestTrust();
    EXPECT_FALSE(windows.isTrusted()) << "consent alone does not let us see windows without the helper";
    EXPECT_THROW(workspace.hide(4190005), OperationError);

    // The helper comes with an app running since before it (and goes at the end): the app reads
    // as running, never as launched, and trust follows; one started while it serves launches.
    const auto launches = [&] {
        std::lock_guard guard(lock);
        return std::ranges::count_if(events, [](const WorkspaceEvent& event) { return event.kind == WorkspaceEvent::Kind::launched; });
    };
    const auto comes = [&](const std::string& when) {
        test::FakeCompositor helper(bus.address());
        test::FakeCompositor::Window shown;
        shown.appID = "org.example.Shown";
        shown.pid = 4190005;
        helper.open(shown);
        ASSERT_TRUE(test::waitUntil([&] { return link.availability().available; })) << when;
        EXPECT_TRUE(windows.isTrusted()) << when;
        ASSERT_TRUE(test::waitUntil([&] { return workspace.runningApps().size() == 1; })) << when;
        EXPECT_EQ(workspace.runningApps().front().pid, shown.pid) << when;
        EXPECT_EQ(launches(), 0) << when << ": an app running before the helper came is no launch";
        test::FakeCompositor::Window started;
        started.appID = "org.example.Started";
        started.pid = 4190006;
        helper.open(started);
        ASSERT_TRUE(test::waitUntil([&] { return launches() == 1; })) << when;
        std::lock_guard guard(lock);
        EXPECT_TRUE(hasEvent(events, WorkspaceEvent::Kind::launched, started.pid)) << when;
    };
    comes("it came");
    // It went: every app has quit, and trust is gone.
    ASSERT_TRUE(test::waitUntil([&] { return !link.availability().available; }));
    EXPECT_FALSE(windows.isTrusted());
    // The workspace hears of it from the link just after, on the bus thread.
    EXPECT_TRUE(test::waitUntil([&] { return workspace.runningApps().empty(); }));
    EXPECT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return hasEvent(events, WorkspaceEvent::Kind::terminated, 4190005) && trustNotices >= 3;
    })) << "consent, helper came, helper went";
    // It comes back (after a stop, a crash, being turned off and on) with the same app running.
    {
        std::lock_guard guard(lock);
        events.clear();
    }
    comes("it came back");
}

// An app launches with its first standard window, whatever was told before it: an announcement
// ahead of any window (as the helpers of an earlier release sent it) lists nothing, and an app
// that shows a dialog first is listed, not regular, until its main window comes, when it launches
// and, being in front, is activated again.
TEST_F(CompositorRoles, LaunchAnAppWithItsFirstStandardWindow) {
    test::FakeCompositor helper(bus.address());
    CompositorLink link(thread, client, test::busAnswerMs);
    link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    ASSERT_TRUE(link.availability().available);
    test::TempDir folder;
    DesktopAppIndex index({folder.path()}, "C");
    const auto environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    auto x11 = X11Connection::unavailable("a Wayland session");
    XdgOpener opener(environment);
    X11Workspace starter(*x11, X11Workspace::Sources{[&] { return index.current(); }, {}, {}}, opener, environment);
    CompositorWorkspace workspace(link, starter, [&] { return index.current(); }, environment);
    std::mutex lock;
    std::vector<std::string> told;
    Subscription subscription = workspace.subscribe(executor, [&](const WorkspaceEvent& event) {
        static const std::map<WorkspaceEvent::Kind, std::string> kinds{
            {WorkspaceEvent::Kind::launched, "launched"}, {WorkspaceEvent::Kind::activated, "activated"},
            {WorkspaceEvent::Kind::hidden, "hidden"},     {WorkspaceEvent::Kind::unhidden, "unhidden"},
            {WorkspaceEvent::Kind::terminated, "terminated"}};
        std::lock_guard guard(lock);
        if (event.app && kinds.contains(event.kind)) {
            told.push_back(kinds.at(event.kind) + " " + std::to_string(event.app->pid) + (event.app->regular ? " regular" : ""));
        }
    });
    const auto events = [&] {
        std::lock_guard guard(lock);
        return told;
    };
    const auto listed = [&](int pid) { return std::ranges::any_of(workspace.runningApps(), [pid](const RunningApp& app) { return app.pid == pid; }); };

    // Announced early: nothing runs until its window is there.
    const int early = 4190101;
    helper.service().emitSignal(QStringLiteral("/org/ostrel/Compositor1"), service, QStringLiteral("AppStarted"),
                                {QVariantMap{{QStringLiteral("app_id"), QStringLiteral("org.example.Early")},
                                             {QStringLiteral("pid"), early},
                                             {QStringLiteral("windows"), QVariant::fromValue(QList<qulonglong>{})}}});
    ASSERT_TRUE(test::waitUntil([&] { return !link.picture().apps.empty(); }));
    EXPECT_FALSE(listed(early));
    EXPECT_FALSE(workspace.instance(early));
    test::FakeCompositor::Window main;
    main.appID = "org.example.Early";
    main.pid = early;
    helper.open(main);
    ASSERT_TRUE(test::waitUntil([&] { return !events().empty(); }));
    EXPECT_TRUE(listed(early));

    // A question first, its main window later.
    const int asking = 4190102;
    test::FakeCompositor::Window question;
    question.appID = "org.example.Asking";
    question.pid = asking;
    question.dialog = true;
    helper.focus(helper.open(question));
    ASSERT_TRUE(test::waitUntil([&] { return events().size() == 2; }));
    EXPECT_TRUE(listed(asking));
    main.appID = "org.example.Asking";
    main.pid = asking;
    helper.open(main);
    ASSERT_TRUE(test::waitUntil([&] { return events().size() >= 4; }));
    EXPECT_EQ(events(), (std::vector<std::string>{"launched 4190101 regular", "activated 4190102", "launched 4190102 regular",
                                                  "activated 4190102 regular"}));
}

// The window role over a fake helper that already answered, with the window consent given.
class CompositorPlacement : public CompositorRoles {
protected:
    CompositorPlacement() {
        link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        settings.set(settingsKeys::windowConsent, true);
    }

    test::FakeCompositor helper{bus.address()};
    CompositorLink link{thread, client, test::busAnswerMs};
    Settings settings{Settings::inMemory};
    CompositorWindows windows{link, settings};
};

// One process whose windows the helper gives three app ids: first one no entry has (a window
// before the program named itself), then an office suite's two parts. The process is one app, the
// first installed one, and every window of it is that app's, as the window source reads them by
// pid; the stand-in ends when the app it stood for launches.
TEST_F(CompositorPlacement, OneProcessIsOneAppNamedByTheFirstAppIDAnEntryHas) {
    test::TempDir folder;
    for (const auto& [id, name] : {std::pair<std::string, std::string>{"libreoffice-writer", "LibreOffice Writer"},
                                   {"libreoffice-calc", "LibreOffice Calc"}}) {
        folder.write(id + ".desktop", "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=libreoffice\n");
    }
    DesktopAppIndex index({folder.path()}, "C");
    const auto environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    auto x11 = X11Connection::unavailable("a Wayland session");
    XdgOpener opener(environment);
    X11Workspace starter(*x11, X11Workspace::Sources{[&] { return index.current(); }, {}, {}}, opener, environment);
    CompositorWorkspace workspace(link, starter, [&] { return index.current(); }, environment);
    std::mutex lock;
    std::vector<WorkspaceEvent> events;
    Subscription subscription = workspace.subscribe(executor, [&](const WorkspaceEvent& event) {
        std::lock_guard guard(lock);
        events.push_back(event);
    });
    const auto regularLaunchesOf = [&](int pid) {
        std::lock_guard guard(lock);
        return std::ranges::count_if(events, [&](const WorkspaceEvent& e) {
            return e.kind == WorkspaceEvent::Kind::launched && e.app && e.app->pid == pid && e.app->regular;
        });
    };

    test::FakeCompositor::Window window;
    window.pid = 4190009;
    window.appID = "soffice";
    const std::uint64_t standIn = helper.open(window);
    ASSERT_TRUE(test::waitUntil([&] { return workspace.instance(window.pid).has_value(); }));
    const AppInstance before = *workspace.instance(window.pid);
    EXPECT_EQ(before.appID, "soffice");
    window.appID = "libreoffice-writer";
    const std::uint64_t writer = helper.open(window);
    window.appID = "libreoffice-calc";
    const std::uint64_t calc = helper.open(window);
    helper.close(standIn);
    // Changes reach the workspace in order: once a later process launched as a regular app,
    // these were seen. That one shows a dialog first (a recovery prompt): no regular app then,
    // so its launch is told again once its main window makes it one.
    test::FakeCompositor::Window witness;
    witness.pid = 4190010;
    witness.appID = "org.example.Witness";
    witness.dialog = true;
    helper.open(witness);
    witness.dialog = false;
    helper.open(witness);
    ASSERT_TRUE(test::waitUntil([&] { return regularLaunchesOf(witness.pid) == 1; }));

    const auto apps = workspace.runningApps();
    ASSERT_EQ(std::ranges::count(apps, window.pid, &RunningApp::pid), 1);
    const RunningApp app = *std::ranges::find(apps, window.pid, &RunningApp::pid);
    EXPECT_EQ(app.bundleID, "libreoffice-writer");
    EXPECT_EQ(app.name, "LibreOffice Writer");
    EXPECT_EQ(app.path, (folder / "libreoffice-writer.desktop").string());
    EXPECT_EQ(workspace.instance(window.pid)->appID, "libreoffice-writer");
    EXPECT_FALSE(workspace.isRunning(before));
    auto elements = windows.windows(window.pid).value_or(std::vector<WindowElement>{});
    std::ranges::sort(elements, {}, &WindowElement::id);
    EXPECT_EQ(elements, (std::vector<WindowElement>{{window.pid, writer}, {window.pid, calc}}));

    // As a recorder hears it, passing over what is no regular app.
    std::vector<std::string> told;
    {
        std::lock_guard guard(lock);
        for (const WorkspaceEvent& event : events) {
            if (event.app && event.app->pid == window.pid && event.app->regular) {
                const char* kind = event.kind == WorkspaceEvent::Kind::launched     ? "launched"
                                   : event.kind == WorkspaceEvent::Kind::terminated ? "terminated"
                                   : event.kind == WorkspaceEvent::Kind::activated  ? "activated"
                                                                                    : "shown or hidden";
                told.push_back(std::string(kind) + " " + event.app->bundleID.value_or("-"));
            }
        }
    }
    ASSERT_GE(told.size(), 3U);
    EXPECT_EQ(std::vector<std::string>(told.begin(), told.begin() + 3),
              (std::vector<std::string>{"launched soffice", "terminated soffice", "launched libreoffice-writer"}));
    for (auto it = told.begin() + 3; it != told.end(); ++it) {
        EXPECT_TRUE(it->ends_with(" libreoffice-writer") && !it->starts_with("launched") && !it->starts_with("terminated"))
            << *it;
    }
}

TEST_F(CompositorPlacement, ClearsMaximisedAndADeclinedRequestReadsAsNotDone) {

    test::FakeCompositor::Window big;
    big.appID = "org.example.Big";
    big.pid = 4190006;
    const std::uint64_t bigID = helper.open(big);
    helper.maximize(bigID);
    ASSERT_TRUE(test::waitUntil([&] { return link.picture().window(bigID) && link.picture().window(bigID)->maximized; }));
    EXPECT_TRUE(windows.setPosition({big.pid, bigID}, 100, 50));
    EXPECT_FALSE(helper.window(bigID).maximized);
    EXPECT_EQ(windows.frame({big.pid, bigID}), (Rect{0, 32, 1280, 768})) << "the whole monitor's size, kept on its work area";

    test::FakeCompositor::Window fixed;
    fixed.appID = "org.example.Fixed";
    fixed.pid = 4190007;
    fixed.resizable = false;
    const std::uint64_t fixedID = helper.open(fixed);
    ASSERT_TRUE(test::waitUntil([&] { return link.picture().window(fixedID) != nullptr; }));
    EXPECT_FALSE(windows.setSize({fixed.pid, fixedID}, 640, 480));
    EXPECT_TRUE(windows.setPosition({fixed.pid, fixedID}, 10, 40)) << "moving keeps its size: done";
    EXPECT_EQ(windows.frame({fixed.pid, fixedID}), (Rect{10, 40, 200, 150}));
    // A window of another process is not this one's.
    EXPECT_EQ(windows.frame({big.pid, fixedID}), std::nullopt);
    EXPECT_FALSE(windows.setPosition({big.pid, fixedID}, 0, 0));
}

// A window is asked to close as its close button would (undo closes a document window that way);
// one the helper declines, or another process's, reads as not done.
TEST_F(CompositorPlacement, AWindowIsAskedToCloseThroughTheHelper) {
    test::FakeCompositor::Window essay;
    essay.appID = "libreoffice-writer";
    essay.pid = 4190011;
    const std::uint64_t essayID = helper.open(essay);
    test::FakeCompositor::Window stubborn = essay;
    stubborn.closable = false;
    const std::uint64_t stubbornID = helper.open(stubborn);
    ASSERT_TRUE(test::waitUntil([&] { return link.picture().window(stubbornID) != nullptr; }));

    EXPECT_TRUE(windows.closeWindow({essay.pid, essayID}));
    EXPECT_FALSE(windows.closeWindow({stubborn.pid, stubbornID}));
    EXPECT_FALSE(windows.closeWindow({essay.pid + 1, stubbornID}));
    EXPECT_EQ(helper.closeRequests(), std::vector<std::uint64_t>{essayID});
}

// A Wayland client takes a new size only once it acknowledged it: the placement's size, position
// and size again in a row must not put the old size back with the position, nor the old position
// back with the second size.
TEST_F(CompositorPlacement, InARowEndsWhereAskedWhenTheClientAcknowledgesLate) {
    test::FakeCompositor::Window slow;
    slow.appID = "org.example.Slow";
    slow.pid = 4190009;
    slow.x = 300;
    slow.y = 200;
    slow.acksLate = true;
    const std::uint64_t id = helper.open(slow);
    ASSERT_TRUE(test::waitUntil([&] { return link.picture().window(id) != nullptr; }));
    const WindowElement element{slow.pid, id};

    const Rect wanted{0, 32, 640, 768};
    ASSERT_TRUE(windows.setSize(element, wanted.width, wanted.height));
    ASSERT_TRUE(windows.setPosition(element, wanted.x, wanted.y));
    ASSERT_TRUE(windows.setSize(element, wanted.width, wanted.height));
    EXPECT_EQ(windows.frame(element), (Rect{300, 200, 200, 150})) << "nothing settled before the client acknowledged";
    helper.ack(id);
    EXPECT_TRUE(test::waitUntil([&] { return windows.frame(element) == std::optional(wanted); }));
    // Settled: a later move alone keeps the size the client took.
    ASSERT_TRUE(test::waitUntil([&] { return link.picture().window(id)->frame == wanted; }));
    ASSERT_TRUE(windows.setPosition(element, 100, 32));
    EXPECT_EQ(windows.frame(element), (Rect{100, 32, 640, 768}));
}

// What the link was told is read from its picture; only a window with a placement of ours in flight
// is asked of the helper.
TEST_F(CompositorPlacement, ReadsTheLinksPictureAndAsksTheHelperOnlyWhilePlacing) {
    test::FakeCompositor::Window shown;
    shown.appID = "org.example.Shown";
    shown.pid = 4190010;
    shown.title = "Reading week";
    shown.acksLate = true;
    shown.y = 40; // below the panel: on the work area, where a frame is placed as asked
    const std::uint64_t id = helper.open(shown);
    ASSERT_TRUE(test::waitUntil([&] { return link.picture().window(id) != nullptr; }));
    const WindowElement element{shown.pid, id};
    EXPECT_EQ(windows.title(element), "Reading week");
    EXPECT_EQ(windows.frame(element), (Rect{0, 40, 200, 150}));
    EXPECT_EQ(windows.minimized(element), false);
    EXPECT_EQ(windows.subrole(element), std::string(accessibility::standardWindow));
    EXPECT_EQ(helper.windowReads(), 0);

    helper.retitle(id, "Reading week (2)");
    ASSERT_TRUE(test::waitUntil([&] { return windows.title(element) == "Reading week (2)"; }));
    EXPECT_EQ(helper.windowReads(), 0);

    ASSERT_TRUE(windows.setSize(element, 640, 480));
    const int before = helper.windowReads();
    EXPECT_EQ(windows.frame(element), (Rect{0, 40, 200, 150})) << "the client has not taken the size yet";
    EXPECT_GT(helper.windowReads(), before);
    helper.ack(id);
    ASSERT_TRUE(test::waitUntil([&] { return windows.frame(element) == std::optional(Rect{0, 40, 640, 480}); }));
    // The helper's answer can show the new frame before the link's bus thread has handed the move
    // on to the role, which then ends the placement: wait for a read that asks the helper nothing.
    ASSERT_TRUE(test::waitUntil([&] {
        const int reads = helper.windowReads();
        return windows.frame(element) == std::optional(Rect{0, 40, 640, 480}) && helper.windowReads() == reads;
    }));
    const int settled = helper.windowReads();
    EXPECT_EQ(windows.frame(element), (Rect{0, 40, 640, 480}));
    EXPECT_EQ(helper.windowReads(), settled) << "settled where asked: the picture again";
}

// ---- Screens from the helper's monitors ----

// The application's own screens, which a helper without monitors leaves the screens to.
class ToolkitScreens final : public Displays {
public:
    Availability availability() const override { return Availability::yes("the toolkit"); }
    std::vector<Screen> screens() const override {
        Screen screen;
        screen.id = 77;
        screen.name = "toolkit";
        screen.frame = screen.visibleFrame = Rect{0, 0, 1024, 768};
        screen.main = true;
        return {screen};
    }
    Subscription subscribe(Executor& executor, Callback callback) override {
        return notices.add(executor, [callback](const ScreensChanged&) { callback(); });
    }
    Subscribers<ScreensChanged> notices;
};

TEST_F(CompositorRoles, ScreensFollowTheHelpersMonitorsPrimaryFirstInTheBottomLeftSpace) {
    test::FakeCompositor helper(bus.address());
    CompositorLink link(thread, client, test::busAnswerMs);
    link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    ToolkitScreens toolkit;
    CompositorDisplays displays(link, &toolkit);
    ASSERT_TRUE(test::waitUntil([&] { return link.picture().monitorsServed; }));
    EXPECT_EQ(displays.screens().at(0).name, "Monitor 1") << "the helper's monitors, not the toolkit's screens";
    std::atomic<int> notices{0};
    Subscription subscription = displays.subscribe(executor, [&] { ++notices; });

    // A 1280x1024 monitor left of the primary 1920x1080 one (listed first), the primary with a top panel.
    test::FakeCompositor::Monitor side{0, 0, 1280, 1024, 0, 0, 1280, 1024, false};
    test::FakeCompositor::Monitor primary{1280, 0, 1920, 1080, 1280, 32, 1920, 1048, true};
    helper.setMonitors({side, primary});
    ASSERT_TRUE(test::waitUntil([&] { return notices.load() >= 1 && displays.screens().size() == 2; }));
    const std::vector<Screen> screens = displays.screens();
    // y' = 1080 - (y + h): the primary's bottom edge is 0.
    EXPECT_EQ(screens[0].id, std::optional<std::uint32_t>(1));
    EXPECT_TRUE(screens[0].main);
    EXPECT_EQ(screens[0].frame, (Rect{1280, 0, 1920, 1080}));
    EXPECT_EQ(screens[0].visibleFrame, (Rect{1280, 0, 1920, 1048}));
    EXPECT_EQ(screens[1].id, std::optional<std::uint32_t>(0));
    EXPECT_FALSE(screens[1].main);
    EXPECT_EQ(screens[1].frame, (Rect{0, 56, 1280, 1024}));
    EXPECT_EQ(usableAreas(screens), (std::vector<Rect>{{1280, 32, 1920, 1048}, {0, 0, 1280, 1024}}));

    // A list without a primary makes the first one primary; a monitor missing a key is skipped.
    side.primary = primary.primary = false;
    primary.workWidth = 0;
    helper.setMonitors({side, primary});
    ASSERT_TRUE(test::waitUntil([&] { return displays.screens().size() == 1; }));
    EXPECT_TRUE(displays.screens()[0].main);
    EXPECT_EQ(displays.screens()[0].frame, (Rect{0, 0, 1280, 1024}));
}

TEST_F(CompositorRoles, AHelperWithoutMonitorsStillServesWindowsAndLeavesTheScreensToTheToolkit) {
    test::FakeCompositor helper(bus.address(), 1, false);
    test::FakeCompositor::Window shown;
    shown.appID = "org.example.Shown";
    shown.pid = 4190008;
    const std::uint64_t id = helper.open(shown);
    CompositorLink link(thread, client, test::busAnswerMs);
    link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    ASSERT_TRUE(link.availability().available) << link.availability().reason;
    EXPECT_NE(link.picture().window(id), nullptr);
    EXPECT_FALSE(link.picture().monitorsServed);

    ToolkitScreens toolkit;
    const CompositorDisplays withToolkit(link, &toolkit);
    EXPECT_EQ(withToolkit.screens(), toolkit.screens());
    EXPECT_EQ(withToolkit.availability().via, "the toolkit");
    const CompositorDisplays alone(link);
    EXPECT_TRUE(alone.screens().empty());
    EXPECT_FALSE(alone.availability().available);
    EXPECT_NE(alone.availability().reason.find("too old"), std::string::npos) << alone.availability().reason;
}

// ---- Installing the helper for the user ----

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// GNOME's keys are this process's GSettings, kept in memory here (never the user's dconf); no Shell
// answers on the bus given (or there is no bus), so the Shell of the next login is the one to start
// it. tests/platform/linux/GnomeShellExtensionsTest.cpp runs the real Shell.
TEST(CompositorHelperInstaller, PutsTheVariantOfThisShellInPlaceAndTurnsItOnOnGnomeOnly) {
    using Variant = CompositorHelperInstaller::GnomeVariant;
    using State = WindowHelperStatus::State;
    setenv("GSETTINGS_BACKEND", "memory", 1);
    ASSERT_TRUE(GnomeShellExtensions::schemaInstalled()) << "gnome-shell (scripts/packages.txt) installs its schema";
    struct Case {
        const char* name;
        std::string desktop;
        std::optional<std::string> shellVersion; // what the stand-in gnome-shell says; nothing: none installed
        bool bus;                                // a session bus without a Shell; else none at all
        bool userExtensionsOff;
        WindowHelperStatus answer;
        std::optional<Variant> variant; // what lands in place; nothing: nothing copied
    };
    const WindowHelperStatus nextLogin{State::nextLogin, {}};
    const std::vector<Case> cases{
        {"GNOME 43", "ubuntu:GNOME", "GNOME Shell 43.9", true, false, nextLogin, Variant::legacy},
        {"GNOME 44", "GNOME", "GNOME Shell 44.2", false, false, nextLogin, Variant::legacy},
        {"GNOME 45", "GNOME", "GNOME Shell 45.0", true, false, nextLogin, Variant::modules},
        {"GNOME 47", "GNOME", "GNOME Shell 47.alpha", false, false, nextLogin, Variant::modules},
        {"GNOME, version unreadable", "GNOME", "something else", false, false, nextLogin, Variant::legacy},
        {"GNOME, no gnome-shell", "GNOME", std::nullopt, false, false, nextLogin, Variant::legacy},
        {"GNOME, every user extension off", "GNOME", "GNOME Shell 46.1", true, true,
         {State::failed, "extensions are turned off in the Extensions app"}, Variant::modules},
        {"another desktop", "XFCE", "GNOME Shell 46.1", true, false,
         {State::failed, "no helper of ours serves this desktop's windows yet"}, std::nullopt},
    };
    const std::filesystem::path source = OSTREL_GNOME_EXTENSION;
    test::PrivateBus bus;
    for (const Case& each : cases) {
        test::TempDir folder;
        const std::filesystem::path data = folder / "data";
        const std::filesystem::path target = data / "gnome-shell/extensions/ostrel@ostrel.org";
        // An older copy with a file the new one no longer has.
        std::filesystem::create_directories(target);
        std::ofstream(target / "stale.js") << "old";
        std::filesystem::create_directories(folder / "bin");
        if (each.shellVersion) {
            const std::string shell = (folder / "bin/gnome-shell").string();
            std::ofstream(shell) << "#!/bin/sh\n[ \"$1\" = --version ] && echo '" << *each.shellVersion << "'\n";
            std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
        }
        {
            const std::unique_ptr<GSettings, decltype(&g_object_unref)> shell(g_settings_new("org.gnome.shell"), &g_object_unref);
            const gchar* mine[] = {"someone@example.org", nullptr};
            g_settings_set_strv(shell.get(), "enabled-extensions", mine);
            g_settings_set_boolean(shell.get(), "disable-user-extensions", each.userExtensionsOff);
        }
        std::map<std::string, std::string> variables{
            {"XDG_DATA_HOME", data.string()}, {"XDG_CURRENT_DESKTOP", each.desktop}, {"PATH", (folder / "bin").string() + ":/bin"}};
        if (each.bus) {
            variables["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        }
        const AppInfo::Environment environment = [&](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        };
        const CompositorHelperInstaller installer(source, environment);
        // Whether a helper can be installed is said without installing it, whatever install() meets.
        EXPECT_EQ(CompositorHelperInstaller::installable(environment).available, each.desktop != "XFCE") << each.name;
        EXPECT_TRUE(std::filesystem::exists(target / "stale.js")) << each.name << ": nothing was touched yet";
        EXPECT_EQ(installer.install(), each.answer) << each.name;
        EXPECT_EQ(installer.gnomeTarget(), target);
        const std::vector<std::string> enabled = GnomeShellExtensions::keys().value().enabled;
        if (each.variant) {
            const std::filesystem::path entry = source / (*each.variant == Variant::modules ? "modules" : "legacy");
            for (const char* file : {"metadata.json", "extension.js"}) {
                EXPECT_EQ(fileText(target / file), fileText(entry / file)) << each.name << " " << file;
            }
            const std::string service = fileText(target / "service.js");
            EXPECT_NE(service.find("function createCompositorService("), std::string::npos) << each.name;
            EXPECT_EQ(service.find("export function") != std::string::npos, *each.variant == Variant::modules)
                << each.name << ": only the ES-module variant exports";
            EXPECT_FALSE(std::filesystem::exists(target / "stale.js")) << each.name << ": the copy is replaced whole";
            EXPECT_EQ(CompositorClients::read(target / CompositorClients::fileName), CompositorClients::ours())
                << each.name << ": it serves the program that installed it";
            EXPECT_EQ(enabled, (std::vector<std::string>{"someone@example.org", "ostrel@ostrel.org"})) << each.name;
        } else {
            EXPECT_TRUE(std::filesystem::exists(target / "stale.js")) << each.name;
            EXPECT_EQ(enabled, std::vector<std::string>{"someone@example.org"}) << each.name;
        }
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(CompositorHelperInstaller::extensionSource() / "service.js"));
}

// Each variant's metadata names only the Shells that load it, and the two never overlap.
TEST(CompositorHelperInstaller, EachVariantListsTheShellsThatLoadIt) {
    const std::filesystem::path source = OSTREL_GNOME_EXTENSION;
    const std::string legacy = fileText(source / "legacy/metadata.json");
    const std::string modules = fileText(source / "modules/metadata.json");
    for (const char* version : {"\"43\"", "\"44\""}) {
        EXPECT_NE(legacy.find(version), std::string::npos) << version;
        EXPECT_EQ(modules.find(version), std::string::npos) << version;
    }
    for (const char* version : {"\"45\"", "\"46\"", "\"47\""}) {
        EXPECT_EQ(legacy.find(version), std::string::npos) << version;
        EXPECT_NE(modules.find(version), std::string::npos) << version;
    }
    EXPECT_NE(fileText(source / "modules/extension.js").find("export default class"), std::string::npos);
    EXPECT_NE(fileText(source / "legacy/extension.js").find("function init()"), std::string::npos);
}


TEST(CompositorHelperInstaller, PutsTheKWinScriptInPlaceTurnsItOnAndStartsTheBridgeOnKde) {
    struct Case {
        const char* name;
        std::string plasma;                 // KDE_SESSION_VERSION
        std::string kwinrc;                 // the user's kwinrc before
        std::optional<std::string> refusal; // what starting the bridge answers
        std::string expectedKwinrc;
    };
    const std::vector<Case> cases{
        {"Plasma 5, no kwinrc yet", "5", "", std::nullopt, "[Plugins]\nostrel-windowsEnabled=true\n"},
        {"Plasma 6, the key turned off among the user's own", "6",
         "[Compositing]\nBackend=OpenGL\n\n[Plugins]\nblurEnabled=false\nostrel-windowsEnabled=false\n\n[Windows]\nFocusPolicy=ClickToFocus\n",
         std::nullopt,
         "[Compositing]\nBackend=OpenGL\n\n[Plugins]\nblurEnabled=false\nostrel-windowsEnabled=true\n\n[Windows]\nFocusPolicy=ClickToFocus\n"},
        {"a plugins group without the key", "5", "[Plugins]\nblurEnabled=true\n\n[Xwayland]\nScale=1\n", std::nullopt,
         "[Plugins]\nblurEnabled=true\nostrel-windowsEnabled=true\n\n[Xwayland]\nScale=1\n"},
        {"the bridge cannot start", "5", "[Windows]\nBorderlessMaximizedWindows=true", "no such program",
         "[Windows]\nBorderlessMaximizedWindows=true\n\n[Plugins]\nostrel-windowsEnabled=true\n"},
    };
    for (const Case& each : cases) {
        test::TempDir folder;
        const std::filesystem::path data = folder / "data";
        const std::filesystem::path config = folder / "config";
        const std::filesystem::path target = data / "kwin/scripts/ostrel-windows";
        std::filesystem::create_directories(target);
        std::ofstream(target / "stale.js") << "old";
        if (!each.kwinrc.empty()) {
            std::filesystem::create_directories(config);
            std::ofstream(config / "kwinrc") << each.kwinrc;
        }
        const std::filesystem::path bridge = folder / "bin with space/ostrel-kwin-bridge";
        std::filesystem::create_directories(bridge.parent_path());
        std::ofstream(bridge) << "#!/bin/sh\n";
        std::vector<std::filesystem::path> started;
        CompositorHelperInstaller::KWinParts parts{OSTREL_KWIN_SCRIPT, bridge, [&](const std::filesystem::path& program) {
                                                       started.push_back(program);
                                                       return each.refusal;
                                                   }};
        const std::map<std::string, std::string> variables{{"XDG_DATA_HOME", data.string()},
                                                           {"XDG_CONFIG_HOME", config.string()},
                                                           {"XDG_CURRENT_DESKTOP", "KDE"},
                                                           {"KDE_SESSION_VERSION", each.plasma}};
        const CompositorHelperInstaller installer(
            OSTREL_GNOME_EXTENSION,
            [&](const std::string& name) -> std::optional<std::string> {
                const auto found = variables.find(name);
                return found == variables.end() ? std::nullopt : std::optional(found->second);
            },
            parts);
        const WindowHelperStatus answer = installer.install();
        if (each.refusal) {
            EXPECT_EQ(answer.state, WindowHelperStatus::State::failed) << each.name;
            EXPECT_NE(answer.detail.find(*each.refusal), std::string::npos) << each.name << ": " << answer.detail;
        } else {
            EXPECT_EQ(answer, (WindowHelperStatus{WindowHelperStatus::State::starting, {}})) << each.name << ": " << answer.detail;
        }
        EXPECT_EQ(installer.kwinTarget(), target);
        EXPECT_EQ(fileText(target / "contents/code/main.js"), fileText(std::filesystem::path(OSTREL_KWIN_SCRIPT) / "contents/code/main.js"))
            << each.name;
        EXPECT_FALSE(std::filesystem::exists(target / "stale.js")) << each.name << ": the copy is replaced whole";
        EXPECT_EQ(CompositorClients::read(target / CompositorClients::fileName), CompositorClients::ours())
            << each.name << ": the bridge serves the program that installed it";
        const json::Value metadata = json::parse(fileText(target / "metadata.json"));
        EXPECT_EQ(metadata.at("KPlugin").at("Id"), "ostrel-windows") << each.name;
        EXPECT_EQ(metadata.contains("X-Plasma-API-Minimum-Version"), each.plasma == "6") << each.name;
        EXPECT_EQ(fileText(config / "kwinrc"), each.expectedKwinrc) << each.name;
        const std::string entry = fileText(config / "autostart/org.ostrel.KWinBridge.desktop");
        EXPECT_NE(entry.find("Exec=\"" + bridge.string() + "\"\n"), std::string::npos) << each.name << ": " << entry;
        EXPECT_NE(entry.find("OnlyShowIn=KDE;\n"), std::string::npos) << each.name;
        EXPECT_EQ(started, std::vector<std::filesystem::path>{bridge}) << each.name;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(CompositorHelperInstaller::KWinParts::shipped({}).script / "contents/code/main.js"));
}

} // namespace
} // namespace ostrel
