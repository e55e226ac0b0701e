/*
 * Tests LogindSleep, which holds a logind sleep delay and turns PrepareForSleep into willSleep and
 * didWake events. It also tests SleepAwareWorkspace, which adds those events to a workspace's own.
 * The fixture's fake Inhibit answers each call with the write end of a fresh pipe and keeps the
 * read end. released() reading end of file therefore shows that every copy of that write end, the
 * inhibitor, was closed. The tests check that the delay is held until every subscriber has had
 * willSleep, taken again on waking, let go at once if granted during a sleep, asked for again
 * after logind restarts, and never taken without a bus.
 */
#include "platform/linux/dbus/LogindSleep.hpp"

#include "platform/linux/HeldExecutor.hpp"
#include "platform/linux/SleepAwareWorkspace.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "support/FakeBusService.hpp"
#include "support/Logind.hpp"
#include "support/PrivateBus.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusUnixFileDescriptor>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::logindManager;
using test::logindName;
using test::logindPath;

using Kind = WorkspaceEvent::Kind;

// True once every copy of the pipe's write end is closed: the inhibitor was let go.
bool released(const FileDescriptor& readEnd) {
    // A zero time-out: the check never blocks, and an end that is not readable counts as still
    // held.
    pollfd entry{readEnd.get(), POLLIN, 0};
    if (::poll(&entry, 1, 0) != 1) {
        return false;
    }
    char byte = 0;
    // read returns 0 only at end of file. A byte or an error counts as not released.
    return ::read(readEnd.get(), &byte, 1) == 0;
}

// logind on a private system bus whose Inhibit hands out one end of a fresh pipe each time; the
// test keeps the other end and sees the inhibitor let go when it reads end of file.
class LogindSleepTest : public ::testing::Test {
protected:
    // Declared first so they outlive the fake logind, whose thread may still answer an Inhibit
    // while the fixture goes.
    std::mutex lock;
    // Indexed in the order the Inhibit calls were answered: 0 for the first, 1 after a wake or a
    // restart.
    std::vector<FileDescriptor> inhibitors; // read ends, one per Inhibit answered
    std::vector<Kind> events;
    test::PrivateBus bus;
    test::FakeBusService logind{bus.address(), logindName};
    // A named connection, dropped by name in the destructor.
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "sleep-test");
    BusThread thread;
    test::HeldExecutor executor;

    // Installed before any test makes a LogindSleep, so the Inhibit it sends at construction is
    // answered.
    LogindSleepTest() {
        logind.onMethod(
            logindPath, logindManager, QStringLiteral("Inhibit"),
            [this](const QDBusMessage& call) -> std::optional<QDBusMessage> { return inhibitReply(call); });
    }
    ~LogindSleepTest() override { QDBusConnection::disconnectFromBus("sleep-test"); }

    QDBusMessage inhibitReply(const QDBusMessage& call) {
        int ends[2];
        // If no pipe can be made, the caller gets a D-Bus error instead of a descriptor.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return call.createErrorReply(QStringLiteral("org.example.Error"), QStringLiteral("no pipe"));
        }
        // QDBusUnixFileDescriptor duplicates the descriptor. This local copy closes on return,
        // leaving the sent copy as the only writer.
        const FileDescriptor writeEnd(ends[1]);
        {
            std::lock_guard guard(lock);
            inhibitors.emplace_back(ends[0]);
        }
        return call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(writeEnd.get())));
    }

    // An index not yet answered reads as not released.
    bool inhibitorReleased(std::size_t index) {
        std::lock_guard guard(lock);
        return index < inhibitors.size() && released(inhibitors[index]);
    }
    std::size_t inhibitorCount() {
        std::lock_guard guard(lock);
        return inhibitors.size();
    }

    Workspace::Callback record() {
        return [this](const WorkspaceEvent& event) {
            std::lock_guard guard(lock);
            events.push_back(event.kind);
        };
    }
    std::vector<Kind> seen() {
        std::lock_guard guard(lock);
        return events;
    }

    void prepareForSleep(bool sleeping) {
        logind.emitSignal(logindPath, logindManager, QStringLiteral("PrepareForSleep"), {sleeping});
    }

    // Waits until the bus thread has handled all that logind sent so far.
    void settle() {
        logind.answer(QStringLiteral("/sync"), QStringLiteral("org.example.Sync"), QStringLiteral("Sync"), {});
        std::atomic<bool> answered{false};
        auto call = thread.call(client,
                                QDBusMessage::createMethodCall(logindName, QStringLiteral("/sync"),
                                                               QStringLiteral("org.example.Sync"), QStringLiteral("Sync")),
                                1000, [&](const QDBusMessage&) { answered = true; });
        ASSERT_TRUE(test::waitUntil([&] { return answered.load(); }));
    }
};

// The constructor makes one Inhibit call with what, who, why and mode "delay". A second subscriber
// on its own executor shows the delay waits for every subscriber.
TEST_F(LogindSleepTest, TheSleepWaitsUntilEverySubscriberHadItAndWakingTakesTheDelayAgain) {
    LogindSleep sleep(thread, client, "Recording the sleep", test::busAnswerMs);
    EXPECT_EQ(sleep.availability(), Availability::yes("logind"));
    ASSERT_EQ(logind.calls(logindManager, QStringLiteral("Inhibit")), 1);
    EXPECT_EQ(logind.lastCall(logindManager, QStringLiteral("Inhibit"))->arguments(),
              (QVariantList{"sleep", "Ostrel", "Recording the sleep", "delay"}));
    test::HeldExecutor other;
    auto first = sleep.subscribe(executor, record());
    auto second = sleep.subscribe(other, [](const WorkspaceEvent&) {});
    settle();
    EXPECT_FALSE(inhibitorReleased(0)) << "held while awake";

    prepareForSleep(true);
    // Each executor holds one willSleep task, and neither has run it yet.
    ASSERT_TRUE(test::waitUntil([&] { return executor.held() == 1 && other.held() == 1; }));
    thread.run([] {}); // the signal's handler has returned
    EXPECT_FALSE(inhibitorReleased(0)) << "let go before anyone recorded the sleep";
    executor.runAll();
    EXPECT_FALSE(inhibitorReleased(0)) << "let go before the second subscriber had it";
    other.runAll();
    // Polled, because the release follows the last subscriber's run and does not happen inside it.
    EXPECT_TRUE(test::waitUntil([&] { return inhibitorReleased(0); }));
    EXPECT_EQ(seen(), (std::vector<Kind>{Kind::willSleep}));

    // Waking tells didWake and asks for a new delay, whose read end gets index 1.
    prepareForSleep(false);
    ASSERT_TRUE(test::waitUntil([&] { return executor.held() == 1; }));
    executor.runAll();
    EXPECT_EQ(seen(), (std::vector<Kind>{Kind::willSleep, Kind::didWake}));
    ASSERT_TRUE(test::waitUntil([&] { return inhibitorCount() == 2; }));
    settle();
    EXPECT_FALSE(inhibitorReleased(1)) << "the new delay is held";
}

// The replacement handler holds the Inhibit call sent on waking unanswered. Sleep then begins, and
// only after that is the delay granted. The late descriptor, index 1, must be closed at once.
TEST_F(LogindSleepTest, ADelayGrantedAfterTheSleepBeganIsLetGoAtOnce) {
    LogindSleep sleep(thread, client, LogindSleep::defaultReason, test::busAnswerMs);
    auto subscription = sleep.subscribe(executor, record());
    std::mutex heldLock;
    std::optional<QDBusMessage> waiting;
    logind.onMethod(logindPath, logindManager, QStringLiteral("Inhibit"),
                    [&](const QDBusMessage& call) -> std::optional<QDBusMessage> {
                        std::lock_guard guard(heldLock);
                        waiting = call;
                        return std::nullopt;
                    });
    prepareForSleep(false); // woke: asks for a new delay, which logind answers late
    ASSERT_TRUE(test::waitUntil([&] { return logind.calls(logindManager, QStringLiteral("Inhibit")) == 2; }));
    prepareForSleep(true);
    settle();
    {
        std::lock_guard guard(heldLock);
        ASSERT_TRUE(waiting);
        // Answers the held call on the fake's own connection, with inhibitReply recording read end
        // 1.
        logind.connection().send(inhibitReply(*waiting));
    }
    settle();
    ASSERT_EQ(inhibitorCount(), 2u);
    EXPECT_TRUE(test::waitUntil([&] { return inhibitorReleased(1); })) << "a late delay would hold the sleep up";
}

// When logind leaves, the held delay 0 is let go. When it comes back, a second Inhibit is made and
// delay 1 is held until the next sleep.
TEST_F(LogindSleepTest, ARestartedLogindIsAskedForTheDelayAgain) {
    LogindSleep sleep(thread, client, LogindSleep::defaultReason, test::busAnswerMs);
    auto subscription = sleep.subscribe(executor, record());
    logind.vanish();
    ASSERT_TRUE(test::waitUntil([&] { return !sleep.availability().available; }));
    EXPECT_EQ(sleep.availability(), Availability::no("logind is not running"));
    EXPECT_TRUE(test::waitUntil([&] { return inhibitorReleased(0); }));

    logind.comeBack();
    ASSERT_TRUE(test::waitUntil([&] { return sleep.availability().available; }));
    EXPECT_EQ(logind.calls(logindManager, QStringLiteral("Inhibit")), 2);
    settle();
    EXPECT_FALSE(inhibitorReleased(1));

    prepareForSleep(true);
    // runAll runs inside the loop, because the willSleep task may arrive on any iteration.
    ASSERT_TRUE(test::waitUntil([&] {
        executor.runAll();
        return seen() == std::vector<Kind>{Kind::willSleep};
    }));
    EXPECT_TRUE(test::waitUntil([&] { return inhibitorReleased(1); }));
}

TEST_F(LogindSleepTest, TheWorkspaceTellsSleepAndWakeBesideItsOwnEventsUntilCancelled) {
    LogindSleep sleep(thread, client, LogindSleep::defaultReason, test::busAnswerMs);
    SimulatedMachine machine;
    MachineState::InstalledApp editorApp;
    editorApp.appID = "org.gnome.TextEditor";
    editorApp.name = "Text Editor";
    machine.installApp(editorApp);
    // The wrapper passes availability, ownPid and runningApps through from the simulated
    // workspace.
    SleepAwareWorkspace workspace(machine.workspace(), sleep);
    EXPECT_EQ(workspace.availability(), machine.workspace().availability());
    EXPECT_EQ(workspace.ownPid(), machine.workspace().ownPid());

    auto subscription = workspace.subscribe(executor, record());
    const int editor = machine.launch("org.gnome.TextEditor");
    prepareForSleep(true);
    ASSERT_TRUE(test::waitUntil([&] {
        executor.runAll();
        const auto now = seen();
        return std::find(now.begin(), now.end(), Kind::willSleep) != now.end();
    }));
    const auto before = seen();
    // The launch and the sleep both reach the one subscription.
    EXPECT_NE(std::find(before.begin(), before.end(), Kind::launched), before.end());
    EXPECT_EQ(workspace.runningApps(), machine.workspace().runningApps());

    // After the cancel, neither the hide from the workspace nor the wake from logind may be
    // recorded.
    subscription.cancel();
    machine.hide(editor);
    prepareForSleep(false);
    settle();
    thread.run([] {});
    executor.runAll();
    EXPECT_EQ(seen(), before) << "nothing after the cancel, from either source";
}

TEST(LogindSleepWithoutBus, IsUnavailableAndNeverTells) {
    BusThread thread;
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ostrel-no-bus"),
                                                         QStringLiteral("sleep-test-none"));
    ASSERT_FALSE(none.isConnected());
    {
        // Built on a connection that failed, so no Inhibit can be made.
        LogindSleep sleep(thread, none);
        test::HeldExecutor executor;
        auto subscription = sleep.subscribe(executor, [](const WorkspaceEvent&) {});
        EXPECT_EQ(sleep.availability(), Availability::no("no system bus"));
        thread.run([] {});
        // No willSleep or didWake reaches the executor without a bus.
        EXPECT_EQ(executor.held(), 0u);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("sleep-test-none"));
}

} // namespace
} // namespace ostrel
