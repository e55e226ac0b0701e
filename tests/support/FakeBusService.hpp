#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

namespace ostrel::test {

// A system service of the tests' own on a private bus, written with QtDBus: objects with
// properties (read with org.freedesktop.DBus.Properties, changes announced by PropertiesChanged),
// methods answered by the test's functions, signals sent on demand. It can vanish (its name
// released, as a daemon that quits) and come back, and counts the calls it was sent.
//
// Method functions and property reads run on QtDBus's own thread: keep them short; every member
// here is safe from any thread.
class FakeBusService {
public:
    // The reply to send, or nothing to leave the caller waiting (for time-outs).
    using Method = std::function<std::optional<QDBusMessage>(const QDBusMessage& call)>;

    // Connects to the bus at address on a connection of its own and owns serviceName there.
    // Throws std::runtime_error when it cannot.
    FakeBusService(const std::string& address, const QString& serviceName);
    ~FakeBusService();

    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    QDBusConnection connection() const;
    const QString& serviceName() const { return serviceName_; }

    // Sets a property; announces it with PropertiesChanged when notify is set. Use D-Bus-typed
    // values: uint for "u", qulonglong for "t", QDBusObjectPath for "o", QByteArray for "ay".
    void setProperty(const QString& path, const QString& interface, const QString& name, const QVariant& value,
                     bool notify = true);
    // A property's value as set by the test or by a caller's Properties.Set; nothing when unset.
    std::optional<QVariant> property(const QString& path, const QString& interface, const QString& name) const;
    // Forgets a property, so that reading it fails as reading an unknown one does.
    void removeProperty(const QString& path, const QString& interface, const QString& name);

    // Answers calls of interface.name on path with method (any path when path is empty).
    void onMethod(const QString& path, const QString& interface, const QString& name, Method method);
    // Answers with these values.
    void answer(const QString& path, const QString& interface, const QString& name, const QVariantList& values);
    // Answers with a D-Bus error of that name.
    void refuse(const QString& path, const QString& interface, const QString& name, const QString& error,
                const QString& text = QStringLiteral("refused"));

    void emitSignal(const QString& path, const QString& interface, const QString& name,
                    const QVariantList& arguments = {});

    // Releases the name, as a daemon that quits; calls to it fail until comeBack().
    void vanish();
    void comeBack();

    // How many calls of interface.name it was sent (on any path).
    int calls(const QString& interface, const QString& name) const;
    // The last such call, if any.
    std::optional<QDBusMessage> lastCall(const QString& interface, const QString& name) const;

private:
    class Object;
    friend class Object;
    bool handle(const QDBusMessage& message, const QDBusConnection& connection);

    using PropertyKey = std::tuple<QString, QString, QString>; // path, interface, name
    using MethodKey = std::tuple<QString, QString, QString>;

    const QString serviceName_;
    const QString connectionName_;
    std::unique_ptr<Object> object_;
    mutable std::mutex lock_;
    std::map<PropertyKey, QVariant> properties_;
    std::map<MethodKey, Method> methods_;
    std::map<std::pair<QString, QString>, int> calls_;
    std::map<std::pair<QString, QString>, QDBusMessage> lastCalls_;
};

} // namespace ostrel::test
