#pragma once

#include "platform/linux/dbus/BusThread.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace ostrel {

// The method calls a back end has in flight on the bus thread, so that it can drop every answer
// still to come at once (a service that went away, the back end going) and knows when the last
// one of a round of reads came back.
//
// Not a thread-safe object: make, use and destroy it on the bus thread only.
class BusCalls {
public:
    using Done = std::function<void(const QDBusMessage& reply)>;

    BusCalls(BusThread& bus, QDBusConnection connection, int timeoutMs)
        : bus_(bus), connection_(std::move(connection)), timeoutMs_(timeoutMs) {}

    BusCalls(const BusCalls&) = delete;
    BusCalls& operator=(const BusCalls&) = delete;

    // Sends message; done runs with the reply or the error (a time-out included) unless clear()
    // came first. The call no longer counts as in flight while done runs.
    void send(const QDBusMessage& message, Done done);

    // Reads one property (org.freedesktop.DBus.Properties.Get) of service at path; done gets the
    // value, or nothing when the read failed.
    void get(const QString& service, const QString& path, const QString& interface, const QString& name,
             std::function<void(const std::optional<QVariant>& value)> done, bool autoStart = true);

    // Drops every answer still to come.
    void clear() { inFlight_.clear(); }
    bool empty() const { return inFlight_.empty(); }

private:
    BusThread& bus_;
    QDBusConnection connection_;
    int timeoutMs_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, BusListener> inFlight_;
};

// Whether a reply is the error of a call that got no answer in time (not a refusal): a bus or a
// service that does not answer now may later, and is asked again.
bool busTimedOut(const QDBusMessage& reply);

// Whether a reply is an answer (not an error) holding exactly one value, as a property read or a
// call that returns one thing gives.
bool busAnsweredOne(const QDBusMessage& reply);

// The interface of standard property reads, writes and change signals.
inline const QString busPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Values as QtDBus hands them over, where containers arrive still marshalled.
namespace busValues {

// "ao" as paths, in order; empty when the value is something else.
QStringList objectPaths(const QVariant& value);
// "o" as its path; empty when the value is something else.
QString objectPath(const QVariant& value);
// "a{sv}" as a map; empty when the value is something else.
QVariantMap dictionary(const QVariant& value);

} // namespace busValues

} // namespace ostrel
