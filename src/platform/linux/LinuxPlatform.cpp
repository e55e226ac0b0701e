#include "platform/linux/LinuxPlatform.hpp"

#include "core/foundation/Logger.hpp"
#include "platform/linux/BusThread.hpp"
#include "platform/linux/UnavailablePlatform.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>

namespace ostrel {

namespace {

const Logger& logger() {
    static const Logger logger("platform");
    return logger;
}

QString connectionName(const char* bus) {
    static std::atomic<int> next{0};
    return QStringLiteral("ostrel-%1-%2").arg(QString::fromLatin1(bus)).arg(next++);
}

std::optional<std::string> nonEmpty(const AppInfo::Environment& environment, const char* name) {
    auto value = environment(name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::string systemAddress(const AppInfo::Environment& environment) {
    return nonEmpty(environment, "DBUS_SYSTEM_BUS_ADDRESS").value_or("unix:path=/run/dbus/system_bus_socket");
}

// The session bus the environment names, else the user's bus socket; never one started on demand
// (a bus launched for us would serve no desktop).
std::optional<std::string> sessionAddress(const AppInfo::Environment& environment) {
    if (auto address = nonEmpty(environment, "DBUS_SESSION_BUS_ADDRESS")) {
        return address;
    }
    if (const auto runtime = nonEmpty(environment, "XDG_RUNTIME_DIR")) {
        const std::string socket = *runtime + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return "unix:path=" + socket;
        }
    }
    return std::nullopt;
}

// A connection by a name of its own, so that several platforms (tests) never share one. A bus
// that cannot be reached gives a connection that is not connected: every call on it fails at once.
QString connect(const std::optional<std::string>& address, const char* bus) {
    const QString name = connectionName(bus);
    const QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromStdString(address.value_or("unix:path=/nonexistent")), name);
    if (!connection.isConnected()) {
        logger().info("no {} bus", bus);
    }
    return name;
}

} // namespace

struct LinuxPlatform::Parts {
    explicit Parts(Options& options)
        : settings(options.settings), environment(options.environment),
          systemName(connect(systemAddress(environment), "system")),
          sessionName(connect(sessionAddress(environment), "session")), autostart(std::move(options.autostart)) {}

    ~Parts() {
        QDBusConnection::disconnectFromBus(systemName);
        QDBusConnection::disconnectFromBus(sessionName);
    }

    QDBusConnection system() const { return QDBusConnection(systemName); }
    QDBusConnection session() const { return QDBusConnection(sessionName); }

    Settings& settings;
    AppInfo::Environment environment;
    UnavailablePlatform unavailable;
    BusThread bus; // outlives every back end below
    const QString systemName;
    const QString sessionName;
    XdgAutostart autostart;
};

LinuxPlatform::LinuxPlatform(Options options) : parts_(std::make_unique<Parts>(options)) {}

LinuxPlatform::~LinuxPlatform() = default;

Platform LinuxPlatform::platform() {
    UnavailablePlatform& none = parts_->unavailable;
    return Platform{none.workspace(), none.session(),   none.activity(), none.accessibility(), none.logins(),
                    none.wifi(),      none.location(),  none.audio(),    none.displays(),      none.power(),
                    none.scripting(), none.events(),    none.keychain(), none.appearance()};
}

void LinuxPlatform::settle() {
    // Replies to the first calls come back through the bus thread's loop; a round trip through it
    // after a call to each bus daemon lets those already answered land.
    for (const QString& name : {parts_->systemName, parts_->sessionName}) {
        QDBusConnection connection(name);
        if (connection.isConnected()) {
            connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus.Peer"),
                                                           QStringLiteral("Ping")),
                            QDBus::Block, 1000);
        }
    }
    parts_->bus.run([] {});
}

LoginItems& LinuxPlatform::loginItems() { return parts_->autostart; }

std::vector<LinuxPlatform::RoleState> LinuxPlatform::roles() const {
    const Platform roles = const_cast<LinuxPlatform*>(this)->platform();
    return {
        {"workspace", roles.workspace.availability()},
        {"session", roles.session.availability()},
        {"activity", roles.activity.availability()},
        {"accessibility", roles.accessibility.availability()},
        {"logins", roles.logins.availability()},
        {"wifi", roles.wifi.availability()},
        {"location", roles.location.availability()},
        {"audio", roles.audio.availability()},
        {"displays", roles.displays.availability()},
        {"power", roles.power.availability()},
        {"scripting", roles.scripting.availability()},
        {"events", roles.events.availability()},
        {"keychain", roles.keychain.availability()},
        {"loginItems", parts_->autostart.availability()},
    };
}

} // namespace ostrel
