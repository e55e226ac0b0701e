/*
 * Tests LogindSession, which merges logind's LockedHint on the system bus with the screen saver's
 * GetActive and ActiveChanged on the session bus into one locked state and one availability. The
 * fixture starts both fakes unlocked without sending signals. make builds the watcher, waits for
 * its first answer and subscribes a recorder through a HeldExecutor. settle and delivered let a
 * test wait until the bus thread and the executor have caught up before it checks anything. The
 * cases cover merging the two sources, a service leaving and returning, a process outside any
 * session, a service that never answers, and no bus at all.
 */
#include "platform/linux/dbus/LogindSession.hpp"

#include "platform/linux/HeldExecutor.hpp"
#include "support/FakeBusService.hpp"
#include "support/Logind.hpp"
#include "support/PrivateBus.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::logindManager;
using test::logindName;
using test::logindPath;
using test::logindSession;
// The session path GetSessionByPID answers with in the fixture. Its LockedHint is the logind half
// of the state.
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");
const QString saverName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString saverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// Passed to every LogindSession. One test checks that the pid reaches GetSessionByPID and the uid
// reaches GetUser.
const int ourPid = 4242;
const unsigned ourUid = 1000;

using SessionKind = SessionEvent::Kind;

// logind on a private system bus, the screen saver on a private session bus, and the client's
// connections to both.
class LogindSessionTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so each bus exists before the fake and connection
    // that take its address.
    test::PrivateBus systemBus;
    test::PrivateBus sessionBus;
    test::FakeBusService logind{systemBus.address(), logindName};
    test::FakeBusService saver{sessionBus.address(), saverName};
    QDBusConnection system = QDBusConnection::connectToBus(QString::fromStdString(systemBus.address()), "session-test-system");
    QDBusConnection session =
        QDBusConnection::connectToBus(QString::fromStdString(sessionBus.address()), "session-test-session");
    BusThread thread;
    test::HeldExecutor executor;
    std::mutex lock;
    std::vector<SessionKind> events;

    // The watcher's first read finds a session path, hint false and saver inactive. No signal is
    // sent, because no watcher exists yet.
    LogindSessionTest() {
        logind.answer(logindPath, logindManager, QStringLiteral("GetSessionByPID"),
                      {QVariant::fromValue(QDBusObjectPath(sessionPath))});
        setHint(false, false);
        setActive(false, false);
    }
    // This body runs before the members are destroyed, so both named connections are dropped while
    // the buses still exist.
    ~LogindSessionTest() override {
        QDBusConnection::disconnectFromBus("session-test-system");
        QDBusConnection::disconnectFromBus("session-test-session");
    }

    // With notify false the property only changes for later reads. With true, watchers are told of
    // the change.
    void setHint(bool locked, bool notify = true) {
        logind.setProperty(sessionPath, logindSession, QStringLiteral("LockedHint"), locked, notify);
    }
    void setActive(bool active, bool notify = true) {
        // GetActive is what a fresh read sees. ActiveChanged tells an existing watcher of the
        // change.
        saver.answer(saverPath, saverName, QStringLiteral("GetActive"), {active});
        if (notify) {
            saver.emitSignal(saverPath, saverName, QStringLiteral("ActiveChanged"), {active});
        }
    }

    // Subscribes only after the first wait. The tests expect the state read at start not to appear
    // among the recorded events.
    std::unique_ptr<LogindSession> make(int timeoutMs = test::busAnswerMs) {
        auto made = std::make_unique<LogindSession>(thread, system, session, ourPid, ourUid, timeoutMs);
        made->waitForFirstAnswer(std::chrono::milliseconds(timeoutMs));
        // The callback appends under lock, because delivered reads events under the same lock.
        subscriptions.push_back(made->subscribe(executor, [this](const SessionEvent& event) {
            std::lock_guard guard(lock);
            events.push_back(event.kind);
        }));
        return made;
    }

    // Waits until the bus thread has handled everything fake sent so far: a reply sent after a
    // signal is handled after it.
    void settle(test::FakeBusService& fake, QDBusConnection connection) {
        // The fake answers Sync before the call is made. An ASSERT failure here ends only this
        // helper, not the calling test.
        fake.answer(QStringLiteral("/sync"), QStringLiteral("org.example.Sync"), QStringLiteral("Sync"), {});
        // Atomic, because the reply callback sets it while waitUntil's loop reads it.
        std::atomic<bool> answered{false};
        auto call = thread.call(connection,
                                QDBusMessage::createMethodCall(fake.serviceName(), QStringLiteral("/sync"),
                                                               QStringLiteral("org.example.Sync"), QStringLiteral("Sync")),
                                1000, [&](const QDBusMessage&) { answered = true; });
        ASSERT_TRUE(test::waitUntil([&] { return answered.load(); }));
    }

    // The notices once the bus thread is done with what it handled so far: a notice is sent just
    // after the state it tells of can be read.
    std::vector<SessionKind> delivered() {
        // Returns once the bus thread has run this empty task. runAll then hands over whatever it
        // queued on the executor.
        thread.run([] {});
        executor.runAll();
        std::lock_guard guard(lock);
        return events;
    }

    // Declared last, so the subscriptions are destroyed before the lock, events and executor their
    // callbacks use.
    std::vector<Subscription> subscriptions;
};

// Locked is hint or saver. Traced through the steps: hint on locks, saver on and hint off keep it
// locked, and saver off unlocks. Saver on locks again, hint on and saver off keep it, and hint off
// unlocks. The final repeated hint off changes nothing. That gives exactly four events.
TEST_F(LogindSessionTest, EitherSourceLockedIsLockedAndEachMergedChangeIsToldOnce) {
    auto watched = make();
    ASSERT_EQ(watched->availability(), Availability::yes("logind, screen saver"));
    ASSERT_FALSE(watched->isLocked());
    struct Step {
        const char* source; // "hint" or "saver"
        bool value;
        bool lockedAfter;
    };
    const std::vector<Step> steps{
        {"hint", true, true},   {"saver", true, true},  {"hint", false, true}, {"saver", false, false},
        {"saver", true, true},  {"hint", true, true},   {"saver", false, true}, {"hint", false, false},
        {"hint", false, false},
    };
    for (const Step& step : steps) {
        // The source picks which fake to change and which connection to settle through.
        const bool hint = std::string(step.source) == "hint";
        if (hint) {
            setHint(step.value);
            settle(logind, system);
        } else {
            setActive(step.value);
            settle(saver, session);
        }
        EXPECT_EQ(watched->isLocked(), step.lockedAfter) << step.source << " " << step.value;
    }
    EXPECT_EQ(delivered(), (std::vector<SessionKind>{SessionKind::locked, SessionKind::unlocked,
                                                     SessionKind::locked, SessionKind::unlocked}));
}

TEST_F(LogindSessionTest, AServiceThatGoesIsUnlockedByItAndIsReadAgainWhenItReturns) {
    struct Case {
        const char* name;
        bool logindHolds; // which one says locked; the other leaves the bus and comes back
    };
    for (const Case& item : {Case{"logind", true}, Case{"screen saver", false}}) {
        SCOPED_TRACE(item.name);
        // The service that says locked is the one that leaves. While it is gone only the other
        // counts, so the state falls to unlocked, and its value is read again on its return.
        test::FakeBusService& holder = item.logindHolds ? logind : saver;
        // Set quietly before make, so the lock is found by the first read rather than by a signal.
        item.logindHolds ? setHint(true, false) : setActive(true, false);
        auto watched = make();
        EXPECT_TRUE(watched->isLocked()) << "read before the constructor returns";

        holder.vanish();
        ASSERT_TRUE(test::waitUntil([&] { return !watched->isLocked(); }));
        EXPECT_EQ(watched->availability(), Availability::yes(item.logindHolds ? "screen saver" : "logind"));

        holder.comeBack();
        ASSERT_TRUE(test::waitUntil([&] { return watched->isLocked(); }));
        EXPECT_EQ(watched->availability(), Availability::yes("logind, screen saver"));
        // One event for leaving and one for returning. The locked state found at start adds none.
        EXPECT_EQ(delivered(), (std::vector<SessionKind>{SessionKind::unlocked, SessionKind::locked}));

        // Signals of the returned service are followed again.
        item.logindHolds ? setHint(false) : setActive(false);
        ASSERT_TRUE(test::waitUntil([&] { return !watched->isLocked(); }));

        // The fixture is shared by both cases, so the watcher, subscriptions and events are
        // cleared before the next case.
        watched.reset();
        subscriptions.clear();
        std::lock_guard guard(lock);
        events.clear();
    }
}

// GetSessionByPID refuses, so the watcher falls back to GetUser for the uid and follows the user's
// Display session.
TEST_F(LogindSessionTest, AProcessOutsideASessionFollowsTheUsersDisplaySession) {
    const QString userPath = QStringLiteral("/org/freedesktop/login1/user/_1000");
    const QString displayPath = QStringLiteral("/org/freedesktop/login1/session/c2");
    logind.refuse(logindPath, logindManager, QStringLiteral("GetSessionByPID"),
                  QStringLiteral("org.freedesktop.login1.NoSessionForPID"));
    logind.answer(logindPath, logindManager, QStringLiteral("GetUser"),
                  {QVariant::fromValue(QDBusObjectPath(userPath))});
    // Display is a structure of session id and object path.
    QDBusArgument display;
    display.beginStructure();
    display << QStringLiteral("c2") << QDBusObjectPath(displayPath);
    display.endStructure();
    logind.setProperty(userPath, QStringLiteral("org.freedesktop.login1.User"), QStringLiteral("Display"),
                       QVariant::fromValue(display), false);
    // The lock is set on the display session, not on the fixture's sessionPath.
    logind.setProperty(displayPath, logindSession, QStringLiteral("LockedHint"), true, false);

    auto watched = make();
    EXPECT_TRUE(watched->isLocked());
    ASSERT_TRUE(logind.lastCall(logindManager, QStringLiteral("GetUser")));
    EXPECT_EQ(logind.lastCall(logindManager, QStringLiteral("GetUser"))->arguments().value(0).toUInt(),
              ourUid);
    EXPECT_EQ(
        logind.lastCall(logindManager, QStringLiteral("GetSessionByPID"))->arguments().value(0).toUInt(),
        static_cast<unsigned>(ourPid));

    // Notified this time, so the watcher must be following the display session's own changes.
    logind.setProperty(displayPath, logindSession, QStringLiteral("LockedHint"), false);
    ASSERT_TRUE(test::waitUntil([&] { return !watched->isLocked(); }));
    EXPECT_EQ(delivered(), (std::vector<SessionKind>{SessionKind::unlocked}));
}

TEST_F(LogindSessionTest, AServiceThatNeverAnswersHoldsTheFirstWaitOnlyUntilTheTimeOut) {
    // The handler returns nullopt, so GetSessionByPID never gets a reply.
    logind.onMethod(logindPath, logindManager, QStringLiteral("GetSessionByPID"), [](const QDBusMessage&) { return std::nullopt; });
    saver.vanish();
    // make waits only its 100 ms time-out, and the state stays unlocked.
    auto watched = make(100);
    EXPECT_FALSE(watched->isLocked());
    EXPECT_FALSE(watched->availability().available);
    // Polled, because the reason may change to "did not answer" only once the call's time-out has
    // passed.
    ASSERT_TRUE(test::waitUntil([&] { return watched->availability().reason.find("did not answer") != std::string::npos; }));
    EXPECT_EQ(watched->availability(), Availability::no("logind did not answer; the screen saver is not running"));
}

TEST(LogindSessionWithoutBus, IsUnavailableAndUnlocked) {
    BusThread thread;
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ostrel-no-bus"),
                                                         QStringLiteral("session-test-none"));
    ASSERT_FALSE(none.isConnected());
    {
        // The same failed connection serves as both buses, so the reason names both.
        LogindSession watched(thread, none, none, ourPid, ourUid);
        watched.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        test::HeldExecutor executor;
        auto subscription = watched.subscribe(executor, [](const SessionEvent&) {});
        EXPECT_EQ(watched.availability(), Availability::no("no system bus; no session bus"));
        EXPECT_FALSE(watched.isLocked());
        thread.run([] {});
        // Even after the bus thread has had its turn, nothing was handed to the executor.
        EXPECT_EQ(executor.held(), 0u);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("session-test-none"));
}

} // namespace
} // namespace ostrel
