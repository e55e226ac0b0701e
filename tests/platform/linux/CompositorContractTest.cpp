// One table of cases for org.ostrel.Compositor1, run against every side that serves it: the fake
// compositor of ours on a private bus, and GNOME Shell itself (headless, with our extension) where
// it runs. Each case checks the service on the bus and, through CompositorWorkspace and
// CompositorWindows, what the roles make of it.

#include "core/foundation/Json.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/BusThread.hpp"
#include "platform/linux/CompositorHelperInstaller.hpp"
#include "platform/linux/CompositorLink.hpp"
#include "platform/linux/CompositorWindows.hpp"
#include "platform/linux/CompositorWorkspace.hpp"
#include "platform/linux/DesktopAppIndex.hpp"
#include "platform/linux/LinuxActivity.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11Workspace.hpp"
#include "platform/linux/XdgOpener.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "support/FakeCompositor.hpp"
#include "support/PrivateBus.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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
};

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

// GNOME Shell, headless on a virtual monitor, on private session and system buses with a scratch
// home where our extension is installed and enabled; its clients are foot terminals on its
// Wayland display, whose shells set the title they read from a pipe of ours.
class GnomeSide final : public CompositorSide {
public:
    // Why GNOME Shell cannot run here (its packages are missing), or nothing.
    static std::optional<std::string> unusable;

    GnomeSide() {
        const std::filesystem::path home = folder_ / "home";
        const std::filesystem::path data = home / ".local/share";
        runtime_ = folder_ / "runtime";
        std::filesystem::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        std::filesystem::create_directories(data / "gnome-shell/extensions");
        std::filesystem::copy(OSTREL_GNOME_EXTENSION, data / "gnome-shell/extensions/ostrel@ostrel.org",
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(home / ".config/glib-2.0/settings");
        std::ofstream(home / ".config/glib-2.0/settings/keyfile")
            << "[org/gnome/shell]\nenabled-extensions=['ostrel@ostrel.org']\ndisable-user-extensions=false\n";
        writeEntries(data);
        environment_ = {"HOME=" + home.string(),
                        "XDG_RUNTIME_DIR=" + runtime_.string(),
                        "XDG_CONFIG_HOME=" + (home / ".config").string(),
                        "XDG_DATA_HOME=" + data.string(),
                        "XDG_CACHE_HOME=" + (home / ".cache").string(),
                        "XDG_DATA_DIRS=/usr/share",
                        "GSETTINGS_BACKEND=keyfile",
                        "PATH=/usr/bin:/bin",
                        "LANG=C.UTF-8",
                        "DBUS_SESSION_BUS_ADDRESS=" + session_.address(),
                        "DBUS_SYSTEM_BUS_ADDRESS=" + system_.address()};
        // Its output goes to a file: a pipe nobody reads would stop it once full.
        const std::string log = (folder_ / "shell.log").string();
        shell_ = std::make_unique<test::StartedProgram>(
            "/bin/sh",
            std::vector<std::string>{"-c", "exec gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 >" +
                                                log + " 2>&1"},
            environment_, std::string());
    }

    std::string address() const override { return session_.address(); }
    std::filesystem::path dataFolder() const override { return folder_ / "home/.local/share"; }

    // Waits until the extension answers on the bus; false past the limit.
    bool answers() {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session_.address()),
                                                            QStringLiteral("gnome-side-probe"));
        const bool ok = test::waitUntil(
            [&] {
                QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("Describe"));
                return bus.call(call, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage || shell_->hasExited();
            },
            std::chrono::seconds(30));
        QDBusConnection::disconnectFromBus(QStringLiteral("gnome-side-probe"));
        return ok && !shell_->hasExited();
    }

    std::string log() const {
        std::ifstream file(folder_ / "shell.log");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    Client open(const std::string& appID, const std::string& title) override {
        const std::string key = std::to_string(clients_.size());
        const std::filesystem::path pipe = folder_ / ("title-" + key);
        if (::mkfifo(pipe.c_str(), 0600) != 0) {
            throw std::runtime_error("no pipe for the client's titles");
        }
        std::vector<std::string> environment = environment_;
        environment.push_back("WAYLAND_DISPLAY=wayland-0");
        // The shell holds its pipe open for reading and writing, so our writes never wait.
        const std::string script = "exec 3<>'" + pipe.string() +
                                   "'; while read -r t <&3; do printf '\\033]2;%s\\007' \"$t\"; done";
        auto program = std::make_unique<test::StartedProgram>(
            "/usr/bin/foot",
            std::vector<std::string>{"--log-level=error", "--app-id=" + appID, "--title=" + title, "/bin/sh", "-c", script},
            environment, std::string());
        const int pid = program->pid();
        clients_.push_back({std::move(program), pipe});
        return {pid, appID, key};
    }

    void retitle(const Client& client, const std::string& title) override {
        const int fd = ::open(clients_.at(std::stoul(client.key)).pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            throw std::runtime_error("the client does not read its pipe");
        }
        const std::string line = title + "\n";
        const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        if (!written) {
            throw std::runtime_error("the client's pipe took no title");
        }
    }

    bool ended(const Client& client) override { return clients_.at(std::stoul(client.key)).program->hasExited(); }

private:
    struct Running {
        std::unique_ptr<test::StartedProgram> program;
        std::filesystem::path pipe;
    };

    test::TempDir folder_;
    std::filesystem::path runtime_;
    test::PrivateBus session_;
    test::PrivateBus system_;
    std::vector<std::string> environment_;
    std::unique_ptr<test::StartedProgram> shell_;
    std::vector<Running> clients_;
};

std::optional<std::string> GnomeSide::unusable;

// KWin on a virtual output, on a private session bus with a scratch home where our installer put
// the script and the bridge's autostart entry and turned the script on in kwinrc, and our bridge
// serving the contract from the script's reports; its clients are our Wayland test window on Qt's
// Wayland platform.
class KWinSide final : public CompositorSide {
public:
    // Which comes first: the bridge (as at login, where KWin then loads the script from kwinrc) or
    // KWin (as when window watching is turned on, where the bridge has KWin load it afresh).
    enum class Order { bridgeFirst, kwinFirst };

    // Why KWin cannot run here (its packages are missing), or nothing.
    static std::optional<std::string> missing() {
        for (const char* program : {"/usr/bin/kwin_wayland", "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"}) {
            if (!std::filesystem::exists(program)) {
                return std::string(program) + " is not installed (scripts/packages.txt lists kwin-wayland and qt6-wayland)";
            }
        }
        return std::nullopt;
    }

    // screenLocker: KWin runs its screen locker, which serves org.freedesktop.ScreenSaver.
    explicit KWinSide(Order order = Order::bridgeFirst, bool screenLocker = false) : order_(order) {
        const std::filesystem::path home = folder_ / "home";
        const std::filesystem::path data = home / ".local/share";
        const std::filesystem::path config = home / ".config";
        runtime_ = folder_ / "runtime";
        std::filesystem::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        writeEntries(data);
        environment_ = {"HOME=" + home.string(),
                        "XDG_RUNTIME_DIR=" + runtime_.string(),
                        "XDG_CONFIG_HOME=" + config.string(),
                        "XDG_DATA_HOME=" + data.string(),
                        "XDG_CACHE_HOME=" + (home / ".cache").string(),
                        "XDG_DATA_DIRS=/usr/share",
                        "PATH=/usr/bin:/bin",
                        "LANG=C.UTF-8",
                        "DBUS_SESSION_BUS_ADDRESS=" + session_.address()};
        const std::map<std::string, std::string> variables{{"XDG_DATA_HOME", data.string()},
                                                           {"XDG_CONFIG_HOME", config.string()},
                                                           {"XDG_CURRENT_DESKTOP", "KDE"},
                                                           {"KDE_SESSION_VERSION", "5"}};
        const CompositorHelperInstaller installer(
            OSTREL_GNOME_EXTENSION,
            [&](const std::string& name) -> std::optional<std::string> {
                const auto found = variables.find(name);
                return found == variables.end() ? std::nullopt : std::optional(found->second);
            },
            CompositorHelperInstaller::KWinParts{OSTREL_KWIN_SCRIPT, OSTREL_KWIN_BRIDGE, [this](const std::filesystem::path&) {
                                                     if (order_ == Order::bridgeFirst) {
                                                         startBridge();
                                                         // KWin starts only once the bridge found it absent:
                                                         // the script then comes from kwinrc alone.
                                                         waitForBridgeName();
                                                     }
                                                     return std::optional<std::string>();
                                                 }});
        if (const auto failure = installer.install()) {
            throw std::runtime_error("the installer failed: " + *failure);
        }
        // Debian's kwin_wayland carries a file capability (CAP_SYS_RESOURCE) that a container's
        // bounding set may lack, and then it cannot be started at all; a plain copy runs without
        // it, as KWin does wherever the capability is not granted.
        const std::filesystem::path kwin = folder_ / "kwin_wayland";
        std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin);
        const std::string log = (folder_ / "kwin.log").string();
        kwin_ = std::make_unique<test::StartedProgram>(
            "/bin/sh",
            std::vector<std::string>{"-c", "exec '" + kwin.string() + "' --virtual" + (screenLocker ? "" : " --no-lockscreen") +
                                               " --no-global-shortcuts --no-kactivities --socket " + display +
                                               " --width 1280 --height 800 >" + log + " 2>&1"},
            environment_, std::string());
    }

    static constexpr const char* display = "ostrel-kwin";

    std::string address() const override { return session_.address(); }
    std::filesystem::path dataFolder() const override { return folder_ / "home/.local/share"; }

    // Waits until KWin runs and the bridge serves the contract from the script's greeting; false
    // past the limit.
    bool answers() {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session_.address()), QStringLiteral("kwin-side-probe"));
        // Until the call answers (true, when it answers a truth value); false past the limit.
        const auto answered = [&](const QString& name, const QString& path, const QString& interface, const QString& method,
                                  const QVariantList& arguments = {}) {
            return test::waitUntil(
                [&] {
                    QDBusMessage call = QDBusMessage::createMethodCall(name, path, interface, method);
                    call.setArguments(arguments);
                    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
                    const QVariant value = reply.arguments().value(0);
                    return (reply.type() == QDBusMessage::ReplyMessage && (value.metaType() != QMetaType::fromType<bool>() || value.toBool())) ||
                           kwin_->hasExited();
                },
                std::chrono::seconds(30)) && !kwin_->hasExited();
        };
        bool ok = answered(QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin"),
                           QStringLiteral("currentDesktop"));
        if (ok && order_ == Order::kwinFirst) {
            // KWin loaded the script from kwinrc at its start; its greeting found no bridge.
            ok = answered(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                          QStringLiteral("isScriptLoaded"), {QStringLiteral("ostrel-windows")});
            if (ok) {
                startBridge();
            }
        }
        ok = ok && answered(service, objectPath, service, QStringLiteral("Describe"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kwin-side-probe"));
        return ok;
    }

    std::string log() const {
        std::ifstream file(folder_ / "kwin.log");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    Client open(const std::string& appID, const std::string& title) override {
        auto program = std::make_unique<test::StartedProgram>(
            OSTREL_TEST_WAYLAND_WINDOW, std::vector<std::string>{"--display", display, "--app-id", appID, "--title", title},
            environment_, test::StartedProgram::OpenInput{});
        const int pid = program->pid();
        clients_.push_back(std::move(program));
        return {pid, appID, std::to_string(clients_.size() - 1)};
    }

    void retitle(const Client& client, const std::string& title) override {
        if (!clients_.at(std::stoul(client.key))->writeInput("title " + title + "\n")) {
            throw std::runtime_error("the client does not read its commands");
        }
    }

    bool ended(const Client& client) override { return clients_.at(std::stoul(client.key))->hasExited(); }

private:
    void waitForBridgeName() {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session_.address()), QStringLiteral("kwin-side-name"));
        const bool owned = test::waitUntil([&] {
            return bus.interface()->isServiceRegistered(QStringLiteral("org.ostrel.KWinBridge1")).value() || bridge_->hasExited();
        });
        QDBusConnection::disconnectFromBus(QStringLiteral("kwin-side-name"));
        if (!owned || bridge_->hasExited()) {
            throw std::runtime_error("the bridge did not come up");
        }
    }

    void startBridge() { bridge_ = std::make_unique<test::StartedProgram>(OSTREL_KWIN_BRIDGE, std::vector<std::string>{}, environment_, std::string()); }

    Order order_;
    test::TempDir folder_;
    std::filesystem::path runtime_;
    test::PrivateBus session_;
    std::vector<std::string> environment_;
    std::unique_ptr<test::StartedProgram> kwin_;
    std::unique_ptr<test::StartedProgram> bridge_;
    std::vector<std::unique_ptr<test::StartedProgram>> clients_;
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
        subscription_ = workspace_->subscribe(events_, [this](const WorkspaceEvent& event) {
            std::lock_guard guard(lock_);
            workspaceEvents_.push_back(event);
        });
    }

    ~Contract() {
        subscription_.cancel();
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
        const CompositorSide::Client client = side_.open(appID, title);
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

    QVariantMap window(std::uint64_t window) {
        const QDBusMessage reply = call(QStringLiteral("GetWindow"), {id(window)});
        return reply.type() == QDBusMessage::ReplyMessage ? busValues::dictionary(reply.arguments().value(0)) : QVariantMap();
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
    SystemClock clock_;
    ThreadExecutor events_{"contract-events", clock_};
    Subscription subscription_;
    std::mutex lock_;
    std::vector<QDBusMessage> signals_;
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
                 for (const char* method : {"GetWindow", "Activate", "Minimize", "Unminimize", "Close", "MoveResize"}) {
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
             const QVariantMap before = c.window(window);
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
        {"AnnouncesAnAppBeforeItsFirstWindowAndListsBoth",
         [](Contract& c) {
             const CompositorSide::Client client = c.side().open(notesID, "First page");
             const auto started = c.signal(QStringLiteral("AppStarted"), [&](const QVariantList& a) {
                 return busValues::dictionary(a.value(0)).value(QStringLiteral("pid")).toInt() == client.pid;
             });
             ASSERT_TRUE(started);
             EXPECT_EQ(busValues::dictionary(started->arguments()[0]).value(QStringLiteral("app_id")).toString().toStdString(), notesID);
             const auto opened = c.signal(QStringLiteral("WindowOpened"), [&](const QVariantList& a) {
                 return busValues::dictionary(a.value(0)).value(QStringLiteral("pid")).toInt() == client.pid;
             });
             ASSERT_TRUE(opened);
             const auto window = CompositorLink::windowFrom(busValues::dictionary(opened->arguments()[0]));
             ASSERT_TRUE(window);
             EXPECT_EQ(window->appID, notesID);
             EXPECT_EQ(window->title, "First page");
             EXPECT_FALSE(window->dialog);
             EXPECT_GT(window->frame.width, 0);

             const QDBusMessage state = c.call(QStringLiteral("GetState"));
             ASSERT_EQ(state.type(), QDBusMessage::ReplyMessage) << state.errorMessage().toStdString();
             ASSERT_TRUE(test::waitUntil([&] { return c.link().picture().window(window->id) != nullptr; }));
             const CompositorPicture picture = c.link().picture();
             const CompositorApp* app = picture.appOf(*picture.window(window->id));
             ASSERT_NE(app, nullptr);
             EXPECT_EQ(app->windows, std::vector<std::uint64_t>{window->id});

             // The roles: one app, known by its desktop entry, with one standard window.
             ASSERT_TRUE(test::waitUntil([&] { return c.workspace().instance(client.pid).has_value(); }));
             const auto apps = c.workspace().runningApps();
             const auto listed = std::ranges::find(apps, client.pid, &RunningApp::pid);
             ASSERT_NE(listed, apps.end());
             EXPECT_EQ(listed->bundleID, notesID);
             EXPECT_EQ(listed->name, notesName);
             EXPECT_TRUE(listed->regular);
             EXPECT_TRUE(test::waitUntil([&] { return hasEvent(c.workspaceEvents(), WorkspaceEvent::Kind::launched, client.pid); }));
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
             EXPECT_EQ(c.windows().title({client.pid, window}), "After the change");
         }},
        {"MinimisesAndRestoresAndTheWorkspaceSeesTheAppHideAndShow",
         [](Contract& c) {
             const auto [client, window] = c.open(notesID, "Hide me");
             ASSERT_TRUE(test::waitUntil([&] { return c.workspace().instance(client.pid).has_value(); }));
             c.workspace().hide(client.pid);
             ASSERT_TRUE(c.signal(QStringLiteral("WindowMinimized"),
                                  [&](const QVariantList& a) { return a.value(0).toULongLong() == window && a.value(1).toBool(); }));
             EXPECT_EQ(c.windows().minimized({client.pid, window}), true);
             EXPECT_TRUE(test::waitUntil([&] { return hasEvent(c.workspaceEvents(), WorkspaceEvent::Kind::hidden, client.pid); }));
             c.workspace().unhide(client.pid);
             ASSERT_TRUE(c.signal(QStringLiteral("WindowMinimized"),
                                  [&](const QVariantList& a) { return a.value(0).toULongLong() == window && !a.value(1).toBool(); }));
             EXPECT_EQ(c.windows().minimized({client.pid, window}), false);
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
             EXPECT_TRUE(hasEvent(c.workspaceEvents(), WorkspaceEvent::Kind::activated, first.pid));
             EXPECT_TRUE(hasEvent(c.workspaceEvents(), WorkspaceEvent::Kind::activated, second.pid));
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

// GNOME Shell is started once for the whole table: each case opens clients of its own.
class GnomeShellContract : public ::testing::TestWithParam<std::size_t> {
protected:
    static void SetUpTestSuite() {
        if (!std::filesystem::exists("/usr/bin/gnome-shell") || !std::filesystem::exists("/usr/bin/foot")) {
            GnomeSide::unusable = "gnome-shell and foot are not installed (scripts/packages.txt lists them)";
            return;
        }
        side = new GnomeSide;
        started = side->answers();
    }
    static void TearDownTestSuite() {
        delete side;
        side = nullptr;
    }
    static GnomeSide* side;
    static bool started;
};

GnomeSide* GnomeShellContract::side = nullptr;
bool GnomeShellContract::started = false;

TEST_P(GnomeShellContract, Holds) {
    if (GnomeSide::unusable) {
        GTEST_SKIP() << *GnomeSide::unusable;
    }
    // The packages are there: a shell that does not bring our extension up is a fault, not a skip.
    ASSERT_TRUE(started) << "GNOME Shell did not answer with our extension:\n" << side->log();
    Contract contract(*side);
    contractCases()[GetParam()].run(contract);
}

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
// idle".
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

    {
        test::FakeCompositor helper(bus.address());
        test::FakeCompositor::Window shown;
        shown.appID = "org.example.Shown";
        shown.pid = 4190005;
        helper.open(shown);
        // It came: its apps read as launched, and trust follows.
        ASSERT_TRUE(test::waitUntil([&] { return link.availability().available; }));
        EXPECT_TRUE(windows.isTrusted());
        ASSERT_TRUE(test::waitUntil([&] {
            std::lock_guard guard(lock);
            return hasEvent(events, WorkspaceEvent::Kind::launched, shown.pid);
        }));
        EXPECT_EQ(workspace.runningApps().size(), 1U);
    }
    // It went: every app has quit, and trust is gone.
    ASSERT_TRUE(test::waitUntil([&] { return !link.availability().available; }));
    EXPECT_FALSE(windows.isTrusted());
    // The workspace hears of it from the link just after, on the bus thread.
    EXPECT_TRUE(test::waitUntil([&] { return workspace.runningApps().empty(); }));
    EXPECT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return hasEvent(events, WorkspaceEvent::Kind::terminated, 4190005) && trustNotices >= 3;
    })) << "consent, helper came, helper went";
}

TEST_F(CompositorRoles, PlacementClearsMaximisedAndADeclinedRequestReadsAsNotDone) {
    test::FakeCompositor helper(bus.address());
    CompositorLink link(thread, client, test::busAnswerMs);
    link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    Settings settings(Settings::inMemory);
    settings.set(settingsKeys::windowConsent, true);
    CompositorWindows windows(link, settings);

    test::FakeCompositor::Window big;
    big.appID = "org.example.Big";
    big.pid = 4190006;
    const std::uint64_t bigID = helper.open(big);
    helper.maximize(bigID);
    ASSERT_TRUE(test::waitUntil([&] { return link.picture().window(bigID) && link.picture().window(bigID)->maximized; }));
    EXPECT_TRUE(windows.setPosition({big.pid, bigID}, 100, 50));
    EXPECT_FALSE(helper.window(bigID).maximized);
    EXPECT_EQ(windows.frame({big.pid, bigID}), (Rect{100, 50, 1280, 800}));

    test::FakeCompositor::Window fixed;
    fixed.appID = "org.example.Fixed";
    fixed.pid = 4190007;
    fixed.resizable = false;
    const std::uint64_t fixedID = helper.open(fixed);
    ASSERT_TRUE(test::waitUntil([&] { return link.picture().window(fixedID) != nullptr; }));
    EXPECT_FALSE(windows.setSize({fixed.pid, fixedID}, 640, 480));
    EXPECT_TRUE(windows.setPosition({fixed.pid, fixedID}, 10, 20)) << "moving keeps its size: done";
    EXPECT_EQ(windows.frame({fixed.pid, fixedID}), (Rect{10, 20, 200, 150}));
    // A window of another process is not this one's.
    EXPECT_EQ(windows.frame({big.pid, fixedID}), std::nullopt);
    EXPECT_FALSE(windows.setPosition({big.pid, fixedID}, 0, 0));
}

// ---- Installing the helper for the user ----

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(CompositorHelperInstaller, PutsTheExtensionInPlaceAndEnablesItOnGnomeOnly) {
    struct Case {
        const char* name;
        std::string desktop;
        int enableStatus;            // what the stand-in gnome-extensions exits with
        std::optional<std::string> failure; // part of install()'s answer; nothing: done
        bool copied;
    };
    const std::vector<Case> cases{
        {"GNOME", "ubuntu:GNOME", 0, std::nullopt, true},
        {"GNOME refusing", "GNOME", 3, "could not enable the extension: no such extension here", true},
        {"another desktop", "XFCE", 0, "no helper of ours serves this desktop", false},
    };
    for (const Case& each : cases) {
        test::TempDir folder;
        const std::filesystem::path data = folder / "data";
        const std::filesystem::path target = data / "gnome-shell/extensions/ostrel@ostrel.org";
        // An older copy with a file the new one no longer has.
        std::filesystem::create_directories(target);
        std::ofstream(target / "stale.js") << "old";
        std::filesystem::create_directories(folder / "bin");
        const std::filesystem::path calls = folder / "calls";
        const std::string program = (folder / "bin/gnome-extensions").string();
        std::ofstream(program) << "#!/bin/sh\necho \"$@\" >> '" << calls.string() << "'\n"
                               << "[ " << each.enableStatus << " = 0 ] || echo 'no such extension here'\nexit "
                               << each.enableStatus << "\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const std::map<std::string, std::string> variables{
            {"XDG_DATA_HOME", data.string()}, {"XDG_CURRENT_DESKTOP", each.desktop}, {"PATH", (folder / "bin").string() + ":/bin"}};
        const CompositorHelperInstaller installer(OSTREL_GNOME_EXTENSION, [&](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        });
        const auto answer = installer.install();
        if (each.failure) {
            ASSERT_TRUE(answer) << each.name;
            EXPECT_NE(answer->find(*each.failure), std::string::npos) << each.name << ": " << *answer;
        } else {
            EXPECT_EQ(answer, std::nullopt) << each.name;
        }
        EXPECT_EQ(installer.gnomeTarget(), target);
        if (each.copied) {
            for (const char* file : {"metadata.json", "extension.js"}) {
                EXPECT_EQ(fileText(target / file), fileText(std::filesystem::path(OSTREL_GNOME_EXTENSION) / file)) << each.name << " " << file;
            }
            EXPECT_FALSE(std::filesystem::exists(target / "stale.js")) << each.name << ": the copy is replaced whole";
            EXPECT_EQ(fileText(calls), "enable ostrel@ostrel.org\n") << each.name;
        } else {
            EXPECT_TRUE(std::filesystem::exists(target / "stale.js")) << each.name;
            EXPECT_FALSE(std::filesystem::exists(calls)) << each.name;
        }
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(CompositorHelperInstaller::extensionSource() / "extension.js"));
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
        const auto answer = installer.install();
        if (each.refusal) {
            ASSERT_TRUE(answer) << each.name;
            EXPECT_NE(answer->find(*each.refusal), std::string::npos) << each.name << ": " << *answer;
        } else {
            EXPECT_EQ(answer, std::nullopt) << each.name << ": " << answer.value_or("");
        }
        EXPECT_EQ(installer.kwinTarget(), target);
        EXPECT_EQ(fileText(target / "contents/code/main.js"), fileText(std::filesystem::path(OSTREL_KWIN_SCRIPT) / "contents/code/main.js"))
            << each.name;
        EXPECT_FALSE(std::filesystem::exists(target / "stale.js")) << each.name << ": the copy is replaced whole";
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
