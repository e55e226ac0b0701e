/*
 * Tests the NetworkManager Wi-Fi watcher against a fake NetworkManager on a private D-Bus: it
 * should give one notice per change of network name and none for roaming within a network, report
 * NetworkManager's loss and return, keep its answers while the bus is paused, and take the primary
 * connection's device before the device list. Each fixture test starts the fake, builds the
 * watcher on the bus thread, waits for its first answer, subscribes a counter, then drives the
 * fake and waits for the name to follow. Notice counts are read only through deliveredNotices,
 * which waits on the bus thread and then the delivery thread.
 */
#include "platform/Clock.hpp"
#include "platform/OperationError.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/dbus/NetworkManagerWiFi.hpp"
#include "support/FakeNetworkManager.hpp"
#include "support/PrivateBus.hpp"
#include "support/WaitUntil.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::FakeNetworkManager;

constexpr unsigned wifiType = FakeNetworkManager::wifiType;
constexpr unsigned ethernetType = FakeNetworkManager::ethernetType;

QString devicePath(int n) { return FakeNetworkManager::devicePath(n); }

class NetworkManagerWiFiTest : public ::testing::Test {
protected:
    // Declared first so that the fake and the client, built next, can take its address.
    test::PrivateBus bus;
    FakeNetworkManager manager{bus.address()};
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "wifi-test");
    BusThread thread;
    SystemClock clock;
    ThreadExecutor deliveries{"wifi-test", clock};
    std::atomic<int> notices{0};

    // The connection was opened under this name, so the name is what closes it.
    ~NetworkManagerWiFiTest() override { QDBusConnection::disconnectFromBus("wifi-test"); }

    void onHomeNetwork() { manager.onNetwork("home"); }

    Subscription count(WiFi& wifi) {
        return wifi.subscribe(deliveries, [this](const WiFiChange&) { ++notices; });
    }

    // The notices once everything the bus thread has heard so far was delivered.
    int deliveredNotices() {
        // Waits on the bus thread, then on the delivery thread, so the count is read only after
        // that queued work; a count read at once could miss a notice still on its way.
        thread.run([] {});
        std::promise<void> drained;
        deliveries.post([&] { drained.set_value(); });
        drained.get_future().wait();
        return notices.load();
    }

    static bool named(const WiFi& wifi, const std::optional<std::string>& expected) {
        return wifi.ssid() == expected; // compared, never printed: the name is private
    }
};

TEST_F(NetworkManagerWiFiTest, GivesOneNoticePerChangeOfTheNameAndNoneForRoamingWithinANetwork) {
    onHomeNetwork();
    NetworkManagerWiFi wifi(thread, client, test::busAnswerMs);
    wifi.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    EXPECT_TRUE(named(wifi, "home"));
    EXPECT_EQ(wifi.availability(), Availability::yes("NetworkManager"));
    const Subscription subscription = count(wifi);

    // Another access point of the same network, then the same one announced again.
    manager.accessPoint(2, "home");
    manager.join(1, 2);
    manager.join(1, 2);
    // A name that is no text: raw bytes, a NUL among them.
    const std::string cafe("caf\xe9\0-5G", 8);
    manager.accessPoint(3, cafe);
    manager.join(1, 3);
    ASSERT_TRUE(test::waitUntil([&] { return named(wifi, cafe); }));
    EXPECT_EQ(deliveredNotices(), 1);

    // Leaving every network makes the name nullopt, a second change and so a second notice.
    manager.join(1, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return named(wifi, std::nullopt); }));
    EXPECT_EQ(deliveredNotices(), 2);
}

TEST_F(NetworkManagerWiFiTest, NetworkManagerLeavingMeansNoNetworkAndItsReturnIsReadAgain) {
    onHomeNetwork();
    NetworkManagerWiFi wifi(thread, client, test::busAnswerMs);
    wifi.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    ASSERT_TRUE(named(wifi, "home"));
    const Subscription subscription = count(wifi);

    // NetworkManager's leaving shows as losing the network: one notice, and the availability turns
    // to no.
    manager.fake.vanish();
    ASSERT_TRUE(test::waitUntil([&] { return named(wifi, std::nullopt); }));
    // Heard by the name's watch, which hears the same signal on its own.
    EXPECT_TRUE(test::waitUntil([&] { return wifi.availability() == Availability::no("NetworkManager is not running"); }))
        << wifi.availability().reason;
    EXPECT_EQ(deliveredNotices(), 1);

    // It comes back on another network.
    manager.accessPoint(4, "office");
    // Device 1 is bound to the new access point before the fake returns, so the name read again is
    // "office", not the old "home".
    manager.device(1, wifiType, 4);
    manager.fake.comeBack();
    ASSERT_TRUE(test::waitUntil([&] { return named(wifi, "office"); }));
    EXPECT_EQ(wifi.availability(), Availability::yes("NetworkManager"));
    EXPECT_EQ(deliveredNotices(), 2);
}

TEST_F(NetworkManagerWiFiTest, WithoutNetworkManagerWatchesForItToAppear) {
    onHomeNetwork();
    // NetworkManager is already gone when the watcher is built, so the first answer is
    // "unavailable" with a reason and no name.
    manager.fake.vanish();
    NetworkManagerWiFi wifi(thread, client, test::busAnswerMs);
    wifi.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    EXPECT_FALSE(wifi.availability().available);
    EXPECT_FALSE(wifi.availability().reason.empty());
    EXPECT_TRUE(named(wifi, std::nullopt));
    const Subscription subscription = count(wifi);

    manager.fake.comeBack();
    ASSERT_TRUE(test::waitUntil([&] { return named(wifi, "home"); }));
    EXPECT_EQ(deliveredNotices(), 1);
}

TEST_F(NetworkManagerWiFiTest, OnABusThatDoesNotAnswerYetItAnswersAtOnceAndReadsTheNetworkOnceItDoes) {
    onHomeNetwork();
    // Paused before the watcher is built, so the answers checked below cannot have come from the
    // bus.
    bus.pause();
    NetworkManagerWiFi wifi(thread, client, test::busAnswerMs);
    // Nothing can have come from the paused bus: these are the answers before the first one.
    EXPECT_EQ(wifi.availability(), Availability::no(BusNameWatch::notYetAnswered));
    EXPECT_TRUE(named(wifi, std::nullopt));

    bus.resume();
    EXPECT_TRUE(test::waitUntil([&] { return wifi.availability() == Availability::yes("NetworkManager"); }))
        << wifi.availability().reason;
    EXPECT_TRUE(test::waitUntil([&] { return named(wifi, "home"); }));

    // Paused again, what was read stays the answer: it comes from what the bus thread kept.
    bus.pause();
    EXPECT_EQ(wifi.availability(), Availability::yes("NetworkManager"));
    EXPECT_TRUE(named(wifi, "home"));
    bus.resume();
}

TEST_F(NetworkManagerWiFiTest, ThePrimaryConnectionsWiFiDeviceComesBeforeTheFirstDevice) {
    manager.accessPoint(1, "first");
    manager.accessPoint(2, "second");
    manager.device(1, wifiType, 1);
    manager.device(2, wifiType, 2);
    manager.device(3, ethernetType);
    manager.device(4, wifiType); // joined to nothing
    manager.device(5, wifiType, 2);
    // Device 5 is left out of the list and device 3 is wired; the primary on device 2 makes
    // "second" the first answer, though device 1 comes earlier in the list.
    manager.devices({devicePath(3), devicePath(1), devicePath(2), devicePath(4)});
    manager.primary(1, {devicePath(2)});
    NetworkManagerWiFi wifi(thread, client, test::busAnswerMs);
    wifi.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
    EXPECT_TRUE(named(wifi, "second"));
    const Subscription subscription = count(wifi);

    // Each case starts from a primary connection on a network of its own, so that the case's
    // answer is always a change to wait for.
    manager.accessPoint(6, "baseline");
    manager.device(6, wifiType, 6);
    struct Case {
        const char* what;
        std::optional<int> primary;
        QStringList primaryDevices;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"wired primary: the first Wi-Fi device with an access point", 2, {devicePath(3)}, "first"},
        {"no primary connection", std::nullopt, {}, "first"},
        {"primary on a Wi-Fi device joined to nothing", 3, {devicePath(4)}, "first"},
        {"primary on a device missing from the list", 4, {devicePath(5)}, "second"},
    };
    int expectedNotices = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Device 6 is in no device list; its network is set as the primary only to give each case
        // a fresh name to change from.
        manager.primary(6, {devicePath(6)}, true);
        ASSERT_TRUE(test::waitUntil([&] { return named(wifi, "baseline"); }));
        manager.primary(c.primary, c.primaryDevices, true);
        ASSERT_TRUE(test::waitUntil([&] { return named(wifi, c.expected); }));
        // Two notices per case: one for moving to the baseline, one for the case's own answer.
        expectedNotices += 2;
        EXPECT_EQ(deliveredNotices(), expectedNotices);
    }
}

TEST(NetworkManagerWiFiWithoutBus, IsUnavailableAndRefusesToWatch) {
    // A socket path that does not exist, so the connection never reaches a bus.
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/wifi-test"), "wifi-none");
    {
        BusThread thread;
        // Built without an answer timeout, unlike the fixture's watchers.
        NetworkManagerWiFi wifi(thread, none);
        EXPECT_FALSE(wifi.availability().available);
        EXPECT_FALSE(wifi.ssid().has_value());
        SystemClock clock;
        ThreadExecutor deliveries{"wifi-test", clock};
        // With no bus, subscribing throws rather than handing back a Subscription that would never
        // hear anything.
        EXPECT_THROW(wifi.subscribe(deliveries, [](const WiFiChange&) {}), OperationError);
    }
    // The block has already destroyed the watcher and its thread, so they are gone before the
    // connection is closed.
    QDBusConnection::disconnectFromBus("wifi-none");
}

} // namespace
} // namespace ostrel
