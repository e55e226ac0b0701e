/*
 * Tracks asynchronous D-Bus method calls so that their replies can be dropped as a group. send()
 * gives each call an id and keeps the BusListener from bus_.call in inFlight_ under that id. The
 * reply callback removes its entry before running done, and it drops the reply when the entry is
 * already gone. get() wraps send() around a Properties.Get call. The free functions classify
 * replies, and busValues unpacks values that QtDBus may deliver still marshalled.
 */
#include "platform/linux/dbus/BusCalls.hpp"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace ostrel {

void BusCalls::send(const QDBusMessage& message, Done done) {
    // Ids only increase and are never reused, so a late reply cannot find the entry of a newer
    // call.
    const std::uint64_t id = next_++;
    inFlight_[id] = bus_.call(connection_, message, timeoutMs_, [this, id, done = std::move(done)](const QDBusMessage& reply) {
        // Out of the table first, so that done sees the calls still to come; the listener closes
        // itself once this returns.
        auto entry = inFlight_.extract(id);
        // The entry is gone when clear() ran after the call went out; the reply is then dropped
        // unseen.
        if (entry.empty()) {
            return;
        }
        done(reply);
    });
}

void BusCalls::get(const QString& service, const QString& path, const QString& interface, const QString& name,
                   std::function<void(const std::optional<QVariant>& value)> done, bool autoStart) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, busPropertiesInterface,
                                                          QStringLiteral("Get"));
    // Properties.Get takes the interface name first, then the property name.
    message.setArguments({interface, name});
    // With autoStart false, the read does not make the bus start a service that is not running.
    message.setAutoStartService(autoStart);
    send(message, [done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            done(std::nullopt);
            return;
        }
        // Get answers with one variant, which arrives as a QDBusVariant; unwrapping it gives the
        // value itself, whose containers may still be QDBusArguments.
        done(qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant());
    });
}

bool busAnsweredOne(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1;
}

bool busTimedOut(const QDBusMessage& reply) {
    // Only error replies can be time-outs; an ordinary answer never is.
    if (reply.type() != QDBusMessage::ErrorMessage) {
        return false;
    }
    const QString name = reply.errorName();
    return name == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
           name == QStringLiteral("org.freedesktop.DBus.Error.Timeout") ||
           name == QStringLiteral("org.freedesktop.DBus.Error.TimedOut");
}

namespace busValues {

QStringList objectPaths(const QVariant& value) {
    QList<QDBusObjectPath> paths;
    // Marshalled containers are checked by signature before being streamed out, so a value of
    // another type yields an empty list rather than garbage.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        if (argument.currentSignature() != QStringLiteral("ao")) {
            return {};
        }
        argument >> paths;
    } else if (value.canConvert<QList<QDBusObjectPath>>()) {
        paths = qvariant_cast<QList<QDBusObjectPath>>(value);
    }
    QStringList result;
    for (const QDBusObjectPath& path : paths) {
        result.push_back(path.path());
    }
    return result;
}

QString objectPath(const QVariant& value) {
    // A single object path arrives already typed, never as a QDBusArgument.
    if (value.userType() != qMetaTypeId<QDBusObjectPath>()) {
        return {};
    }
    return qvariant_cast<QDBusObjectPath>(value).path();
}

QVariantMap dictionary(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        if (argument.currentSignature() != QStringLiteral("a{sv}")) {
            return {};
        }
        QVariantMap map;
        argument >> map;
        return map;
    }
    // For any other type, QVariant::toMap gives an empty map when the value is not a map.
    return value.toMap();
}

} // namespace busValues

} // namespace ostrel
