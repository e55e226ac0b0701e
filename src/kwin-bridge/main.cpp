// ostrel-kwin-bridge: serves org.ostrel.Compositor1 on the user's session bus for KWin, from what
// our KWin script reports (platform/linux/wayland/KWinBridge.hpp). Started at login (its autostart entry)
// or by Ostrel when the user turns window watching on; it has KWin load the script afresh so that
// the script greets it, whichever of the two came first. A second bridge only does that and leaves
// the first one serving. While another program holds the bridge's name it waits in the bus's queue
// for it, and takes it as soon as it is free. It ends with the session's bus.
//
//   ostrel-kwin-bridge [--script PATH]   PATH: the script's folder (default: the user's installed copy)

#include "platform/AppInfo.hpp"
#include "platform/linux/dbus/BusNameHolder.hpp"
#include "platform/linux/wayland/KWinBridge.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// serving: it owns the script's name; second: another bridge of ours does, which this one only has
// KWin load the script for; waiting: something else holds the name, and this one takes it (and
// has the script loaded) as soon as it is free.
enum class Role { serving, second, waiting };

// Starts the bridge and says its role; nothing when it cannot register at all.
std::optional<Role> roleOf(ostrel::KWinBridge& bridge, const QDBusConnection& bus) {
    using ostrel::KWinBridge;
    switch (bridge.start()) {
    case KWinBridge::Start::serving:
        return Role::serving;
    case KWinBridge::Start::failed:
        return std::nullopt;
    case KWinBridge::Start::queued:
        break;
    }
    if (const auto holder = ostrel::BusNameHolder::of(bus, KWinBridge::service, 5000); holder && !holder->runs({"ostrel-kwin-bridge"})) {
        std::fprintf(stderr, "ostrel-kwin-bridge: %s holds %s, which is ours: waiting for it to let go\n", holder->describe().c_str(),
                     KWinBridge::service.toStdString().c_str());
        return Role::waiting;
    }
    std::fprintf(stderr, "ostrel-kwin-bridge: another bridge serves this session\n");
    return Role::second;
}

} // namespace

int main(int argc, char** argv) {
    using namespace ostrel;
    std::filesystem::path script = KWinBridge::installedScript(AppInfo::processEnvironment());
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--script" && index + 1 < argc) {
            script = argv[++index];
        } else {
            std::fprintf(stderr, "usage: ostrel-kwin-bridge [--script FOLDER]\n");
            return 2;
        }
    }
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "ostrel-kwin-bridge: no session bus\n");
        return 1;
    }
    // The session ended with its bus: nothing is left to serve. Followed before anything else, and
    // the connection looked at once more after, since the bus may end before the slot is in place.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), &application, SLOT(quit()));
    if (!bus.isConnected()) {
        return 0;
    }
    KWinBridge::Options options;
    options.clients = script / CompositorClients::fileName; // the installer lists Ostrel's programs there
    KWinBridge bridge(bus, options);
    Role role = Role::serving;
    if (const auto started = roleOf(bridge, bus)) {
        role = *started;
    } else {
        std::fprintf(stderr, "ostrel-kwin-bridge: couldn't register on the session bus\n");
        return 1;
    }
    // A KWin that is not there yet loads the script from kwinrc when it starts. One that has just
    // started may not take scripts yet: asked again each second for a while, until the script
    // greeted. Whether KWin is there is asked without blocking: QtDBus never answers a blocking
    // call sent as the bus ends, which would keep the bridge from following its session's end.
    QTimer retry;
    retry.setSingleShot(true);
    retry.setInterval(1000);
    int attempts = 0;
    const auto finish = [&] {
        if (role == Role::second) {
            QCoreApplication::quit();
        }
    };
    const auto attempt = [&] {
        if (role == Role::waiting) {
            return; // the script would greet whoever holds the name now
        }
        if (bridge.greeted() || attempts++ >= 20) {
            finish();
            return;
        }
        auto* asked = new QDBusPendingCallWatcher(bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), QStringLiteral("org.kde.KWin")),
                                                  &application);
        QObject::connect(asked, &QDBusPendingCallWatcher::finished, [&, asked] {
            asked->deleteLater();
            const QDBusMessage owned = asked->reply();
            if (owned.type() != QDBusMessage::ReplyMessage) {
                retry.start();
                return;
            }
            if (!owned.arguments().value(0).toBool()) {
                finish();
                return;
            }
            if (const auto failure = KWinBridge::loadScript(bus, script / "contents/code/main.js")) {
                std::fprintf(stderr, "ostrel-kwin-bridge: %s\n", failure->c_str());
                retry.start();
                return;
            }
            finish();
        });
    };
    QObject::connect(&retry, &QTimer::timeout, attempt);
    // The name came free: the script, which greeted the former holder if anyone, is loaded afresh
    // to greet this bridge.
    bridge.onAcquired([&] {
        if (role != Role::waiting) {
            return; // owned from the start: nothing to load again
        }
        role = Role::serving;
        attempts = 0;
        attempt();
    });
    attempt();
    return QCoreApplication::exec();
}
