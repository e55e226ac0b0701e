/*
 * Tests UPowerSources against a fake UPower daemon on a private D-Bus. FakeUPower serves the
 * daemon's OnBattery property, an EnumerateDevices answer listing device paths, and each device's
 * properties, and it emits DeviceAdded and DeviceRemoved. Each test builds a UPowerSources on the
 * fixture's client connection and bus thread, then checks its availability, its PowerInfo picture,
 * and the watch callbacks that run on the fixture's executor. The cases cover which power source
 * is reported, which devices count as batteries, how percentages are cut to whole numbers, and
 * what happens without UPower or when it leaves and returns.
 */
#include "platform/linux/dbus/UPowerSources.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "support/FakeBusService.hpp"
#include "support/PrivateBus.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusObjectPath>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The bus name and the daemon's interface, reused for every daemon property, method and signal
// below.
const QString upower = QStringLiteral("org.freedesktop.UPower");
const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString deviceInterface = QStringLiteral("org.freedesktop.UPower.Device");

// Generous: the first picture takes a few round trips on a busy machine.
const int timeoutMs = test::busAnswerMs;

// A UPower device as the fake describes it.
struct FakeDevice {
    // The defaults make a present battery that powers the machine, at 0 percent, in state 0.
    uint type = 2; // battery
    bool powerSupply = true;
    bool isPresent = true;
    double percentage = 0;
    uint state = 0;
};

// UPower on the private bus: the daemon's OnBattery and a list of devices.
class FakeUPower {
public:
    // OnBattery is set unannounced, and an empty device list is answered, so a UPowerSources built
    // right away finds a daemon that answers.
    explicit FakeUPower(const std::string& address) : service_(address, upower) {
        setOnBattery(false, false);
        answerDevices();
    }

    test::FakeBusService& service() { return service_; }

    // notify decides whether the change is announced on the bus. Tests pass false to change the
    // daemon before anyone is watching, or while it is gone.
    void setOnBattery(bool onBattery, bool notify = true) {
        service_.setProperty(upowerPath, upower, "OnBattery", onBattery, notify);
    }

    // Paths are numbered by the current count: device_0, then device_1. The properties are set and
    // the list re-answered before DeviceAdded goes out, so a reader reacting to the signal already
    // finds the device listed.
    QString add(const FakeDevice& device, bool announce = false) {
        const QString path = QStringLiteral("/org/freedesktop/UPower/devices/device_%1").arg(paths_.size());
        service_.setProperty(path, deviceInterface, "Type", device.type, false);
        service_.setProperty(path, deviceInterface, "PowerSupply", device.powerSupply, false);
        service_.setProperty(path, deviceInterface, "IsPresent", device.isPresent, false);
        service_.setProperty(path, deviceInterface, "Percentage", device.percentage, false);
        service_.setProperty(path, deviceInterface, "State", device.state, false);
        paths_.push_back(path);
        answerDevices();
        if (announce) {
            service_.emitSignal(upowerPath, upower, "DeviceAdded", {QVariant::fromValue(QDBusObjectPath(path))});
        }
        return path;
    }

    // The list is updated before DeviceRemoved, so a reread after the signal no longer sees the
    // device.
    void remove(const QString& path) {
        std::erase(paths_, path);
        answerDevices();
        service_.emitSignal(upowerPath, upower, "DeviceRemoved", {QVariant::fromValue(QDBusObjectPath(path))});
    }

private:
    // It replaces the EnumerateDevices reply with the paths in the order they were added. The
    // "UPower's order" case relies on that order.
    void answerDevices() {
        QList<QDBusObjectPath> list;
        for (const QString& path : paths_) {
            list.push_back(QDBusObjectPath(path));
        }
        service_.answer(upowerPath, upower, "EnumerateDevices", {QVariant::fromValue(list)});
    }

    test::FakeBusService service_;
    std::vector<QString> paths_;
};

// The expected internal battery entry, given a whole percent and whether it charges.
PowerSourceInfo battery(std::int64_t percent, std::optional<bool> charging) {
    return {std::string(power::internalBattery), percent, 100, charging};
}

class UPowerSourcesTest : public ::testing::Test {
protected:
    test::PrivateBus bus;
    // Named, so the destructor can drop it by that name.
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "upower-test");
    BusThread thread;
    SystemClock clock;
    // Watch callbacks run on this executor's thread, not on the test thread.
    ThreadExecutor executor{"Ostrel.power", clock};

    ~UPowerSourcesTest() override { QDBusConnection::disconnectFromBus("upower-test"); }
};

TEST_F(UPowerSourcesTest, ThePictureFollowsUPowersDaemonAndDevices) {
    struct Case {
        const char* name;
        bool onBattery;
        std::vector<FakeDevice> devices;
        PowerInfo expected;
    };
    // Percentages are cut down, not rounded: 57.9 gives 57, 30.5 gives 30, 99.99 gives 99. State 1
    // reads as charging, and states 2 and 4 as not charging. A UPS (type 3) never shows as a
    // battery but makes the source upsPower when it alone feeds the machine on battery. Devices
    // that are absent, that do not power the machine, or that are of type 1 are left out.
    const std::vector<Case> cases = {
        {"a desktop", false, {}, {std::string(power::acPower), {}}},
        {"a laptop charging on AC", false, {{2, true, true, 57.9, 1}}, {std::string(power::acPower), {battery(57, true)}}},
        {"a laptop on battery", true, {{2, true, true, 80.0, 2}}, {std::string(power::batteryPower), {battery(80, false)}}},
        {"a UPS discharging", true, {{3, true, true, 90.0, 2}}, {std::string(power::upsPower), {}}},
        {"a UPS charging while a battery discharges",
         true,
         {{3, true, true, 90.0, 1}, {2, true, true, 30.5, 2}},
         {std::string(power::batteryPower), {battery(30, false)}}},
        {"only present batteries that power the machine, in UPower's order",
         false,
         {{2, true, true, 10.2, 4},
          {2, true, false, 50.0, 2},
          {2, false, true, 66.0, 2},  // a wireless mouse's battery
          {1, true, true, 0.0, 0},    // the mains
          {2, true, true, 99.99, 1}},
         {std::string(power::acPower), {battery(10, false), battery(99, true)}}},
    };
    for (const Case& c : cases) {
        // A fresh fake for each case. The devices are added before UPowerSources is built, and the
        // picture is checked without waiting, so the constructor's first read must already be
        // complete.
        FakeUPower fake(bus.address());
        fake.setOnBattery(c.onBattery, false);
        for (const FakeDevice& device : c.devices) {
            fake.add(device);
        }
        UPowerSources sources(thread, client, timeoutMs);
        EXPECT_EQ(sources.availability(), Availability::yes("UPower")) << c.name;
        EXPECT_EQ(sources.powerInfo(), c.expected) << c.name;
    }
}

// Each way of lacking UPower gives its own reason, no picture, and no watch.
TEST_F(UPowerSourcesTest, WithoutUPowerThereIsNoPictureAndNoWatch) {
    struct Case {
        const char* name;
        QDBusConnection connection;
        std::function<void(FakeUPower&)> serve; // null: no UPower on the bus
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no bus", QDBusConnection(QStringLiteral("ostrel-test-no-bus")), nullptr, "no system bus"},
        {"no UPower", client, nullptr, "UPower is not running"},
        {"UPower refuses its device list",
         client,
         [](FakeUPower& fake) {
             fake.service().refuse(upowerPath, upower, "EnumerateDevices", "org.freedesktop.DBus.Error.AccessDenied",
                                   "not you");
         },
         "UPower did not list its devices: not you"},
    };
    for (const Case& c : cases) {
        // Left empty when serve is null, so no UPower name exists on the bus at all.
        std::optional<FakeUPower> fake;
        if (c.serve) {
            fake.emplace(bus.address());
            c.serve(*fake);
        }
        UPowerSources sources(thread, c.connection, timeoutMs);
        EXPECT_EQ(sources.availability(), Availability::no(c.reason)) << c.name;
        EXPECT_EQ(sources.powerInfo(), std::nullopt) << c.name;
        EXPECT_FALSE(sources.watchPower(executor, [] {}).has_value()) << c.name;
    }
}

// What a watcher saw: the picture it read in each callback.
class Seen {
public:
    // Guarded because callbacks add from the executor thread while the test thread reads last.
    void add(std::optional<PowerInfo> info) {
        std::lock_guard guard(lock_);
        pictures_.push_back(std::move(info));
    }
    std::optional<PowerInfo> last() const {
        std::lock_guard guard(lock_);
        // Before any callback this is nullopt, which never equals a wanted picture, so the waits
        // keep polling.
        return pictures_.empty() ? std::nullopt : pictures_.back();
    }

private:
    mutable std::mutex lock_;
    std::vector<std::optional<PowerInfo>> pictures_;
};

TEST_F(UPowerSourcesTest, WatchersHearEachChangeAndReadTheNewPictureInTheirCallback) {
    FakeUPower fake(bus.address());
    UPowerSources sources(thread, client, timeoutMs);
    Seen seen;
    // The callback reads powerInfo itself, so each check proves the picture was already updated
    // when the watcher was called.
    auto subscription = sources.watchPower(executor, [&] { seen.add(sources.powerInfo()); });
    ASSERT_TRUE(subscription.has_value());
    auto lastIs = [&](const PowerInfo& wanted) { return test::waitUntil([&] { return seen.last() == wanted; }); };

    fake.setOnBattery(true);
    EXPECT_TRUE(lastIs({std::string(power::batteryPower), {}}));

    // announce makes the fake emit DeviceAdded.
    const QString added = fake.add({2, true, true, 64.0, 2}, true);
    EXPECT_TRUE(lastIs({std::string(power::batteryPower), {battery(64, false)}}));

    // 63.4 is cut to 63.
    fake.service().setProperty(added, deviceInterface, "Percentage", 63.4);
    EXPECT_TRUE(lastIs({std::string(power::batteryPower), {battery(63, false)}}));

    fake.remove(added);
    EXPECT_TRUE(lastIs({std::string(power::batteryPower), {}}));
}

TEST_F(UPowerSourcesTest, FollowsUPowerGoingAndComingBack) {
    FakeUPower fake(bus.address());
    fake.add({2, true, true, 20.0, 2});
    UPowerSources sources(thread, client, timeoutMs);
    Seen seen;
    auto subscription = sources.watchPower(executor, [&] { seen.add(sources.powerInfo()); });
    ASSERT_TRUE(subscription.has_value());

    // The service leaves the bus, and availability follows asynchronously, hence the wait.
    fake.service().vanish();
    ASSERT_TRUE(test::waitUntil([&] { return !sources.availability().available; }));
    EXPECT_EQ(sources.powerInfo(), std::nullopt);

    // Changed while UPower is gone and unannounced, so batteryPower can only appear through a full
    // reread after comeBack.
    fake.setOnBattery(true, false);
    fake.service().comeBack();
    const PowerInfo back{std::string(power::batteryPower), {battery(20, false)}};
    EXPECT_TRUE(test::waitUntil([&] { return seen.last() == back; }));
    EXPECT_EQ(sources.powerInfo(), back);
    EXPECT_EQ(sources.availability(), Availability::yes("UPower"));
}

} // namespace
} // namespace ostrel
