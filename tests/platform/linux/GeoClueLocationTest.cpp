#include "platform/Clock.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/dbus/BusThread.hpp"
#include "support/FakeBusService.hpp"
#include "platform/linux/dbus/GeoClueLocation.hpp"
#include "support/PrivateBus.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusArgument>
#include <QDBusObjectPath>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

const QString geoClueName = QStringLiteral("org.freedesktop.GeoClue2");
const QString geoClueManagerPath = QStringLiteral("/org/freedesktop/GeoClue2/Manager");
const QString managerInterface = QStringLiteral("org.freedesktop.GeoClue2.Manager");
const QString clientPath = QStringLiteral("/org/freedesktop/GeoClue2/Client/7");
const QString clientInterface = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString locationPath = QStringLiteral("/org/freedesktop/GeoClue2/Location/3");
const QString locationInterface = QStringLiteral("org.freedesktop.GeoClue2.Location");
const std::string desktopId = "org.ostrel.Ostrel";

// GeoClue's (tt) timestamp: seconds and microseconds since 1970.
QVariant timestamp(quint64 seconds, quint64 microseconds) {
    QDBusArgument argument;
    argument.beginStructure();
    argument << seconds << microseconds;
    argument.endStructure();
    return QVariant::fromValue(argument);
}

class GeoClueLocationTest : public ::testing::Test {
protected:
    test::PrivateBus bus;
    test::FakeBusService geoClue{bus.address(), geoClueName};
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "location-test");
    BusThread thread;
    SystemClock clock;
    ThreadExecutor deliveries{"location-test", clock};
    Settings settings{Settings::inMemory};
    std::mutex lock;
    std::vector<LocationEvent> events;

    ~GeoClueLocationTest() override { QDBusConnection::disconnectFromBus("location-test"); }

    // A GeoClue that hands out one client; Start makes it report one reading (when reports is set).
    void serve(bool reports = true) {
        geoClue.answer(geoClueManagerPath, managerInterface, QStringLiteral("GetClient"),
                       {QVariant::fromValue(QDBusObjectPath(clientPath))});
        geoClue.answer(clientPath, clientInterface, QStringLiteral("Stop"), {});
        geoClue.setProperty(locationPath, locationInterface, QStringLiteral("Latitude"), 52.5163, false);
        geoClue.setProperty(locationPath, locationInterface, QStringLiteral("Longitude"), 13.3777, false);
        geoClue.setProperty(locationPath, locationInterface, QStringLiteral("Accuracy"), 25.0, false);
        geoClue.setProperty(locationPath, locationInterface, QStringLiteral("Timestamp"),
                            timestamp(1'700'000'000, 250'000), false);
        geoClue.onMethod(clientPath, clientInterface, QStringLiteral("Start"),
                         [this, reports](const QDBusMessage& call) -> std::optional<QDBusMessage> {
                             if (reports) {
                                 geoClue.emitSignal(clientPath, clientInterface, QStringLiteral("LocationUpdated"),
                                                    {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))),
                                                     QVariant::fromValue(QDBusObjectPath(locationPath))});
                             }
                             return call.createReply();
                         });
    }

    // A reading the fake gives comes at once: only a loaded machine gets near the limit.
    std::unique_ptr<GeoClueLocation> make(int fixTimeoutMs = test::testDeadlineMs(std::chrono::seconds(30))) {
        auto location = std::make_unique<GeoClueLocation>(thread, client, settings, desktopId, test::busAnswerMs, fixTimeoutMs);
        location->waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        return location;
    }

    Subscription record(Location& location) {
        return location.subscribe(deliveries, [this](const LocationEvent& event) {
            std::lock_guard guard(lock);
            events.push_back(event);
        });
    }

    // The events once everything the bus thread did so far was delivered.
    std::vector<LocationEvent> delivered() {
        thread.run([] {});
        std::promise<void> drained;
        deliveries.post([&] { drained.set_value(); });
        drained.get_future().wait();
        std::lock_guard guard(lock);
        return events;
    }

    bool heardSomething() {
        std::lock_guard guard(lock);
        return !events.empty();
    }
};

TEST_F(GeoClueLocationTest, DeliversOneReadingForTwoRequestsAndStopsTheClient) {
    settings.set(settingsKeys::locationConsent, true);
    serve();
    auto location = make();
    EXPECT_EQ(location->availability(), Availability::yes("GeoClue"));
    const Subscription subscription = record(*location);

    location->requestLocation();
    location->requestLocation(); // while the first runs: its answer serves both
    ASSERT_TRUE(test::waitUntil([&] { return heardSomething(); }));
    ASSERT_TRUE(test::waitUntil([&] { return geoClue.calls(clientInterface, QStringLiteral("Stop")) == 1; }));
    const auto answer = delivered();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].kind, LocationEvent::Kind::fixes);
    EXPECT_EQ(answer[0].fixes, (std::vector<LocationFix>{{52.5163, 13.3777, 25.0, 1'700'000'000.25}}));
    EXPECT_EQ(geoClue.calls(managerInterface, QStringLiteral("GetClient")), 1);
    EXPECT_EQ(geoClue.calls(clientInterface, QStringLiteral("Start")), 1);
    EXPECT_EQ(geoClue.property(clientPath, clientInterface, QStringLiteral("DesktopId")),
              std::optional<QVariant>(QString::fromStdString(desktopId)));
    EXPECT_EQ(geoClue.property(clientPath, clientInterface, QStringLiteral("RequestedAccuracyLevel")),
              std::optional<QVariant>(8u));

    // A later request runs again.
    location->requestLocation();
    ASSERT_TRUE(test::waitUntil([&] { return geoClue.calls(clientInterface, QStringLiteral("Stop")) == 2; }));
    EXPECT_EQ(delivered().size(), 2u);
}

TEST_F(GeoClueLocationTest, AnswersEveryFailureWithOneFailedEvent) {
    settings.set(settingsKeys::locationConsent, true);
    struct Case {
        const char* what;
        std::function<void(test::FakeBusService&)> arrange;
        bool stopped; // the client was started, so it must be stopped again
        int fixTimeoutMs = test::testDeadlineMs(std::chrono::seconds(30));
    };
    const Case cases[] = {
        {"no reading in time", [](test::FakeBusService&) {}, true, 100},
        {"no client for us",
         [](test::FakeBusService& fake) {
             fake.refuse(geoClueManagerPath, managerInterface, QStringLiteral("GetClient"),
                         QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                         QStringLiteral("not allowed"));
         },
         false},
        {"start refused by the agent",
         [](test::FakeBusService& fake) {
             fake.refuse(clientPath, clientInterface, QStringLiteral("Start"),
                         QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("not authorized"));
         },
         true},
        {"no GeoClue on the bus", [](test::FakeBusService& fake) { fake.vanish(); }, false},
    };
    int stops = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard guard(lock);
            events.clear();
        }
        serve(false);
        c.arrange(geoClue);
        auto location = make(c.fixTimeoutMs);
        const Subscription subscription = record(*location);
        location->requestLocation();
        ASSERT_TRUE(test::waitUntil([&] { return heardSomething(); }));
        const auto answer = delivered();
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].kind, LocationEvent::Kind::failed);
        EXPECT_FALSE(answer[0].error.empty());
        stops += c.stopped ? 1 : 0;
        EXPECT_TRUE(test::waitUntil([&] { return geoClue.calls(clientInterface, QStringLiteral("Stop")) >= stops; }));
    }
    EXPECT_FALSE(make()->availability().available); // the last case left no GeoClue
}

TEST_F(GeoClueLocationTest, TheConsentIsOursAndOnlyAlwaysAsksGeoClue) {
    serve();
    struct Case {
        std::optional<bool> consent;
        LocationAuthorization status;
    };
    const Case cases[] = {
        {std::nullopt, LocationAuthorization::notDetermined},
        {false, LocationAuthorization::denied},
        {true, LocationAuthorization::always},
    };
    for (const Case& c : cases) {
        if (c.consent) {
            settings.set(settingsKeys::locationConsent, *c.consent);
        } else {
            settings.remove(settingsKeys::locationConsent);
        }
        EXPECT_EQ(make()->authorization(), c.status);
    }

    settings.set(settingsKeys::locationConsent, false);
    auto location = make();
    const Subscription subscription = record(*location);
    location->requestLocation();
    ASSERT_TRUE(test::waitUntil([&] { return heardSomething(); }));
    auto answer = delivered();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].kind, LocationEvent::Kind::failed);
    EXPECT_EQ(geoClue.calls(managerInterface, QStringLiteral("GetClient")), 0);

    // The onboarding's button grants it, once.
    location->requestAuthorization();
    location->requestAuthorization();
    EXPECT_EQ(location->authorization(), LocationAuthorization::always);
    EXPECT_EQ(settings.boolean(settingsKeys::locationConsent), std::optional<bool>(true));
    location->requestLocation();
    ASSERT_TRUE(test::waitUntil([&] { return delivered().size() == 3; }));
    answer = delivered();
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[1].kind, LocationEvent::Kind::authorizationChanged);
    EXPECT_EQ(answer[1].authorization, LocationAuthorization::always);
    EXPECT_EQ(answer[2].kind, LocationEvent::Kind::fixes);
}

TEST(GeoClueLocationWithoutBus, IsUnavailableAndAnswersARequestWithAFailure) {
    QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/location-test"), "location-none");
    {
        BusThread thread;
        Settings settings{Settings::inMemory};
        settings.set(settingsKeys::locationConsent, true);
        GeoClueLocation location(thread, none, settings, desktopId);
        EXPECT_FALSE(location.availability().available);
        SystemClock clock;
        ThreadExecutor deliveries{"location-test", clock};
        std::promise<LocationEvent> answered;
        const Subscription subscription =
            location.subscribe(deliveries, [&](const LocationEvent& event) { answered.set_value(event); });
        location.requestLocation();
        auto answer = answered.get_future();
        ASSERT_EQ(answer.wait_for(test::testDeadline(std::chrono::seconds(10))), std::future_status::ready);
        EXPECT_EQ(answer.get().kind, LocationEvent::Kind::failed);
    }
    QDBusConnection::disconnectFromBus("location-none");
}

} // namespace
} // namespace ostrel
