/*
 * Tracks whether a tray exists through two independent sources: an X11 tray selection owner,
 * watched by `XSelectionWatch`, and a StatusNotifierItem host, read over the session bus. Without
 * a bus connection, only the X11 side is watched. The host flag is read asynchronously with
 * `Properties.Get`, re-read when the watcher service registers or a host unregisters, and set
 * directly when a host registers or the watcher goes away. A read counter drops answers older than
 * the latest change. `setHost` emits `changed` only on a real change, while X selection changes
 * emit it directly.
 */
#include "ui/shell/TrayPresence.hpp"

#include "ui/XSelectionWatch.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace ostrel::ui {

namespace {

// The watcher's well-known bus name, object path and interface.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

TrayPresence::TrayPresence(QObject* parent) : QObject(parent) {
    xTray_ = new XSelectionWatch("_NET_SYSTEM_TRAY_S", this);
    connect(xTray_, &XSelectionWatch::ownerChanged, this, &TrayPresence::changed);

    QDBusConnection bus = QDBusConnection::sessionBus();
    busConnected_ = bus.isConnected();
    // With no bus, `statusNotifierHost_` stays false and only the X11 tray can make the tray
    // present.
    if (!busConnected_) {
        return;
    }
    auto* service = new QDBusServiceWatcher(watcherService, bus,
                                            QDBusServiceWatcher::WatchForRegistration |
                                                QDBusServiceWatcher::WatchForUnregistration,
                                            this);
    connect(service, &QDBusServiceWatcher::serviceRegistered, this, &TrayPresence::readHost);
    connect(service, &QDBusServiceWatcher::serviceUnregistered, this, &TrayPresence::watcherGone);
    // A watcher that comes up before the panel's host registers says so when the host does.
    bus.connect(watcherService, watcherPath, watcherInterface, QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(hostRegistered()));
    // When a host unregisters, the flag is read again rather than set false, since the watcher
    // reports whether any host remains.
    bus.connect(watcherService, watcherPath, watcherInterface, QStringLiteral("StatusNotifierHostUnregistered"), this,
                SLOT(readHost()));
    // This first read answers after the constructor returns, through `changed`.
    readHost();
}

TrayPresence::~TrayPresence() = default;

Availability TrayPresence::availability() const {
    if (statusNotifierHost_) return Availability::yes("the StatusNotifierItem watcher");
    if (xTray()) return Availability::yes("the X11 tray");
    // Separates "no way to find a tray at all" from "a tray could appear later".
    if (!busConnected_ && !xTray_->onX11()) return Availability::no("neither a session bus nor an X11 display");
    return Availability::no("no tray is shown on this desktop yet");
}

bool TrayPresence::xTray() const { return xTray_->owned(); }

void TrayPresence::readHost() {
    // Each read is numbered. For example, if read 1 is pending and `hostRegistered` bumps `reads_`
    // to 2, read 1's reply no longer matches and is dropped.
    const int read = ++reads_;
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, read](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (read != reads_) return;
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        // An error reply, such as one from a missing watcher, counts as no host.
        setHost(!reply.isError() && reply.value().variant().toBool());
    });
}

void TrayPresence::hostRegistered() {
    ++reads_; // an answer still on its way is older than this
    setHost(true);
}

void TrayPresence::watcherGone() {
    ++reads_;
    setHost(false);
}

void TrayPresence::setHost(bool registered) {
    // Repeated values are ignored, so `changed` fires only when the answer flips.
    if (registered == statusNotifierHost_) return;
    statusNotifierHost_ = registered;
    Q_EMIT changed();
}

} // namespace ostrel::ui
