#pragma once

#include "support/FakeBusService.hpp"

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace ostrel::test {

// A NetworkManager of the test's own on a private bus: devices, access points and an active
// primary connection, each a property that may change with a notice, as the real one announces
// them.
class FakeNetworkManager {
public:
    static constexpr unsigned ethernetType = 1;
    static constexpr unsigned wifiType = 2;

    explicit FakeNetworkManager(const std::string& address);

    static QString devicePath(int n);

    void device(int n, unsigned type, std::optional<int> accessPoint = std::nullopt);
    void devices(const QStringList& paths, bool notify = false);
    void accessPoint(int n, const std::string& name);
    // The primary connection and the devices it runs on; nothing for none.
    void primary(std::optional<int> n, const QStringList& devices = {}, bool notify = false);
    // The device joins another access point (or none), announced.
    void join(int device, std::optional<int> accessPoint);

    // A laptop on its Wi-Fi: device 1 joined to access point 1, named name, as the primary
    // connection, beside an unplugged wired device 2.
    void onNetwork(const std::string& name);

    FakeBusService fake;
};

} // namespace ostrel::test
