#pragma once

#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <string>

namespace ostrel::logind {

// The names under which systemd-logind serves the system bus, and the few message shapes the
// logind back ends (LogindSession, LogindSleep, LogindLogins) read. Kept together so that the three
// agree on them; nothing here sends or holds anything.

inline const QString service = QStringLiteral("org.freedesktop.login1");
inline const QString managerPath = QStringLiteral("/org/freedesktop/login1");
inline const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
inline const QString userInterface = QStringLiteral("org.freedesktop.login1.User");

inline const QString busService = QStringLiteral("org.freedesktop.DBus");
inline const QString busPath = QStringLiteral("/org/freedesktop/DBus");
inline const QString busInterface = QStringLiteral("org.freedesktop.DBus");
inline const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A call of a manager method with these arguments.
QDBusMessage managerCall(const QString& method, const QVariantList& arguments = {});
// org.freedesktop.DBus.Properties.Get of interface.name on the object at path of service.
QDBusMessage propertyGet(const QString& service, const QString& path, const QString& interface, const QString& name);

// For a NameOwnerChanged signal about name: whether the name has an owner now. Nothing when the
// signal is about another name or is not a well-formed NameOwnerChanged.
std::optional<bool> ownerNow(const QDBusMessage& nameOwnerChanged, const QString& name);

// What a PropertiesChanged signal says of interface: the new values, and the names whose values
// changed without being sent (to be read again). Empty for another interface.
struct PropertyChanges {
    QVariantMap changed;
    QStringList invalidated;
};
PropertyChanges propertyChanges(const QDBusMessage& propertiesChanged, const QString& interface);

// The value a Properties.Get reply carries; nothing for an error or a reply of another shape.
std::optional<QVariant> propertyValue(const QDBusMessage& reply);

// The first argument of a reply, when the reply is not an error and has one.
std::optional<QVariant> firstArgument(const QDBusMessage& reply);

// Why a call to the service called what failed, for Availability: "<what> is not running", "<what>
// did not answer", or what and the error's name.
std::string failureReason(const QDBusMessage& reply, const std::string& what);

} // namespace ostrel::logind
