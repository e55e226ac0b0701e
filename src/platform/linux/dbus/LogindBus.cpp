/*
 * Builds the D-Bus messages the logind back ends send and reads the shapes of the replies and
 * signals they get back, without sending or holding anything itself. Outgoing calls come from
 * managerCall and propertyGet. Replies go through firstArgument, which propertyValue builds on,
 * and signals go through ownerNow and propertyChanges. failureReason turns a failed reply's error
 * name into the text an Availability reports.
 */
#include "platform/linux/dbus/LogindBus.hpp"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace ostrel::logind {

QDBusMessage managerCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, managerPath, managerInterface, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage propertyGet(const QString& target, const QString& path, const QString& interface, const QString& name) {
    QDBusMessage message = QDBusMessage::createMethodCall(target, path, propertiesInterface, QStringLiteral("Get"));
    message.setArguments({interface, name});
    return message;
}

std::optional<bool> ownerNow(const QDBusMessage& nameOwnerChanged, const QString& name) {
    const QVariantList arguments = nameOwnerChanged.arguments();
    // NameOwnerChanged carries the name, the old owner and the new owner; an empty new owner means
    // the name was just released, so the answer is false.
    if (arguments.size() != 3 || arguments[0].toString() != name) {
        return std::nullopt;
    }
    return !arguments[2].toString().isEmpty();
}

PropertyChanges propertyChanges(const QDBusMessage& propertiesChanged, const QString& interface) {
    const QVariantList arguments = propertiesChanged.arguments();
    // PropertiesChanged carries the interface, a map of new values and a list of invalidated
    // names; for another interface both parts come back empty, so a caller sees neither.
    if (arguments.size() != 3 || arguments[0].toString() != interface) {
        return {};
    }
    return {qdbus_cast<QVariantMap>(arguments[1]), qdbus_cast<QStringList>(arguments[2])};
}

std::optional<QVariant> propertyValue(const QDBusMessage& reply) {
    const auto argument = firstArgument(reply);
    // A Get reply wraps its value in a variant; any other argument type counts as no value.
    if (!argument || argument->userType() != qMetaTypeId<QDBusVariant>()) {
        return std::nullopt;
    }
    return qvariant_cast<QDBusVariant>(*argument).variant();
}

std::optional<QVariant> firstArgument(const QDBusMessage& reply) {
    // The type is checked as well as the count, so an error reply never counts as an answer even
    // if it carries arguments.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return reply.arguments().constFirst();
}

std::string failureReason(const QDBusMessage& reply, const std::string& what) {
    const QString name = reply.errorName();
    if (name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        return what + " is not running";
    }
    if (name == QStringLiteral("org.freedesktop.DBus.Error.NoReply")
        || name == QStringLiteral("org.freedesktop.DBus.Error.Timeout")
        || name == QStringLiteral("org.freedesktop.DBus.Error.TimedOut")) {
        return what + " did not answer";
    }
    if (name == QStringLiteral("org.freedesktop.DBus.Error.Disconnected")) {
        return "the bus of " + what + " went away";
    }
    // An empty error name means the reply was no error but had an unexpected shape, such as a
    // method return without a variant, giving "<what> refused: an unexpected answer".
    return what + " refused: " + (name.isEmpty() ? std::string("an unexpected answer") : name.toStdString());
}

} // namespace ostrel::logind
