// ostrel-kwin-bridge: serves org.ostrel.Compositor1 on the user's session bus for KWin, from what
// our KWin script reports (platform/linux/KWinBridge.hpp). Started at login (its autostart entry)
// or by Ostrel when the user turns window watching on; it has KWin load the script afresh so that
// the script greets it, whichever of the two came first. A second bridge only does that and leaves
// the first one serving. It ends with the session's bus.
//
//   ostrel-kwin-bridge [--script PATH]   PATH: the script's folder (default: the user's installed copy)

#include "platform/AppInfo.hpp"
#include "platform/linux/KWinBridge.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <string>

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
    KWinBridge bridge(bus, {});
    const bool serving = bridge.start();
    // A KWin that is not there yet loads the script from kwinrc when it starts. One that has just
    // started may not take scripts yet: asked again each second for a while, until the script
    // greeted.
    const auto load = [&] {
        if (!bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin")).value()) {
            return true;
        }
        const auto failure = KWinBridge::loadScript(bus, script / "contents/code/main.js");
        if (failure) {
            std::fprintf(stderr, "ostrel-kwin-bridge: %s\n", failure->c_str());
        }
        return !failure;
    };
    if (!serving) {
        std::fprintf(stderr, "ostrel-kwin-bridge: another bridge serves this session\n");
        for (int attempt = 0; attempt < 20 && !load(); ++attempt) {
            QThread::sleep(1);
        }
        return 0;
    }
    QTimer retry;
    int attempts = 0;
    QObject::connect(&retry, &QTimer::timeout, [&] {
        if (bridge.greeted() || ++attempts >= 20 || load()) {
            retry.stop();
        }
    });
    if (!load()) {
        retry.start(1000);
    }
    return QCoreApplication::exec();
}
