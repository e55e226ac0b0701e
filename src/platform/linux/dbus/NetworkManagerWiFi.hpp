#pragma once

#include "platform/WiFi.hpp"
#include "platform/linux/dbus/BusCalls.hpp"
#include "platform/linux/dbus/BusThread.hpp"

#include "platform/linux/dbus/BusLink.hpp"
#include "platform/linux/dbus/BusNameWatch.hpp"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel {

// The joined Wi-Fi network as NetworkManager on the system bus knows it. The network is that of
// the Wi-Fi device (DeviceType 2) carrying the primary connection, else that of the first Wi-Fi
// device (in NetworkManager's order) that has an active access point; its name is the access
// point's raw Ssid bytes. An access point whose name is not broadcast (an empty Ssid) counts as no
// network.
//
// The state is kept on the bus thread from NetworkManager's property changes (of itself, the
// primary connection, the devices and the active access points); after each change the objects
// involved are read again, and the name is settled once every read came back, so a roam between
// access points of one network is no change. NetworkManager leaving the bus means no network; its
// return means reading everything again. It never starts NetworkManager.
//
// The network name is private: it is never logged and appears in no error text.
//
// Whether NetworkManager runs is followed on the bus thread (BusNameWatch); a read of it that timed
// out is asked again, so a bus that stops answering for a while is read as soon as it answers.
//
// Threading: every member may be called from any thread and answers at once from the settled
// state; nothing waits for the bus but waitForFirstAnswer(). Change notices reach subscribers on
// their executors.
class NetworkManagerWiFi final : public WiFi {
public:
    // system: the system bus connection; a disconnected one makes the role unavailable. timeoutMs
    // bounds each call to NetworkManager.
    NetworkManagerWiFi(BusThread& bus, const BusLink& system, int timeoutMs = 1000);
    ~NetworkManagerWiFi() override;

    NetworkManagerWiFi(const NetworkManagerWiFi&) = delete;
    NetworkManagerWiFi& operator=(const NetworkManagerWiFi&) = delete;

    // Waits at most limit until whether NetworkManager runs and its network are known, for a
    // caller that reads right after making it and may wait (not the main thread); returns at once
    // on the bus thread.
    void waitForFirstAnswer(std::chrono::milliseconds limit) const;

    // yes("NetworkManager") while NetworkManager is on the bus; no with a reason otherwise, and
    // while the bus has not answered yet.
    Availability availability() const override;
    // The joined network as last settled; nothing until the first settling.
    std::optional<std::string> ssid() const override;
    // One notice per change of the name (joined, left, another network). Throws OperationError
    // only without a system bus; without NetworkManager it succeeds and reports once it appears.
    Subscription subscribe(Executor& executor, Callback callback) override;

private:
    struct Device {
        std::optional<unsigned> type;
        QString accessPoint = QStringLiteral("/");
    };

    // All on the bus thread.
    void start();
    void forget();
    void readAll();
    void readActiveConnection(const QString& path);
    void readDevice(const QString& path);
    void readAccessPoint(const QString& path);
    void readDeviceList(const QStringList& paths);
    void propertiesChanged(const QDBusMessage& message);
    void ownerChanged(const QDBusMessage& message);
    void settleWhenRead();
    std::optional<std::string> joinedNetwork() const;

    BusThread& bus_;
    QDBusConnection system_;
    const std::string noSystem_; // why, when system_ is not connected
    const int timeoutMs_;
    std::unique_ptr<BusNameWatch> networkManager_; // only on a connected bus

    // The bus thread's.
    std::unique_ptr<BusCalls> calls_;
    BusListener propertyListener_;
    BusListener ownerListener_;
    QString primary_ = QStringLiteral("/");
    QStringList primaryDevices_;
    QStringList devices_;
    std::map<QString, Device> deviceStates_;
    std::map<QString, std::optional<QByteArray>> accessPoints_;

    // Shared, under lock_.
    mutable std::mutex lock_;
    mutable std::condition_variable settled_;
    bool hasSettled_ = false;
    std::optional<std::string> network_;

    Subscribers<WiFiChange> subscribers_;
};

} // namespace ostrel
