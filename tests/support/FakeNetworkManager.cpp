/*
 * Builds a NetworkManager's state on the private bus by setting properties, and one method answer,
 * on a FakeBusService under NetworkManager's service name. Devices, access points and active
 * connections are named by small numbers, from which the object paths are made. Setup calls pass
 * no notice, while join(), and devices() or primary() when asked, announce the change, so a test
 * can build a network quietly and then change it while the code under test watches.
 */
#include "support/FakeNetworkManager.hpp"

#include <QByteArray>
#include <QDBusObjectPath>
#include <QList>

namespace ostrel::test {

namespace {

const QString service = QStringLiteral("org.freedesktop.NetworkManager");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString activeInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString wirelessInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString accessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");

QString accessPointPath(int n) {
    return QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/%1").arg(n);
}
QString activePath(int n) {
    return QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/%1").arg(n);
}

// Wrapped as QDBusObjectPath so the value goes on the bus as an object path rather than a string.
QVariant object(const QString& path) {
    return QVariant::fromValue(QDBusObjectPath(path));
}

QVariant objects(const QStringList& paths) {
    QList<QDBusObjectPath> list;
    for (const QString& path : paths) {
        list.push_back(QDBusObjectPath(path));
    }
    return QVariant::fromValue(list);
}

} // namespace

FakeNetworkManager::FakeNetworkManager(const std::string& address) : fake(address, service) {}

QString FakeNetworkManager::devicePath(int n) {
    return QStringLiteral("/org/freedesktop/NetworkManager/Devices/%1").arg(n);
}

void FakeNetworkManager::device(int n, unsigned type, std::optional<int> accessPoint) {
    fake.setProperty(devicePath(n), deviceInterface, QStringLiteral("DeviceType"), type, false);
    // Only a Wi-Fi device gets the wireless interface; with no access point its ActiveAccessPoint
    // is "/", the path NetworkManager uses for none.
    if (type == wifiType) {
        fake.setProperty(devicePath(n), wirelessInterface, QStringLiteral("ActiveAccessPoint"),
                         object(accessPoint ? accessPointPath(*accessPoint) : QStringLiteral("/")), false);
    }
}

void FakeNetworkManager::devices(const QStringList& paths, bool notify) {
    // The same list answers GetDevices and fills the Devices property, so a client sees the same
    // devices whichever way it asks; the manager's interface shares the service's name.
    fake.answer(managerPath, service, QStringLiteral("GetDevices"), {objects(paths)});
    fake.setProperty(managerPath, service, QStringLiteral("Devices"), objects(paths), notify);
}

void FakeNetworkManager::accessPoint(int n, const std::string& name) {
    // The size is passed explicitly so every byte of name is kept, including any zero byte.
    fake.setProperty(accessPointPath(n), accessPointInterface, QStringLiteral("Ssid"),
                     QByteArray(name.data(), static_cast<qsizetype>(name.size())), false);
}

void FakeNetworkManager::primary(std::optional<int> n, const QStringList& devices, bool notify) {
    // The active connection's devices are written only when there is one, but PrimaryConnection is
    // always set, to "/" for none.
    if (n) {
        fake.setProperty(activePath(*n), activeInterface, QStringLiteral("Devices"), objects(devices), false);
    }
    fake.setProperty(managerPath, service, QStringLiteral("PrimaryConnection"),
                     object(n ? activePath(*n) : QStringLiteral("/")), notify);
}

void FakeNetworkManager::join(int device, std::optional<int> accessPoint) {
    fake.setProperty(devicePath(device), wirelessInterface, QStringLiteral("ActiveAccessPoint"),
                     object(accessPoint ? accessPointPath(*accessPoint) : QStringLiteral("/")), true);
}

void FakeNetworkManager::onNetwork(const std::string& name) {
    // With name "home": access point 1 is "home", Wi-Fi device 1 is on it, wired device 2 has no
    // access point, the manager lists device 2 before 1, and active connection 1 on device 1 is
    // primary.
    accessPoint(1, name);
    device(1, wifiType, 1);
    device(2, ethernetType);
    devices({devicePath(2), devicePath(1)});
    primary(1, {devicePath(1)});
}

} // namespace ostrel::test
