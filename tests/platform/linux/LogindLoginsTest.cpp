/*
 * Tests LogindLogins against a fake logind on a private bus. serve gives each session its
 * properties and a ListSessions answer. A LogindLogins built on a BusThread reads them, and the
 * tests check which sessions become console records, how availability follows logind's name on the
 * bus, what is kept while the bus is paused, and what the class still tells with no bus at all.
 * ListedSession carries one ListSessions row through Qt's D-Bus marshalling, so its stream
 * operators and metatype registration must exist before serve sets any answer.
 */
#include "platform/linux/dbus/LogindLogins.hpp"

#include "app/signals/Observer.hpp"
#include "support/FakeBusService.hpp"
#include "support/Logind.hpp"
#include "support/PrivateBus.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ostrel::test {

// One row of ListSessions: id, uid, user name, seat, object path.
struct ListedSession {
    // The field order here is the order both stream operators use: string, uint, string, string,
    // object path.
    QString id;
    uint uid = 0;
    QString user;
    QString seat;
    QDBusObjectPath path;
};

// Writes the row as one D-Bus structure, field by field. The reader below must keep the same
// order, or every field after a mismatch lands in the wrong member.
QDBusArgument& operator<<(QDBusArgument& argument, const ListedSession& row) {
    argument.beginStructure();
    argument << row.id << row.uid << row.user << row.seat << row.path;
    argument.endStructure();
    return argument;
}

// Reads a row back in the writer's order. qDBusRegisterMetaType needs both operators for the type.
const QDBusArgument& operator>>(const QDBusArgument& argument, ListedSession& row) {
    argument.beginStructure();
    argument >> row.id >> row.uid >> row.user >> row.seat >> row.path;
    argument.endStructure();
    return argument;
}

} // namespace ostrel::test

// Lets QVariant hold the row, which QVariant::fromValue needs for the list handed to the fake.
Q_DECLARE_METATYPE(ostrel::test::ListedSession)

namespace ostrel {
namespace {

using test::logindManager;
using test::logindName;
using test::logindPath;
using test::logindSession;

// One session as the fake logind describes it. ownUser, remote, type, sessionClass and timestamp
// are the properties the first test varies to show which sessions end up as records.
struct Session {
    const char* id;
    bool ownUser;
    bool remote;
    const char* type;
    const char* sessionClass;
    qulonglong timestamp; // µs since 1970
    const char* name;
};

// Serves sessions from the fake logind: each one's properties (but for one whose id is "8", closed
// once listed) and ListSessions listing them all; SessionNew tells of the last when announce is set.
void serve(test::FakeBusService& logind, const std::vector<Session>& sessions, bool announce = false) {
    // Registers the row and list types on every call. Only after this can the list be marshalled
    // into the ListSessions answer.
    qDBusRegisterMetaType<test::ListedSession>();
    qDBusRegisterMetaType<QList<test::ListedSession>>();
    // Another user's sessions get me + 1, which differs from the running uid.
    const uint me = ::getuid();
    QList<test::ListedSession> listed;
    for (const Session& session : sessions) {
        // For example, id "2" gives "/org/freedesktop/login1/session/_32", the same path
        // LogindSessionTest uses.
        const QString path = QStringLiteral("/org/freedesktop/login1/session/_3%1").arg(QString::fromLatin1(session.id));
        listed.push_back({QString::fromLatin1(session.id), session.ownUser ? me : me + 1, QString::fromLatin1(session.name),
                          QStringLiteral("seat0"), QDBusObjectPath(path)});
        // Session "8" is listed but gets no properties, so reading it fails the way it would for a
        // session that closed after the listing.
        if (std::string(session.id) == "8") {
            continue;
        }
        // The last argument false sets each property without a change notice, so only a read finds
        // it.
        logind.setProperty(path, logindSession, QStringLiteral("Remote"), session.remote, false);
        logind.setProperty(path, logindSession, QStringLiteral("Type"), QString::fromLatin1(session.type),
                           false);
        logind.setProperty(path, logindSession, QStringLiteral("Class"),
                           QString::fromLatin1(session.sessionClass), false);
        logind.setProperty(path, logindSession, QStringLiteral("Timestamp"), session.timestamp, false);
        logind.setProperty(path, logindSession, QStringLiteral("Name"), QString::fromLatin1(session.name),
                           false);
    }
    // Each call replaces the ListSessions answer. A second serve with a longer vector therefore
    // lists every session, old and new.
    logind.answer(logindPath, logindManager, QStringLiteral("ListSessions"), {QVariant::fromValue(listed)});
    // SessionNew carries the last row's id and path. An empty list sends nothing.
    if (announce && !listed.isEmpty()) {
        logind.emitSignal(logindPath, logindManager, QStringLiteral("SessionNew"),
                          {listed.back().id, QVariant::fromValue(listed.back().path)});
    }
}

// Of the eight sessions, only "2" and "3" become records. 4 is remote, 5 belongs to another user,
// 6 is a text console, c1 is a greeter, 7 has a zero timestamp and 8 has no properties.
TEST(LogindLogins, EachLocalGraphicalSessionOfTheUserIsAConsoleRecordAndTheLaterOneIsTheLogin) {
    test::PrivateBus bus;
    test::FakeBusService logind{bus.address(), logindName};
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
    serve(logind, sessions);

    // A named connection, so disconnectFromBus can drop it once the inner block has destroyed the
    // thread and LogindLogins that use it.
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "logins-test");
    {
        BusThread thread;
        LogindLogins logins(thread, client, test::busAnswerMs);
        logins.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        EXPECT_EQ(logins.availability(), Availability::yes("logind"));
        const auto records = logins.records();
        // Each timestamp is split into seconds and microseconds. For example, 1700000000123456 µs
        // becomes 1700000000 and 123456.
        EXPECT_EQ(records, (std::vector<LoginRecord>{{7, "console", "ada", 1700000000, 123456},
                                                     {7, "console", "ada", 1700000500, 654321}}));
        // The later login, in milliseconds. 1700000500 s plus 654321 µs gives 1700000500654, with
        // the remaining microseconds cut off.
        EXPECT_EQ(Observer::loginTime(records, "ada"), 1700000500654);

        // The name leaves the bus asynchronously, so the check below polls rather than reading
        // once.
        logind.vanish();
        // Heard from the bus as logind's name goes.
        EXPECT_TRUE(test::waitUntil([&] { return logins.availability() == Availability::no("logind is not running"); }))
            << logins.availability().reason;
        EXPECT_TRUE(logins.records().empty());
    }
    QDBusConnection::disconnectFromBus("logins-test");
}

// Here the constructor runs against a paused bus with no first-answer wait. This shows that
// records() answers from what was already read and does not block on the bus.
TEST(LogindLogins, RecordsAnswerAtOnceFromWhatWasReadAndFollowLogindOnceTheBusAnswers) {
    test::PrivateBus bus;
    test::FakeBusService logind{bus.address(), logindName};
    std::vector<Session> sessions{{"2", true, false, "wayland", "user", 1700000000123456ULL, "ada"}};
    serve(logind, sessions);
    const LoginRecord first{7, "console", "ada", 1700000000, 123456};
    const LoginRecord second{7, "console", "ada", 1700000500, 654321};

    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "logins-test-paused");
    {
        BusThread thread;
        // Paused before construction, so no reply can arrive before the checks just below.
        bus.pause();
        LogindLogins logins(thread, client, test::busAnswerMs);
        // Nothing can have come from the paused bus: the answers before the first one.
        EXPECT_EQ(logins.availability(), Availability::no(BusNameWatch::notYetAnswered));
        EXPECT_TRUE(logins.records().empty());

        bus.resume();
        // Polled, because the first answer arrives some time after the bus resumes.
        EXPECT_TRUE(test::waitUntil([&] { return logins.records() == std::vector<LoginRecord>{first}; }));
        EXPECT_EQ(logins.availability(), Availability::yes("logind"));

        // Paused, the bus can tell nothing: the records come from what was read.
        bus.pause();
        // The bus is paused again, yet records() still returns the value read earlier.
        EXPECT_EQ(logins.records(), std::vector<LoginRecord>{first});
        // A login while the bus is paused reaches the records once it answers again.
        sessions.push_back({"3", true, false, "x11", "user", 1700000500654321ULL, "ada"});
        // announce emits SessionNew for session "3". It sits on the paused bus until resume.
        serve(logind, sessions, true);
        EXPECT_EQ(logins.records(), std::vector<LoginRecord>{first});
        bus.resume();
        // Only after resume does the queued SessionNew reach LogindLogins and add the second
        // record.
        EXPECT_TRUE(test::waitUntil([&] { return logins.records() == std::vector<LoginRecord>{first, second}; }));
    }
    QDBusConnection::disconnectFromBus("logins-test-paused");
}

TEST(LogindLogins, WithoutABusThereAreNoRecordsButTheMachinesOwnFacts) {
    // A socket path that does not exist, so the connection fails. The ASSERT stops the test if it
    // somehow succeeds.
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ostrel-no-bus"),
                                                         QStringLiteral("logins-test-none"));
    ASSERT_FALSE(none.isConnected());
    {
        BusThread thread;
        // Built without a time-out argument, unlike the other tests.
        LogindLogins logins(thread, none);
        EXPECT_EQ(logins.availability(), Availability::no("no system bus"));
        EXPECT_TRUE(logins.records().empty());

        // Boot time, sleep included, in seconds: as the kernel counts it in /proc/uptime.
        auto procUptime = [] {
            // The value stays -1 if the read fails, so the ASSERT_GT below fails instead of the
            // bounds passing by chance.
            double seconds = -1;
            std::ifstream("/proc/uptime") >> seconds;
            return seconds;
        };
        // The uptime is bracketed by two kernel reads taken just before and just after it.
        const double before = procUptime();
        const double uptime = logins.uptime();
        const double after = procUptime();
        ASSERT_GT(before, 0.0);
        EXPECT_GE(uptime, before);
        // The 0.01 margin covers /proc/uptime's two decimal places.
        EXPECT_LE(uptime, after + 0.01);
    }
    // Disconnected after the block, once nothing built on this connection remains.
    QDBusConnection::disconnectFromBus(QStringLiteral("logins-test-none"));
}

} // namespace
} // namespace ostrel
