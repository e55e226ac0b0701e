/*
 * A fake D-Bus service for tests: it connects to a private bus under a connection name of its own,
 * registers one virtual object for "/" and every path below it, and owns a well-known name. Each
 * incoming message goes through handle on the object's thread. The standard Properties Get, GetAll
 * and Set are answered from a property table, and other calls go to methods registered for a path
 * or for any path. Every call is counted and its last message kept. One lock guards these tables,
 * so a test can read or change them from its own thread while calls arrive.
 */
#include "support/FakeBusService.hpp"

#include <QDBusVariant>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <stdexcept>

namespace ostrel::test {

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Gives each fake a distinct connection name: two fakes for "org.a" become "fake-org.a-0" and
// "fake-org.a-1", so QtDBus keeps them apart. The atomic counter keeps the names distinct across
// threads.
QString uniqueConnectionName(const QString& service) {
    static std::atomic<int> next{0};
    return QStringLiteral("fake-%1-%2").arg(service).arg(next++);
}

} // namespace

// Receives every message sent to the service on its own thread, whose loop runs while the fake
// lives (QtDBus hands an object's calls to the object's thread).
class FakeBusService::Object final : public QDBusVirtualObject {
public:
    explicit Object(FakeBusService& owner) : owner_(owner) {}

    // Returns no introspection data; messages still reach handleMessage regardless.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // handle always returns true, so every message counts as handled here.
        return owner_.handle(message, connection);
    }

    // Started by the constructor and quit and joined by the destructor; handle runs on its event
    // loop.
    QThread thread;

private:
    FakeBusService& owner_;
};

FakeBusService::FakeBusService(const std::string& address, const QString& serviceName)
    : serviceName_(serviceName), connectionName_(uniqueConnectionName(serviceName)),
      object_(std::make_unique<Object>(*this)) {
    // Opened under connectionName_ so connection(), the destructor and the other methods can reach
    // the same connection later by name alone.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), connectionName_);
    if (!bus.isConnected()) {
        throw std::runtime_error("the fake service couldn't reach the private bus");
    }
    // Registered here (QtDBus gives the object a helper child), then moved with its child.
    if (!bus.registerVirtualObject(QStringLiteral("/"), object_.get(), QDBusConnection::SubPath)) {
        throw std::runtime_error("the fake service couldn't register its objects");
    }
    // The thread starts before the object moves onto it. The well-known name is claimed last, once
    // the object already lives on that thread.
    object_->thread.start();
    object_->moveToThread(&object_->thread);
    if (!bus.registerService(serviceName_)) {
        throw std::runtime_error("the fake service couldn't own its name");
    }
}

// Unregisters the name and the object tree, then disconnects, then quits the object's thread and
// waits for it to end.
FakeBusService::~FakeBusService() {
    {
        // Scoped so this handle is gone before disconnectFromBus closes the named connection.
        QDBusConnection bus(connectionName_);
        bus.unregisterService(serviceName_);
        bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(connectionName_);
    object_->thread.quit();
    object_->thread.wait();
}

QDBusConnection FakeBusService::connection() const { return QDBusConnection(connectionName_); }

void FakeBusService::setProperty(const QString& path, const QString& interface, const QString& name,
                                 const QVariant& value, bool notify) {
    {
        std::lock_guard guard(lock_);
        // Keyed by path, interface and name; setting an existing property overwrites it.
        properties_[{path, interface, name}] = value;
    }
    // With notify set, it emits PropertiesChanged with the interface, a map holding only this one
    // value and an empty list of invalidated names.
    if (notify) {
        QVariantMap changed;
        changed.insert(name, value);
        emitSignal(path, propertiesInterface, QStringLiteral("PropertiesChanged"),
                   {interface, changed, QStringList()});
    }
}

std::optional<QVariant> FakeBusService::property(const QString& path, const QString& interface,
                                                 const QString& name) const {
    std::lock_guard guard(lock_);
    const auto found = properties_.find({path, interface, name});
    if (found == properties_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// After removal, a Get for this property is answered with UnknownProperty.
void FakeBusService::removeProperty(const QString& path, const QString& interface, const QString& name) {
    std::lock_guard guard(lock_);
    properties_.erase({path, interface, name});
}

void FakeBusService::onMethod(const QString& path, const QString& interface, const QString& name, Method method) {
    std::lock_guard guard(lock_);
    methods_[{path, interface, name}] = std::move(method);
}

void FakeBusService::answer(const QString& path, const QString& interface, const QString& name,
                            const QVariantList& values) {
    // Every matching call gets a reply carrying these same values.
    onMethod(path, interface, name, [values](const QDBusMessage& call) -> std::optional<QDBusMessage> {
        return call.createReply(values);
    });
}

void FakeBusService::refuse(const QString& path, const QString& interface, const QString& name, const QString& error,
                            const QString& text) {
    // Every matching call gets this D-Bus error name and text as its reply.
    onMethod(path, interface, name, [error, text](const QDBusMessage& call) -> std::optional<QDBusMessage> {
        return call.createErrorReply(error, text);
    });
}

void FakeBusService::emitSignal(const QString& path, const QString& interface, const QString& name,
                                const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    connection().send(message);
}

// Only the name is dropped; the connection and object stay, so comeBack can claim the name again.
void FakeBusService::vanish() { connection().unregisterService(serviceName_); }

void FakeBusService::comeBack() {
    if (!connection().registerService(serviceName_)) {
        throw std::runtime_error("the fake service couldn't own its name again");
    }
}

// Counts are keyed by interface and member only, so calls on every path add up. A call never
// received gives 0.
int FakeBusService::calls(const QString& interface, const QString& name) const {
    std::lock_guard guard(lock_);
    const auto found = calls_.find({interface, name});
    return found == calls_.end() ? 0 : found->second;
}

std::optional<QDBusMessage> FakeBusService::lastCall(const QString& interface, const QString& name) const {
    std::lock_guard guard(lock_);
    const auto found = lastCalls_.find({interface, name});
    if (found == lastCalls_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool FakeBusService::handle(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString path = message.path();
    const QString interface = message.interface();
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    std::optional<QDBusMessage> reply;
    Method method;
    {
        std::lock_guard guard(lock_);
        // Counted before any lookup, so calls that end in UnknownMethod are counted and recorded
        // too.
        ++calls_[{interface, member}];
        lastCalls_[{interface, member}] = message;
        // The argument count is checked, so a Get with other than two arguments falls through to
        // the methods table.
        if (interface == propertiesInterface && member == QStringLiteral("Get") && arguments.size() == 2) {
            const auto found = properties_.find({path, arguments[0].toString(), arguments[1].toString()});
            if (found == properties_.end()) {
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                 QStringLiteral("no such property"));
            } else {
                // The value is wrapped in QDBusVariant so the reply carries a variant, as
                // Properties.Get replies do.
                reply = message.createReply(QVariant::fromValue(QDBusVariant(found->second)));
            }
        } else if (interface == propertiesInterface && member == QStringLiteral("GetAll") && arguments.size() == 1) {
            QVariantMap all;
            // GetAll scans the whole table; with no match on the path and interface it replies
            // with an empty map.
            for (const auto& [key, value] : properties_) {
                if (std::get<0>(key) == path && std::get<1>(key) == arguments[0].toString()) {
                    all.insert(std::get<2>(key), value);
                }
            }
            reply = message.createReply(QVariant(all));
        } else if (interface == propertiesInterface && member == QStringLiteral("Set") && arguments.size() == 3) {
            // Set stores the unwrapped value but emits no PropertiesChanged; only setProperty with
            // notify does.
            properties_[{path, arguments[0].toString(), arguments[1].toString()}] =
                qvariant_cast<QDBusVariant>(arguments[2]).variant();
            reply = message.createReply();
        } else {
            // A method registered for this exact path wins; a method registered with an empty path
            // then serves any path.
            auto found = methods_.find({path, interface, member});
            if (found == methods_.end()) {
                found = methods_.find({QString(), interface, member});
            }
            if (found == methods_.end()) {
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                 QStringLiteral("no such method"));
            } else {
                method = found->second;
            }
        }
    }
    if (method) {
        reply = method(message); // outside the lock: it may set properties or send signals
    }
    if (reply) {
        connection.send(*reply);
    }
    // Always true: a reply is sent whenever one was made, and a method returning nothing leaves
    // the call unanswered.
    return true;
}

} // namespace ostrel::test
