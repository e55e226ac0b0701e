#include "platform/linux/dbus/BusThread.hpp"
#include "support/FakeBusService.hpp"
#include "support/PrivateBus.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusVariant>

#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

const QString service = QStringLiteral("org.example.Fake");
const QString path = QStringLiteral("/org/example/Fake");
const QString interface = QStringLiteral("org.example.Fake");

class BusThreadTest : public ::testing::Test {
protected:
    test::PrivateBus bus;
    test::FakeBusService fake{bus.address(), service};
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "bus-thread-test");
    BusThread thread;

    ~BusThreadTest() override { QDBusConnection::disconnectFromBus("bus-thread-test"); }
};

TEST_F(BusThreadTest, SignalsAndRepliesArriveOnTheThreadUntilTheListenerGoes) {
    std::mutex lock;
    std::vector<QString> seen;
    std::atomic<bool> onThread{true};
    auto record = [&](const QString& what) {
        onThread = onThread && thread.isCurrent();
        std::lock_guard guard(lock);
        seen.push_back(what);
    };
    auto listener = thread.listen(client, service, path, interface, QStringLiteral("Ping"),
                                  [&](const QDBusMessage& message) { record(message.arguments().value(0).toString()); });
    fake.setProperty(path, interface, QStringLiteral("Level"), 7u, false);
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get.setArguments({interface, QStringLiteral("Level")});
    auto pending = thread.call(client, get, 1000, [&](const QDBusMessage& reply) {
        record(QString::number(qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toUInt()));
    });
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return !seen.empty();
    }));
    fake.emitSignal(path, interface, QStringLiteral("Ping"), {QStringLiteral("first")});
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return seen.size() == 2;
    }));
    listener.reset();
    fake.emitSignal(path, interface, QStringLiteral("Ping"), {QStringLiteral("second")});
    // A call sent after the signal comes back after it: by then the signal would have arrived.
    std::atomic<bool> answered{false};
    auto after = thread.call(client, get, 1000, [&](const QDBusMessage&) { answered = true; });
    ASSERT_TRUE(test::waitUntil([&] { return answered.load(); }));
    std::lock_guard guard(lock);
    EXPECT_EQ(seen, (std::vector<QString>{"7", "first"}));
    EXPECT_TRUE(onThread);
}

TEST_F(BusThreadTest, AnUnansweredCallEndsWithAnErrorAtItsTimeOut) {
    fake.onMethod(path, interface, QStringLiteral("Hang"), [](const QDBusMessage&) { return std::nullopt; });
    std::atomic<bool> failed{false};
    auto pending = thread.call(client, QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Hang")),
                               50, [&](const QDBusMessage& reply) { failed = reply.type() == QDBusMessage::ErrorMessage; });
    EXPECT_TRUE(test::waitUntil([&] { return failed.load(); }));
}

} // namespace
} // namespace ostrel
