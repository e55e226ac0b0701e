// The tray icon on an X11 desktop whose panel starts after the application, as at a login where
// the autostarted apps race the panel: a StatusNotifierItem watcher of the test's own comes up on
// a private bus only once the application runs, and the icon registers with it; its right-click
// menu, read and clicked over D-Bus as a panel does, opens the panel, pauses and quits.

#include "program/ProgramDesktop.hpp"
#include "support/FakeBusService.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/PrivateBus.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <string>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// What a watcher says of itself, as KDE's watcher and the freedesktop.org StatusNotifierWatcher interface describe it.
const QString watcherIntrospection = QStringLiteral(R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)");

// The menu an item exports, as a panel reads it: each entry's label and id, top level only.
std::map<std::string, int> readLayout(const QDBusArgument& layout) {
    std::map<std::string, int> entries;
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const QDBusArgument entry = qvariant_cast<QDBusArgument>(child.variant());
        int childId = 0;
        QVariantMap childProperties;
        entry.beginStructure();
        entry >> childId >> childProperties;
        entry.endStructure();
        if (childProperties.value(QStringLiteral("visible"), true).toBool()) {
            entries[childProperties.value(QStringLiteral("label")).toString().toStdString()] = childId;
        }
    }
    layout.endArray();
    layout.endStructure();
    return entries;
}

// A panel's side of the StatusNotifierItem protocol, on a connection of its own.
class Panel {
public:
    explicit Panel(const std::string& address)
        : bus_(QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("tray-test-panel"))) {}
    ~Panel() { QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-panel")); }

    // The item's exported menu, read from the sender of the registration.
    std::map<std::string, int> menu(const QString& item) {
        const QString path = menuPath(item);
        QDBusMessage call = QDBusMessage::createMethodCall(item, path, menuInterface, QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList();
        const QDBusMessage reply = bus_.call(call, QDBus::Block, test::busAnswerMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
            ADD_FAILURE() << "GetLayout: " << reply.errorMessage().toStdString();
            return {};
        }
        return readLayout(qvariant_cast<QDBusArgument>(reply.arguments()[1]));
    }

    void click(const QString& item, int id) {
        QDBusMessage call = QDBusMessage::createMethodCall(item, menuPath(item), menuInterface, QStringLiteral("Event"));
        call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(QString()))) << 0u;
        const QDBusMessage reply = bus_.call(call, QDBus::Block, test::busAnswerMs);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

private:
    QString menuPath(const QString& item) {
        QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << itemInterface << QStringLiteral("Menu");
        const QDBusMessage reply = bus_.call(get, QDBus::Block, test::busAnswerMs);
        if (reply.arguments().isEmpty()) return {};
        return qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(reply.arguments()[0]).variant()).path();
    }

    QDBusConnection bus_;
};

TEST(TrayTest, AStatusNotifierWatcherThatComesAfterTheStartGetsTheIconAndItsMenuWorks) {
    test::TempDir dir;
    test::privateDesktop(dir);
    test::ManagedDisplay display;
    test::PrivateBus bus;
    test::StartedProgram ostrel(
        OSTREL_PATH, {},
        test::environmentWith(
            {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()}),
        std::string());
    ASSERT_TRUE(test::startRecorded(dir, 60s)) << ostrel.finish(1s).err;

    // The panel comes up now: its watcher, then its host.
    test::FakeBusService watcher(bus.address(), watcherName);
    watcher.answer(watcherPath, watcherName, QStringLiteral("RegisterStatusNotifierItem"), {});
    watcher.setProperty(watcherPath, watcherName, QStringLiteral("IsStatusNotifierHostRegistered"), true, false);
    watcher.setProperty(watcherPath, watcherName, QStringLiteral("RegisteredStatusNotifierItems"), QStringList(), false);
    watcher.setProperty(watcherPath, watcherName, QStringLiteral("ProtocolVersion"), 0, false);
    // Qt reads the host's flag through an interface it builds from the watcher's introspection.
    watcher.answer(watcherPath, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"),
                   {watcherIntrospection});
    watcher.emitSignal(watcherPath, watcherName, QStringLiteral("StatusNotifierHostRegistered"));

    ASSERT_TRUE(test::waitUntil(
        [&] { return watcher.calls(watcherName, QStringLiteral("RegisterStatusNotifierItem")) > 0; }, 30s))
        << "the icon never registered with the late watcher" << ostrel.finish(1s).err;
    const QString item = watcher.lastCall(watcherName, QStringLiteral("RegisterStatusNotifierItem"))->service();

    Panel panel(bus.address());
    std::map<std::string, int> menu = panel.menu(item);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu.count("Open Ostrel"), 1u);
    EXPECT_EQ(menu.count("Pause for today"), 1u);
    EXPECT_EQ(menu.count("Quit Ostrel"), 1u);

    // Pausing turns the entry into its opposite.
    panel.click(item, menu["Pause for today"]);
    EXPECT_TRUE(test::waitUntil([&] { return panel.menu(item).count("Resume setups") == 1; }, 20s));

    // Open shows the panel.
    ASSERT_EQ(display.clientNamed("Ostrel"), XCB_NONE);
    panel.click(item, menu["Open Ostrel"]);
    EXPECT_TRUE(test::waitUntil([&] { return display.clientNamed("Ostrel") != XCB_NONE; }, 20s));

    // Quit ends the application cleanly.
    panel.click(item, panel.menu(item)["Quit Ostrel"]);
    const auto result = ostrel.finish(30s);
    EXPECT_EQ(result.status, 0) << result.err;
}

} // namespace
} // namespace ostrel
