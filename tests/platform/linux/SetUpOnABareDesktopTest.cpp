// The set-up flow and the Calendar settings page on a desktop that runs neither GeoClue nor
// Evolution Data Server: the real location and calendar roles over private buses of the test's own
// (a system bus without GeoClue, a session bus without EDS), every other role simulated. No step
// may send the student to settings that cannot help, nor wait for an answer that never comes.

#include "app/onboarding/Onboarding.hpp"
#include "app/onboarding/OnboardingScreen.hpp"
#include "app/settings/RecordedSettingsEffects.hpp"
#include "app/settings/SettingsPages.hpp"
#include "app/settings/SettingsSection.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/eds/EdsEventStore.hpp"
#include "platform/linux/dbus/GeoClueLocation.hpp"
#include "platform/linux/dbus/NetworkManagerWiFi.hpp"
#include "support/AppWorld.hpp"
#include "support/LogCapture.hpp"
#include "support/PrivateBus.hpp"
#include "support/SessionBusAddress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Step = Onboarding::Step;

const QString systemLinkName = QStringLiteral("bare-desktop-system");
const QString wifiLinkName = QStringLiteral("bare-desktop-wifi");

// Where the Wi-Fi network comes from: the simulated machine's, or the real NetworkManagerWiFi on
// the test's system bus (which runs no NetworkManager), or on no system bus at all.
enum class WiFiService { simulated, noNetworkManager, noSystemBus };

// The app model whose location is GeoClueLocation on a system bus without GeoClue and whose
// calendars are EdsEventStore on a session bus without EDS; the desktop's settings "open" (as
// GNOME's would start) and are recorded.
struct BareDesktop {
    explicit BareDesktop(std::string googleClient, WiFiService service = WiFiService::simulated) {
        location = std::make_unique<GeoClueLocation>(
            thread, QDBusConnection::connectToBus(QString::fromStdString(systemBus.address()), systemLinkName),
            world.settings, test::AppWorld::ownApp, test::busAnswerMs);
        location->waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        events = std::make_unique<EdsEventStore>("UTC");
        events->waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        world.roles.emplace(test::withRoles(world.platform, *location, *events));
        if (service != WiFiService::simulated) {
            wifi = std::make_unique<NetworkManagerWiFi>(
                thread,
                service == WiFiService::noSystemBus
                    ? BusLink(QDBusConnection(QStringLiteral("no-system-bus")))
                    : BusLink(QDBusConnection::connectToBus(QString::fromStdString(systemBus.address()), wifiLinkName)),
                test::busAnswerMs);
            wifi->waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
            const Platform& p = *world.roles;
            world.roles.emplace(Platform{p.workspace, p.session, p.activity, p.accessibility, p.logins, *wifi,
                                         p.location, p.audio, p.displays, p.power, p.scripting, p.events, p.keychain,
                                         p.appearance, p.screenCapture});
        }
        world.adjust = [this, googleClient](AppModel::Services& services) {
            services.google.clientID = googleClient;
            services.openDesktopSettings = [this](SettingsPane pane) {
                opened.push_back(pane);
                return true;
            };
        };
        world.machine.setTrusted(false);
    }
    ~BareDesktop() {
        world.model.reset();
        world.time.settle();
        events.reset();
        location.reset();
        wifi.reset();
        QDBusConnection::disconnectFromBus(systemLinkName);
        QDBusConnection::disconnectFromBus(wifiLinkName);
    }

    Onboarding& start() {
        world.make();
        world.time.settle();
        return world.model->onboarding();
    }

    test::PrivateBus systemBus;
    test::PrivateBus sessionBus;
    test::SessionBusAddress sessionAddress{sessionBus.address()};
    BusThread thread;
    test::AppWorld world;
    std::unique_ptr<GeoClueLocation> location;
    std::unique_ptr<EdsEventStore> events;
    std::unique_ptr<NetworkManagerWiFi> wifi;
    std::vector<SettingsPane> opened;
};

TEST(SetUpOnABareDesktop, TheCalendarAndLocationStepsSayWhyAndEndWithoutWaiting) {
    struct Case {
        const char* name;
        std::string googleClient;
        std::string calendarButton;
        std::string calendarText;
    };
    const Case cases[] = {
        {"a build with a Google client: only Google is offered", "client", "Google Calendar",
         "This computer has no desktop calendar Ostrel can read, so Ostrel reads your classes from Google Calendar."},
        {"no Google client either: nothing to turn on, the step moves on", "", "Continue",
         "This computer has no desktop calendar Ostrel can read, so there's nothing to turn on here."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareDesktop desktop(c.googleClient);
        ASSERT_FALSE(desktop.location->availability().available);
        ASSERT_FALSE(desktop.events->availability().available);
        Onboarding& onboarding = desktop.start();
        onboarding.perform(); // welcome
        ASSERT_EQ(onboarding.step(), Step::calendar);

        const OnboardingScreen calendar = OnboardingScreen::of(onboarding);
        EXPECT_EQ(calendar.text, c.calendarText);
        EXPECT_EQ(calendar.button, c.calendarButton);
        EXPECT_FALSE(calendar.second.has_value()) << "no desktop calendar to choose";
        EXPECT_FALSE(calendar.alternative.has_value());
        EXPECT_TRUE(calendar.returnPresses);
        onboarding.perform();
        EXPECT_FALSE(onboarding.waiting());
        if (!c.googleClient.empty()) {
            // Google's sign-in runs in the browser; the Google screen has no way back to a
            // desktop calendar that is not there.
            EXPECT_EQ(onboarding.calendarPick(), CalendarSource::google);
            EXPECT_EQ(onboarding.step(), Step::calendar);
            EXPECT_FALSE(onboarding.otherCalendar().has_value());
            onboarding.skip();
        }
        ASSERT_EQ(onboarding.step(), Step::location);

        // No location service: one sentence says so, the consent is asked here and kept, and the
        // step is done, never counted as left to do.
        const OnboardingScreen where = OnboardingScreen::of(onboarding);
        EXPECT_EQ(where.text.rfind("This computer has no location service, so Ostrel goes by your Wi-Fi network "
                                   "instead.",
                                   0),
                  0U)
            << where.text;
        EXPECT_EQ(where.button, "Continue");
        const int before = onboarding.remaining();
        onboarding.perform();
        EXPECT_FALSE(onboarding.waiting());
        EXPECT_EQ(onboarding.step(), Step::documents);
        EXPECT_TRUE(onboarding.isDone(Step::location));
        EXPECT_EQ(onboarding.remaining(), before - 1);
        EXPECT_EQ(desktop.world.settings.boolean(settingsKeys::locationConsent), true);
        EXPECT_TRUE(desktop.opened.empty()) << "no desktop settings page can turn on a missing service";

        // The next start knows it too: the step is not shown again.
        desktop.world.model.reset();
        desktop.world.time.settle();
        Onboarding& again = desktop.start();
        again.perform(); // welcome
        while (again.step() != Step::done && again.step() != Step::location) again.skip();
        EXPECT_EQ(again.step(), Step::done);
        EXPECT_TRUE(again.isDone(Step::location));
    }
}

// Neither GeoClue nor NetworkManager: nothing tells where the computer is, and neither the location
// step nor the Permissions page may say that Ostrel goes by the Wi-Fi network. Why the network is
// not watched is a service's absence, logged in full.
TEST(SetUpOnABareDesktop, WithoutLocationOrWiFiServiceTheWordsSaySoAndTheLogSaysWhy) {
    struct Case {
        const char* name;
        WiFiService service;
        std::string logged; // the start's line about the Wi-Fi network; empty: none
    };
    const Case cases[] = {
        {"a system bus without NetworkManager", WiFiService::noNetworkManager, ""},
        {"no system bus at all", WiFiService::noSystemBus, "Couldn't watch the Wi-Fi network: no system bus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log; // private data as the product logs it: redacted
        BareDesktop desktop("", c.service);
        ASSERT_FALSE(desktop.wifi->availability().available);
        Onboarding& onboarding = desktop.start();
        onboarding.perform(); // welcome
        while (onboarding.step() != Step::location) onboarding.skip();
        const OnboardingScreen where = OnboardingScreen::of(onboarding);
        EXPECT_EQ(where.text, "This computer has no location or Wi-Fi service, so Ostrel can't tell where you are for "
                              "now. Click the button below, then click Allow, and Ostrel uses them once they're there.");

        RecordedSettingsEffects effects;
        SettingsPages pages(*desktop.world.model, effects);
        const std::vector<SettingsItem> items = pages.items(SettingsSection::permissions);
        const auto row = std::find_if(items.begin(), items.end(),
                                      [](const SettingsItem& item) { return item.title == "When you're in class"; });
        ASSERT_NE(row, items.end());
        EXPECT_EQ(row->detail, "This computer has no location or Wi-Fi service, so Ostrel can't tell where you are");

        const std::vector<LogEntry> entries = log.entries();
        for (const LogEntry& entry : entries) {
            if (entry.category == "place") {
                EXPECT_EQ(entry.message.find("<private>"), std::string::npos) << entry.message;
            }
        }
        if (!c.logged.empty()) {
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                    [&](const LogEntry& entry) { return entry.message == c.logged; }))
                << "says why, for whoever helps";
        }
    }
}

TEST(SetUpOnABareDesktop, TheCalendarPageOffersNoDesktopCalendarAndLogsWhy) {
    BareDesktop desktop("client");
    desktop.start();
    RecordedSettingsEffects effects;
    SettingsPages pages(*desktop.world.model, effects);
    test::LogCapture log;
    pages.shown(SettingsSection::calendar);
    const std::vector<SettingsItem> items = pages.items(SettingsSection::calendar);

    const auto desktopRow = std::find_if(items.begin(), items.end(), [](const SettingsItem& item) {
        return item.kind == SettingsItem::Kind::choice && item.symbol == "desktopCalendar";
    });
    ASSERT_NE(desktopRow, items.end());
    EXPECT_FALSE(desktopRow->enabled);
    EXPECT_EQ(desktopRow->detail, "Not on this computer");
    EXPECT_FALSE(pages.press(SettingsSection::calendar, desktopRow->title));
    EXPECT_FALSE(pages.press(SettingsSection::calendar, "Turn on Calendars access")) << "a button that cannot help";
    const auto note = std::find_if(items.begin(), items.end(),
                                   [](const SettingsItem& item) { return item.kind == SettingsItem::Kind::note; });
    ASSERT_NE(note, items.end());
    EXPECT_EQ(note->title, "This computer has no desktop calendar Ostrel can read (Evolution Data Server isn't "
                           "running), so Ostrel can read Google Calendar only.");

    const std::vector<LogEntry> entries = log.entries();
    const bool logged = std::any_of(entries.begin(), entries.end(), [](const LogEntry& entry) {
        return entry.message.find("the desktop calendar is not offered: Evolution Data Server is not on the session "
                                  "bus") != std::string::npos;
    });
    EXPECT_TRUE(logged) << "says why, for whoever helps";
}

} // namespace
} // namespace ostrel
