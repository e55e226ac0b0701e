/*
 * Keeps the name of the joined Wi-Fi network by mirroring NetworkManager's objects on the bus
 * thread. start() makes the BusCalls tracker and listens for name owner and property changes, then
 * readAll() reads the primary connection and the device list. These reads fan out into each
 * device's type and active access point and then each access point's Ssid. Every reply and every
 * relevant change ends in settleWhenRead(), which does nothing while reads are pending. Once none
 * are, it prunes what is no longer referenced, computes joinedNetwork() and publishes network_ and
 * hasSettled_ under lock_ for readers on any thread.
 */
#include "platform/linux/dbus/NetworkManagerWiFi.hpp"

#include "platform/OperationError.hpp"

#include <QDBusMessage>
#include <QSet>

#include <chrono>

namespace ostrel {

namespace {

const QString networkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString activeInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString wirelessInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString accessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
// The object path this code treats as "none", for example no primary connection or no active
// access point.
const QString noObject = QStringLiteral("/");

constexpr unsigned wifiDeviceType = 2; // NM_DEVICE_TYPE_WIFI

} // namespace

NetworkManagerWiFi::NetworkManagerWiFi(BusThread& bus, const BusLink& system, int timeoutMs)
    : bus_(bus), system_(system.connection), noSystem_(system.reason("system")), timeoutMs_(timeoutMs) {
    if (system_.isConnected()) {
        networkManager_ = std::make_unique<BusNameWatch>(bus_, system_, networkManager, false, timeoutMs_);
        bus_.post([this] { start(); });
    } else {
        // Nothing will ever be read, so the state counts as settled from the start and ssid()
        // stays empty.
        hasSettled_ = true;
    }
}

NetworkManagerWiFi::~NetworkManagerWiFi() {
    // After start() (posted first), on the thread that owns these.
    bus_.run([this] {
        // The listeners go before calls_, so no signal handler can reach calls_ once it is gone.
        propertyListener_.reset();
        ownerListener_.reset();
        calls_.reset();
    });
}

Availability NetworkManagerWiFi::availability() const {
    return networkManager_ ? networkManager_->availability("NetworkManager", "NetworkManager is not running")
                           : Availability::no(noSystem_);
}

std::optional<std::string> NetworkManagerWiFi::ssid() const {
    std::lock_guard guard(lock_);
    return network_;
}

Subscription NetworkManagerWiFi::subscribe(Executor& executor, Callback callback) {
    if (!system_.isConnected()) {
        throw OperationError(noSystem_); // the caller says what could not be done
    }
    return subscribers_.add(executor, std::move(callback));
}

void NetworkManagerWiFi::waitForFirstAnswer(std::chrono::milliseconds limit) const {
    if (networkManager_) {
        // Without a bus there is no watch, so this returns at once.
        networkManager_->waitForFirstAnswer(limit, lock_, settled_, [this] { return hasSettled_; });
    }
}

void NetworkManagerWiFi::start() {
    // Made here, on the bus thread; every read below goes through it, so start() must run before
    // any of them.
    calls_ = std::make_unique<BusCalls>(bus_, system_, timeoutMs_);
    ownerListener_ = bus_.listen(system_, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                                 [this](const QDBusMessage& message) { ownerChanged(message); });
    // Every object of NetworkManager's: the manager, active connections, devices, access points.
    propertyListener_ = bus_.listen(system_, networkManager, QString(), busPropertiesInterface,
                                    QStringLiteral("PropertiesChanged"),
                                    [this](const QDBusMessage& message) { propertiesChanged(message); });
    // The listeners are set before the first read, so a change made during the read is not missed.
    readAll();
}

void NetworkManagerWiFi::forget() {
    calls_->clear();
    // Back to the empty state; used when NetworkManager's bus name changes owner.
    primary_ = noObject;
    primaryDevices_.clear();
    devices_.clear();
    deviceStates_.clear();
    accessPoints_.clear();
}

void NetworkManagerWiFi::readAll() {
    QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    owner.setArguments({networkManager});
    calls_->send(owner, [this](const QDBusMessage& reply) {
        if (busTimedOut(reply)) {
            // Asked again so that a bus that is slow now is read as soon as it answers.
            readAll(); // a bus that does not answer now may later
            return;
        }
        if (reply.type() == QDBusMessage::ReplyMessage) {
            calls_->get(networkManager, managerPath, networkManager, QStringLiteral("PrimaryConnection"),
                        [this](const std::optional<QVariant>& value) {
                            if (value) {
                                primary_ = busValues::objectPath(*value);
                                // An empty path or "/" means there is no primary connection, so
                                // there is nothing to read.
                                if (!primary_.isEmpty() && primary_ != noObject) {
                                    readActiveConnection(primary_);
                                }
                            }
                            settleWhenRead();
                        }, false);
            QDBusMessage devices = QDBusMessage::createMethodCall(networkManager, managerPath, networkManager,
                                                                  QStringLiteral("GetDevices"));
            // A call to an absent NetworkManager fails instead of starting it.
            devices.setAutoStartService(false);
            calls_->send(devices, [this](const QDBusMessage& reply) {
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    readDeviceList(busValues::objectPaths(reply.arguments().constFirst()));
                }
                settleWhenRead();
            });
        }
        // Also reached when the name had no owner, so the state settles with no network.
        settleWhenRead();
    });
}

void NetworkManagerWiFi::readActiveConnection(const QString& path) {
    calls_->get(networkManager, path, activeInterface, QStringLiteral("Devices"),
                [this, path](const std::optional<QVariant>& value) {
                    // The primary connection may have changed while this was read; an answer for
                    // an older one is ignored.
                    if (value && path == primary_) {
                        primaryDevices_ = busValues::objectPaths(*value);
                        for (const QString& device : primaryDevices_) {
                            // Devices already known, or being read, are not read again.
                            if (!deviceStates_.contains(device)) {
                                readDevice(device);
                            }
                        }
                    }
                    settleWhenRead();
                }, false);
}

void NetworkManagerWiFi::readDeviceList(const QStringList& paths) {
    // The new list replaces devices_; new devices are read, and dropped ones are pruned at the
    // next settling.
    devices_ = paths;
    for (const QString& device : devices_) {
        if (!deviceStates_.contains(device)) {
            readDevice(device);
        }
    }
}

void NetworkManagerWiFi::readDevice(const QString& path) {
    // Inserts a default entry (type unknown, access point "/") at once, so a repeated change does
    // not start a second read, and a callback finds no entry if the device was forgotten
    // meanwhile.
    deviceStates_[path];
    calls_->get(networkManager, path, deviceInterface, QStringLiteral("DeviceType"),
                [this, path](const std::optional<QVariant>& type) {
                    const auto found = deviceStates_.find(path);
                    if (type && found != deviceStates_.end()) {
                        found->second.type = type->toUInt();
                        // Only Wi-Fi devices read ActiveAccessPoint; the others keep "/" and never
                        // name a network.
                        if (*found->second.type == wifiDeviceType) {
                            calls_->get(networkManager, path, wirelessInterface, QStringLiteral("ActiveAccessPoint"),
                                        [this, path](const std::optional<QVariant>& accessPoint) {
                                            const auto device = deviceStates_.find(path);
                                            if (accessPoint && device != deviceStates_.end()) {
                                                device->second.accessPoint = busValues::objectPath(*accessPoint);
                                                if (device->second.accessPoint != noObject
                                                    && !accessPoints_.contains(device->second.accessPoint)) {
                                                    readAccessPoint(device->second.accessPoint);
                                                }
                                            }
                                            settleWhenRead();
                                        }, false);
                        }
                    }
                    settleWhenRead();
                }, false);
}

void NetworkManagerWiFi::readAccessPoint(const QString& path) {
    // The empty name marks a read in progress; until Ssid arrives, the access point counts as
    // having no name.
    accessPoints_[path] = std::nullopt;
    calls_->get(networkManager, path, accessPointInterface, QStringLiteral("Ssid"),
                [this, path](const std::optional<QVariant>& name) {
                    if (name && accessPoints_.contains(path)) {
                        accessPoints_[path] = name->toByteArray();
                    }
                    settleWhenRead();
                }, false);
}

void NetworkManagerWiFi::propertiesChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // PropertiesChanged carries the interface name and a dictionary of changed values; anything
    // shorter is ignored.
    if (arguments.size() < 2) {
        return;
    }
    const QString path = message.path();
    const QString interface = arguments[0].toString();
    const QVariantMap changed = busValues::dictionary(arguments[1]);
    if (interface == networkManager && path == managerPath) {
        if (const auto primary = changed.find(QStringLiteral("PrimaryConnection")); primary != changed.end()) {
            const QString now = busValues::objectPath(*primary);
            // The same primary connection announced again changes nothing; a new one drops the old
            // one's devices and reads its own.
            if (now != primary_) {
                primary_ = now;
                primaryDevices_.clear();
                if (!primary_.isEmpty() && primary_ != noObject) {
                    readActiveConnection(primary_);
                }
            }
        }
        if (const auto devices = changed.find(QStringLiteral("Devices")); devices != changed.end()) {
            readDeviceList(busValues::objectPaths(*devices));
        }
    } else if (interface == activeInterface && path == primary_) {
        if (const auto devices = changed.find(QStringLiteral("Devices")); devices != changed.end()) {
            primaryDevices_ = busValues::objectPaths(*devices);
            for (const QString& device : primaryDevices_) {
                if (!deviceStates_.contains(device)) {
                    readDevice(device);
                }
            }
        }
    } else if (interface == wirelessInterface && deviceStates_.contains(path)) {
        if (const auto accessPoint = changed.find(QStringLiteral("ActiveAccessPoint")); accessPoint != changed.end()) {
            const QString now = busValues::objectPath(*accessPoint);
            // Stored even when it is "/", which is how a device that left its access point stops
            // naming a network.
            deviceStates_[path].accessPoint = now;
            if (now != noObject && !accessPoints_.contains(now)) {
                readAccessPoint(now);
            }
        }
    } else if (interface == accessPointInterface && accessPoints_.contains(path)) {
        if (const auto name = changed.find(QStringLiteral("Ssid")); name != changed.end()) {
            accessPoints_[path] = name->toByteArray();
        }
    } else {
        // Signals about unrelated objects return here without settling.
        return;
    }
    settleWhenRead();
}

void NetworkManagerWiFi::ownerChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The arguments are the name, the old owner and the new owner; only NetworkManager's own name
    // matters.
    if (arguments.size() < 3 || arguments[0].toString() != networkManager) {
        return;
    }
    // Old paths belong to the previous NetworkManager, so everything is read again, or, with no
    // new owner, settles as no network.
    forget();
    if (arguments[2].toString().isEmpty()) {
        settleWhenRead();
    } else {
        readAll();
    }
}

void NetworkManagerWiFi::settleWhenRead() {
    // While any read is pending, the state may be half-read, such as a new access point whose Ssid
    // has not arrived. Waiting for the last reply means a roam to an access point of the same
    // network settles to an equal name and emits nothing.
    if (!calls_->empty()) {
        return;
    }
    // Drop what no device of NetworkManager's refers to any more (old access points after roaming).
    QSet<QString> keptDevices(devices_.begin(), devices_.end());
    keptDevices.unite(QSet<QString>(primaryDevices_.begin(), primaryDevices_.end()));
    std::erase_if(deviceStates_, [&](const auto& entry) { return !keptDevices.contains(entry.first); });
    QSet<QString> keptAccessPoints;
    for (const auto& [path, device] : deviceStates_) {
        keptAccessPoints.insert(device.accessPoint);
    }
    std::erase_if(accessPoints_, [&](const auto& entry) { return !keptAccessPoints.contains(entry.first); });

    const std::optional<std::string> network = joinedNetwork();
    {
        // Posted under the lock: whoever already reads the new name subscribed too late for
        // this notice, and a notice's reader finds the name it announces.
        std::lock_guard guard(lock_);
        if (network != network_) {
            network_ = network;
            subscribers_.emit(WiFiChange{});
        }
        // Set even when the name is unchanged, since a settling is what waitForFirstAnswer() waits
        // for.
        hasSettled_ = true;
    }
    // Notified after the lock is released so that woken waiters need not wait for it.
    settled_.notify_all();
}

std::optional<std::string> NetworkManagerWiFi::joinedNetwork() const {
    // Some(name or nothing) for a Wi-Fi device with an active access point; nothing otherwise.
    auto networkOf = [this](const QString& path) -> std::optional<std::optional<std::string>> {
        const auto device = deviceStates_.find(path);
        if (device == deviceStates_.end() || device->second.type != wifiDeviceType
            || device->second.accessPoint == noObject || device->second.accessPoint.isEmpty()) {
            return std::nullopt;
        }
        const auto accessPoint = accessPoints_.find(device->second.accessPoint);
        // A Wi-Fi device joined to an access point with an empty or unread Ssid still returns an
        // engaged result with no name, so the search stops there with no network.
        if (accessPoint == accessPoints_.end() || !accessPoint->second || accessPoint->second->isEmpty()) {
            return std::optional<std::string>();
        }
        return std::optional<std::string>(accessPoint->second->toStdString());
    };
    // Primary devices come first, then all devices in NetworkManager's order; the first Wi-Fi
    // device with an active access point decides. For example, with a wired primary connection and
    // wlan0 on "Home", the wired device is skipped and "Home" is returned.
    for (const QStringList* candidates : {&primaryDevices_, &devices_}) {
        for (const QString& path : *candidates) {
            if (auto network = networkOf(path)) {
                return *network;
            }
        }
    }
    return std::nullopt;
}

} // namespace ostrel
