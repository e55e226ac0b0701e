// The roles that say whether their service is on the system bus (logind's logins, GeoClue's
// location) answer from what the bus thread last heard: at once while the bus is silent, and the
// real answer as soon as it speaks again and whenever the service comes or goes.

#include "platform/Settings.hpp"
#include "platform/linux/dbus/BusNameWatch.hpp"
#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/dbus/GeoClueLocation.hpp"
#include "platform/linux/dbus/LogindLogins.hpp"
#include "support/FakeBusService.hpp"
#include "support/PrivateBus.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusConnection>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// One role, made on a bus and asked whether it can be used.
struct Role {
    const char* name;
    QString service;
    std::function<std::function<Availability()>(BusThread&, const QDBusConnection&, Settings&, int)> make;
    Availability absent;
    Availability present;
};

std::vector<Role> roles() {
    return {
        {"logins", QStringLiteral("org.freedesktop.login1"),
         [](BusThread& thread, const QDBusConnection& bus, Settings&, int timeoutMs) {
             auto logins = std::make_shared<LogindLogins>(thread, bus, timeoutMs);
             return std::function<Availability()>([logins] { return logins->availability(); });
         },
         Availability::no("logind is not running"), Availability::yes("logind")},
        {"location", QStringLiteral("org.freedesktop.GeoClue2"),
         [](BusThread& thread, const QDBusConnection& bus, Settings& settings, int timeoutMs) {
             auto location = std::make_shared<GeoClueLocation>(thread, bus, settings, "org.ostrel.Ostrel", timeoutMs);
             return std::function<Availability()>([location] { return location->availability(); });
         },
         Availability::no("GeoClue is not installed"), Availability::yes("GeoClue")},
    };
}

TEST(BusNameWatch, ARoleOnASilentBusAnswersAtOnceAndFollowsTheBusOnceItAnswers) {
    for (const Role& role : roles()) {
        SCOPED_TRACE(role.name);
        test::PrivateBus bus;
        const QString name = QStringLiteral("watch-test-") + QString::fromLatin1(role.name);
        QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
        ASSERT_TRUE(client.isConnected());
        {
            BusThread thread;
            Settings settings{Settings::inMemory};
            // Each question to the silent bus waits this long before it is asked again.
            const int timeoutMs = test::testDeadlineMs(200ms);
            bus.pause();
            const std::function<Availability()> availability = role.make(thread, client, settings, timeoutMs);
            // Asked while the bus stays silent, every answer is what the thread knows: nothing yet.
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(availability(), Availability::no(BusNameWatch::notYetAnswered));
            }

            bus.resume();
            EXPECT_TRUE(test::waitUntil([&] { return availability() == role.absent; })) << availability().reason;
            {
                test::FakeBusService service(bus.address(), role.service);
                EXPECT_TRUE(test::waitUntil([&] { return availability() == role.present; })) << availability().reason;
            }
            EXPECT_TRUE(test::waitUntil([&] { return availability() == role.absent; })) << availability().reason;
        }
        QDBusConnection::disconnectFromBus(name);
    }
}

} // namespace
} // namespace ostrel
