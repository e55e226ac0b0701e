// The joined network's name as NetworkManager on a private bus gives it, through the whole observer
// into the store: stored only as its salted hash, and in no byte of the database files and no log
// entry, even with the log's private arguments revealed.

#include "app/signals/Observer.hpp"
#include "core/foundation/Json.hpp"
#include "core/observations/WiFiPayload.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/dbus/NetworkManagerWiFi.hpp"
#include "support/FakeNetworkManager.hpp"
#include "support/LogCapture.hpp"
#include "support/ObserverWorld.hpp"
#include "support/PrivateBus.hpp"
#include "platform/linux/dbus/QtCore.hpp"
#include "support/RawDatabase.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusConnection>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Names no other text of a run could hold by chance.
const std::string cafe = "Plum Tree Cafe 5G";
const std::string library = "Library-Guest-Quince";

// Every byte the store wrote: the database file and its write-ahead log.
std::string storeBytes(const std::filesystem::path& database) {
    std::string bytes;
    for (const std::string suffix : {"", "-wal", "-journal"}) {
        const std::filesystem::path file = database.string() + suffix;
        if (std::filesystem::exists(file)) {
            bytes += test::readFile(file.string());
        }
    }
    return bytes;
}

TEST(NetworkNamePrivacy, NetworkManagersNamesReachOnlyTheirHashes) {
    QtCore qt{"ostrel-test"};
    test::LogCapture logs(true);
    test::PrivateBus bus;
    test::FakeNetworkManager manager(bus.address());
    manager.onNetwork(cafe);
    const QString connection = QStringLiteral("network-privacy-test");
    {
        QDBusConnection client =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), connection);
        BusThread thread;
        NetworkManagerWiFi wifi(thread, client, test::busAnswerMs);
        wifi.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        test::ObserverWorld world;
        world.machine.setLocationAuthorization(MachineState::LocationAuthorization::always);
        const Platform& simulated = world.platform;
        Platform platform{simulated.workspace,     simulated.session,   simulated.activity,
                          simulated.accessibility, simulated.logins,    wifi,
                          simulated.location,      simulated.audio,     simulated.displays,
                          simulated.power,         simulated.scripting, simulated.events,
                          simulated.keychain,      simulated.appearance, simulated.screenCapture};
        world.observer =
            std::make_unique<Observer>(world.store, world.runtime, platform, world.settings, world.random, "",
                                       ExclusionList::defaultList(), [](const std::vector<Trigger>&) {});
        world.observer->start();
        const auto wifiRows = [&](std::size_t count) {
            return test::waitUntil([&] { return world.rows({Signal::wifi}).size() == count; });
        };
        ASSERT_TRUE(wifiRows(1));

        manager.accessPoint(2, library);
        manager.join(1, 2);
        ASSERT_TRUE(wifiRows(2));

        const auto salt = world.settings.data(settingsKeys::networkSalt);
        ASSERT_TRUE(salt.has_value());
        EXPECT_EQ(
            world.rows({Signal::wifi}),
            (std::vector<std::string>{"wifi " + json::encodeRecord(WiFiPayload::make(cafe, *salt)),
                                      "wifi " + json::encodeRecord(WiFiPayload::make(library, *salt))}));
        world.observer.reset();

        const std::string bytes = storeBytes(world.dir / "quev.sqlite");
        EXPECT_GT(bytes.size(), 0u);
        for (const std::string& name : {cafe, library}) {
            EXPECT_EQ(bytes.find(name), std::string::npos) << "the store's files hold a network's name";
        }
    }
    QDBusConnection::disconnectFromBus(connection);

    for (const LogEntry& entry : logs.entries()) {
        for (const std::string& name : {cafe, library}) {
            EXPECT_EQ(entry.message.find(name), std::string::npos) << "a log entry holds a network's name";
        }
    }
}

} // namespace
} // namespace ostrel
