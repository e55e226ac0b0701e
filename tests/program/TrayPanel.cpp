/*
 * Stands in for a desktop panel on a private D-Bus. A fake StatusNotifierWatcher answers
 * registrations and advertises a registered host. A separate named connection calls into an item:
 * it looks up the item's menu path, reads the dbusmenu layout and sends click and activate events.
 * waitForItem and registrations count only the RegisterStatusNotifierItem calls the fake watcher
 * has recorded, so the construction order matters: an icon that registered before this object
 * existed is not counted.
 */
#include "program/TrayPanel.hpp"

#include "support/PrivateBus.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>

#include <gtest/gtest.h>

namespace ostrel::test {

namespace {

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
// The same name opens the connection in the constructor and closes it in the destructor.
const QString panelConnection = QStringLiteral("tray-test-panel");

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
    // The layout is the dbusmenu (ia{sv}av) structure. It holds the root's id and properties, then
    // an array of variants, each wrapping a child's own structure.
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
        // Only each child's id and properties are read, so deeper submenus never reach the map.
        entry.beginStructure();
        entry >> childId >> childProperties;
        entry.endStructure();
        // An entry with no "visible" property counts as visible. Hidden entries are left out. Two
        // entries with the same label keep the later one's id.
        if (childProperties.value(QStringLiteral("visible"), true).toBool()) {
            entries[childProperties.value(QStringLiteral("label")).toString().toStdString()] = childId;
        }
    }
    layout.endArray();
    layout.endStructure();
    return entries;
}

} // namespace

TrayPanel::TrayPanel(const std::string& address)
    : watcher_(address, watcherName),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(address), panelConnection)) {
    // An empty reply lets an item's registration succeed, and the fake watcher records each call,
    // which registrations() counts.
    watcher_.answer(watcherPath, watcherName, QStringLiteral("RegisterStatusNotifierItem"), {});
    watcher_.setProperty(watcherPath, watcherName, QStringLiteral("IsStatusNotifierHostRegistered"), true, false);
    watcher_.setProperty(watcherPath, watcherName, QStringLiteral("RegisteredStatusNotifierItems"), QStringList(),
                         false);
    watcher_.setProperty(watcherPath, watcherName, QStringLiteral("ProtocolVersion"), 0, false);
    // Qt reads the host's flag through an interface it builds from the watcher's introspection.
    watcher_.answer(watcherPath, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"),
                    {watcherIntrospection});
    // The signal goes out last, once the answers and properties an item may query are in place.
    watcher_.emitSignal(watcherPath, watcherName, QStringLiteral("StatusNotifierHostRegistered"));
}

TrayPanel::~TrayPanel() {
    QDBusConnection::disconnectFromBus(panelConnection);
}

// seen is the registration count taken before the icon should appear. If several registrations
// arrive before the check, the service of the most recent one is returned. An empty string means
// the limit passed.
QString TrayPanel::waitForItem(std::chrono::milliseconds limit, int seen) {
    if (!waitUntil([&] { return registrations() > seen; }, limit)) {
        return {};
    }
    return watcher_.lastCall(watcherName, QStringLiteral("RegisterStatusNotifierItem"))->service();
}

int TrayPanel::registrations() const {
    return watcher_.calls(watcherName, QStringLiteral("RegisterStatusNotifierItem"));
}

std::map<std::string, int> TrayPanel::menu(const QString& item) {
    QDBusMessage call = QDBusMessage::createMethodCall(item, menuPath(item), menuInterface, QStringLiteral("GetLayout"));
    // Parent 0 is the root, a depth of -1 asks for every level, and an empty list asks for all
    // properties.
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = bus_.call(call, QDBus::Block, busAnswerMs);
    // A valid reply carries the layout revision and then the layout, so exactly two arguments are
    // required. A failure is recorded without stopping the test, and an empty map is returned.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        ADD_FAILURE() << "GetLayout: " << reply.errorMessage().toStdString();
        return {};
    }
    return readLayout(qvariant_cast<QDBusArgument>(reply.arguments()[1]));
}

void TrayPanel::click(const QString& item, int id) {
    QDBusMessage call = QDBusMessage::createMethodCall(item, menuPath(item), menuInterface, QStringLiteral("Event"));
    // The dbusmenu Event arguments are the entry id, the event "clicked", a variant holding an
    // empty string as data, and a timestamp of 0.
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(QString()))) << 0u;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, busAnswerMs);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

void TrayPanel::activate(const QString& item, int x, int y) {
    QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"), itemInterface,
                                                       QStringLiteral("Activate"));
    call << x << y;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, busAnswerMs);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// The menu's object path comes from the item's Menu property, read through Properties.Get. The
// reply wraps the path in a variant.
QString TrayPanel::menuPath(const QString& item) {
    QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << itemInterface << QStringLiteral("Menu");
    const QDBusMessage reply = bus_.call(get, QDBus::Block, busAnswerMs);
    // An error reply carries no arguments, and then an empty path is returned.
    if (reply.arguments().isEmpty()) return {};
    return qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(reply.arguments()[0]).variant()).path();
}

} // namespace ostrel::test
