#include "platform/linux/LogindLogins.hpp"

#include "app/signals/Observer.hpp"
#include "support/FakeBusService.hpp"
#include "support/Logind.hpp"
#include "support/PrivateBus.hpp"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ostrel::test {

// One row of ListSessions: id, uid, user name, seat, object path.
struct ListedSession {
    QString id;
    uint uid = 0;
    QString user;
    QString seat;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ListedSession& row) {
    argument.beginStructure();
    argument << row.id << row.uid << row.user << row.seat << row.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ListedSession& row) {
    argument.beginStructure();
    argument >> row.id >> row.uid >> row.user >> row.seat >> row.path;
    argument.endStructure();
    return argument;
}

} // namespace ostrel::test

Q_DECLARE_METATYPE(ostrel::test::ListedSession)

namespace ostrel {
namespace {

using test::logindManager;
using test::logindName;
using test::logindPath;
using test::logindSession;

struct Session {
    const char* id;
    bool ownUser;
    bool remote;
    const char* type;
    const char* sessionClass;
    qulonglong timestamp; // µs since 1970
    const char* name;
};

TEST(LogindLogins, EachLocalGraphicalSessionOfTheUserIsAConsoleRecordAndTheLaterOneIsTheLogin) {
    qDBusRegisterMetaType<test::ListedSession>();
    qDBusRegisterMetaType<QList<test::ListedSession>>();
    test::PrivateBus bus;
    test::FakeBusService logind{bus.address(), logindName};
    const uint me = ::getuid();
    const std::vector<Session> sessions{
        {"2", true, false, "wayland", "user", 1700000000123456ULL, "ada"},
        {"3", true, false, "x11", "user", 1700000500654321ULL, "ada"},
        {"4", true, true, "x11", "user", 1700000900000000ULL, "ada"},        // over the network
        {"5", false, false, "wayland", "user", 1700000990000000ULL, "grace"}, // another user
        {"6", true, false, "tty", "user", 1700000995000000ULL, "ada"},        // a text console
        {"c1", true, false, "wayland", "greeter", 1700000996000000ULL, "gdm"},
        {"7", true, false, "mir", "user", 0, "ada"},                          // start not known
        {"8", true, false, "wayland", "user", 1700000999000000ULL, "ada"},    // closed once listed
    };
    QList<test::ListedSession> listed;
    for (const Session& session : sessions) {
        const QString path = QStringLiteral("/org/freedesktop/login1/session/_3%1").arg(QString::fromLatin1(session.id));
        listed.push_back({QString::fromLatin1(session.id), session.ownUser ? me : me + 1, QString::fromLatin1(session.name),
                          QStringLiteral("seat0"), QDBusObjectPath(path)});
        if (std::string(session.id) == "8") {
            continue;
        }
        logind.setProperty(path, logindSession, QStringLiteral("Remote"), session.remote, false);
        logind.setProperty(path, logindSession, QStringLiteral("Type"), QString::fromLatin1(session.type),
                           false);
        logind.setProperty(path, logindSession, QStringLiteral("Class"),
                           QString::fromLatin1(session.sessionClass), false);
        logind.setProperty(path, logindSession, QStringLiteral("Timestamp"), session.timestamp, false);
        logind.setProperty(path, logindSession, QStringLiteral("Name"), QString::fromLatin1(session.name),
                           false);
    }
    logind.answer(logindPath, logindManager, QStringLiteral("ListSessions"), {QVariant::fromValue(listed)});

    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "logins-test");
    {
        LogindLogins logins(client, test::busAnswerMs);
        EXPECT_EQ(logins.availability(), Availability::yes("logind"));
        const auto records = logins.records();
        EXPECT_EQ(records, (std::vector<LoginRecord>{{7, "console", "ada", 1700000000, 123456},
                                                     {7, "console", "ada", 1700000500, 654321}}));
        EXPECT_EQ(Observer::loginTime(records, "ada"), 1700000500654);

        logind.vanish();
        EXPECT_EQ(logins.availability(), Availability::no("logind is not running"));
        EXPECT_TRUE(logins.records().empty());
    }
    QDBusConnection::disconnectFromBus("logins-test");
}

TEST(LogindLogins, WithoutABusThereAreNoRecordsButTheMachinesOwnFacts) {
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ostrel-no-bus"),
                                                         QStringLiteral("logins-test-none"));
    ASSERT_FALSE(none.isConnected());
    {
        LogindLogins logins(none);
        EXPECT_EQ(logins.availability(), Availability::no("no system bus"));
        EXPECT_TRUE(logins.records().empty());

        // Boot time, sleep included, in seconds: as the kernel counts it in /proc/uptime.
        auto procUptime = [] {
            double seconds = -1;
            std::ifstream("/proc/uptime") >> seconds;
            return seconds;
        };
        const double before = procUptime();
        const double uptime = logins.uptime();
        const double after = procUptime();
        ASSERT_GT(before, 0.0);
        EXPECT_GE(uptime, before);
        EXPECT_LE(uptime, after + 0.01);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("logins-test-none"));
}

} // namespace
} // namespace ostrel
