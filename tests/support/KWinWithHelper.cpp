/*
 * Runs KWin in its virtual mode on a private session bus with a scratch home, installs the window
 * helper (script and bridge) through CompositorHelperInstaller, and starts test clients on its
 * display. The Order decides when the bridge starts: under bridgeFirst the installer's start
 * callback runs it and waits for its bus name before KWin is launched; under kwinFirst answers()
 * starts it once KWin reports the script loaded. answers() is the readiness check and ends with
 * the helper's Describe call; clients take line commands on their input.
 */
#include "support/KWinWithHelper.hpp"

#include "platform/linux/wayland/CompositorHelperInstaller.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <sys/stat.h>

namespace ostrel::test {

namespace {

const QString compositorService = QStringLiteral("org.ostrel.Compositor1");

} // namespace

// Reports the first missing path; nullopt when KWin and the Qt Wayland platform plugin are both
// there.
std::optional<std::string> KWinWithHelper::missing() {
    for (const char* program : {"/usr/bin/kwin_wayland",
                                "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"}) {
        if (!std::filesystem::exists(program)) {
            return std::string(program) +
                   " is not installed (scripts/packages.txt lists kwin-wayland and qt6-wayland)";
        }
    }
    return std::nullopt;
}

KWinWithHelper::KWinWithHelper(const Parts& parts,
                               const std::function<void(const std::filesystem::path&)>& prepare, Order order,
                               bool screenLocker)
    : parts_(parts), order_(order) {
    const std::filesystem::path home = folder_ / "home";
    const std::filesystem::path data = dataFolder();
    const std::filesystem::path config = home / ".config";
    // runtime_ is kept because socket() joins it with the display name.
    runtime_ = folder_ / "runtime";
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    std::filesystem::create_directories(data);
    // prepare runs before the installer and KWin, so the files it puts in the data folder are
    // there from the start.
    prepare(data);
    environment_ = {"HOME=" + home.string(),
                    "XDG_RUNTIME_DIR=" + runtime_.string(),
                    "XDG_CONFIG_HOME=" + config.string(),
                    "XDG_DATA_HOME=" + data.string(),
                    "XDG_CACHE_HOME=" + (home / ".cache").string(),
                    "XDG_DATA_DIRS=/usr/share",
                    "PATH=/usr/bin:/bin",
                    "LANG=C.UTF-8",
                    "DBUS_SESSION_BUS_ADDRESS=" + session_.address()};
    // The installer looks variables up here rather than in this process's environment, so it
    // writes into the scratch home and sees a KDE session; any other name reads as unset.
    const std::map<std::string, std::string> variables{{"XDG_DATA_HOME", data.string()},
                                                       {"XDG_CONFIG_HOME", config.string()},
                                                       {"XDG_CURRENT_DESKTOP", "KDE"},
                                                       {"KDE_SESSION_VERSION", "5"}};
    const CompositorHelperInstaller installer(
        parts_.extension,
        [&](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        },
        CompositorHelperInstaller::KWinParts{parts_.script, parts_.bridge,
                                             [this](const std::filesystem::path&) {
                                                 if (order_ == Order::bridgeFirst) {
                                                     startBridge();
                                                     // KWin starts only once the bridge found it absent:
                                                     // the script then comes from kwinrc alone.
                                                     waitForBridgeName();
                                                 }
                                                 return std::optional<std::string>();
                                             }});
    // Any state other than starting throws with the installer's detail, before KWin is run.
    if (const WindowHelperStatus status = installer.install();
        status.state != WindowHelperStatus::State::starting) {
        throw std::runtime_error("the installer failed: " + status.detail);
    }
    // Debian's kwin_wayland carries a file capability (CAP_SYS_RESOURCE) that a container's
    // bounding set may lack, and then it cannot be started at all; a plain copy runs without it,
    // as KWin does wherever the capability is not granted.
    const std::filesystem::path kwin = folder_ / "kwin_wayland";
    // copy_file fails if the target already exists, so one folder serves one KWin.
    std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin);
    const std::string log = (folder_ / "kwin.log").string();
    kwin_ = std::make_unique<StartedProgram>(
        "/bin/sh",
        // Its privileged protocols to every client: a test moves the pointer through fake input.
        std::vector<std::string>{"-c", "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 exec '" + kwin.string() + "' --virtual" +
                                           (screenLocker ? "" : " --no-lockscreen") +
                                           " --no-global-shortcuts --no-kactivities --socket " + display +
                                           " --width 1280 --height 800 >" + log + " 2>&1"},
        environment_, std::string());
}

// The clients go first, then the bridge, then KWin, then the bus (the members' order).
KWinWithHelper::~KWinWithHelper() = default;

// The absolute path of KWin's Wayland socket, as KWinFakeInput takes it.
std::string KWinWithHelper::socket() const {
    return (runtime_ / display).string();
}

std::filesystem::path KWinWithHelper::dataFolder() const {
    return folder_ / "home/.local/share";
}

bool KWinWithHelper::answers() {
    const QString probe = QStringLiteral("kwin-with-helper-probe");
    bool ok = false;
    {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromStdString(session_.address()), probe);
        // Until the call answers (true, when it answers a truth value); false past the limit.
        const auto answered = [&](const QString& name, const QString& path, const QString& interface,
                                  const QString& method, const QVariantList& arguments = {}) {
            // Each try is one blocking call with a one-second limit, for up to 30 seconds. A reply
            // counts unless its first argument is a false bool, so isScriptLoaded must say true
            // while any reply to currentDesktop is enough. KWin's exit ends the wait and makes the
            // result false.
            return waitUntil(
                       [&] {
                           QDBusMessage call = QDBusMessage::createMethodCall(name, path, interface, method);
                           call.setArguments(arguments);
                           const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
                           const QVariant value = reply.arguments().value(0);
                           return (reply.type() == QDBusMessage::ReplyMessage &&
                                   (value.metaType() != QMetaType::fromType<bool>() || value.toBool())) ||
                                  kwin_->hasExited();
                       },
                       std::chrono::seconds(30)) &&
                   !kwin_->hasExited();
        };
        ok = answered(QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin"),
                      QStringLiteral("currentDesktop"));
        // Only under kwinFirst: the bridge starts after KWin has the script, and only once, since
        // bridge_ is set afterwards.
        if (ok && order_ == Order::kwinFirst) {
            // KWin loaded the script from kwinrc at its start; its greeting found no bridge.
            ok = answered(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                          QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("isScriptLoaded"),
                          {QStringLiteral("ostrel-windows")});
            if (ok && !bridge_) {
                startBridge();
            }
        }
        // The last check in both orders: the helper answers Describe on its own service.
        ok = ok && answered(compositorService, QStringLiteral("/org/ostrel/Compositor1"), compositorService,
                            QStringLiteral("Describe"));
    }
    // The connection object is out of scope by now; disconnecting the name lets the next answers()
    // open a fresh connection.
    QDBusConnection::disconnectFromBus(probe);
    return ok;
}

void KWinWithHelper::signalBridge(int sig) {
    // Throws when no bridge was started, as under kwinFirst before answers() has started it.
    if (!bridge_) {
        throw std::runtime_error("no bridge was started");
    }
    bridge_->signal(sig);
}

std::string KWinWithHelper::log() const {
    std::ifstream file(folder_ / "kwin.log");
    // A missing log gives an empty string.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

KWinWithHelper::Client KWinWithHelper::open(const std::string& appID, const std::string& title,
                                            bool windowless) {
    std::vector<std::string> arguments{"--display", display, "--app-id", appID, "--title", title};
    if (windowless) {
        arguments.push_back("--windowless");
    }
    // OpenInput gives the program a writable input, which command() writes to.
    auto program = std::make_unique<StartedProgram>(parts_.window.string(), arguments, environment_,
                                                    StartedProgram::OpenInput{});
    const int pid = program->pid();
    clients_.push_back(std::move(program));
    // The index is taken after push_back, so it is the new entry's slot.
    return {pid, clients_.size() - 1};
}

bool KWinWithHelper::command(const Client& client, const std::string& line) {
    // The result is writeInput's: false when the line could not be written.
    return clients_.at(client.index)->writeInput(line + "\n");
}

void KWinWithHelper::retitle(const Client& client, const std::string& title) {
    if (!command(client, "title " + title)) {
        throw std::runtime_error("the client does not read its commands");
    }
}

bool KWinWithHelper::ended(const Client& client) {
    return clients_.at(client.index)->hasExited();
}

void KWinWithHelper::waitForBridgeName() {
    const QString name = QStringLiteral("kwin-with-helper-name");
    bool owned = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session_.address()), name);
        // The wait uses waitUntil's default limit; the bridge's exit ends it early and then throws
        // below.
        owned = waitUntil([&] {
            return bus.interface()->isServiceRegistered(QStringLiteral("org.ostrel.KWinBridge1")).value() ||
                   bridge_->hasExited();
        });
    }
    QDBusConnection::disconnectFromBus(name);
    if (!owned || bridge_->hasExited()) {
        throw std::runtime_error("the bridge did not come up");
    }
}

void KWinWithHelper::startBridge() {
    // The bridge gets the same environment as KWin and the clients, so it reaches the private bus.
    bridge_ = std::make_unique<StartedProgram>(parts_.bridge.string(), std::vector<std::string>{},
                                               environment_, std::string());
}

} // namespace ostrel::test
