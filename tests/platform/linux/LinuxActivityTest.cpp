/*
 * Tests how LinuxActivity picks an idle-time source from environment variables, and how it then
 * reads idle seconds, reports whether the display is kept awake, takes a wake lock and watches for
 * the next input. The bus tests start two private D-Bus daemons that stand for the system and
 * session buses, and they put fake services on them. Each subject is built over a BusThread with a
 * short answer timeout, so a silent service fails the case quickly. The Wayland tests add a small
 * compositor socket, and the X11 tests use a display fixture whose server can be stopped.
 * Callbacks go to a HeldExecutor and run only when the test calls runAll, so a test can check that
 * nothing was queued before it drains them.
 */
#include "platform/linux/LinuxActivity.hpp"

#include "platform/linux/HeldExecutor.hpp"
#include "platform/linux/X11Fixture.hpp"
#include "support/FakeBusService.hpp"
#include "support/Logind.hpp"
#include "support/PrivateBus.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/SmallCompositor.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusUnixFileDescriptor>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using IdleSource = LinuxActivity::IdleSource;

const QString logind = QStringLiteral("org.freedesktop.login1");
using test::logindManager;
using test::logindPath;
// The Mutter interface name is the same as its bus name, so the tests below pass mutter as both
// the service and the interface.
const QString mutter = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString mutterPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString gnome = QStringLiteral("org.gnome.SessionManager");
const QString gnomePath = QStringLiteral("/org/gnome/SessionManager");

// A connection that reaches no bus: every call fails at once.
QDBusConnection noBus() { return QDBusConnection(QStringLiteral("ostrel-test-no-bus")); }

TEST(LinuxActivityIdleSourceTest, WaylandWinsOverDisplayAndEmptyCountsAsUnset) {
    struct Case {
        std::map<std::string, std::string> environment;
        IdleSource expected;
    };
    // An entry whose value is empty is present but must act as unset, so the third case falls
    // through to DISPLAY ":1". XDG_CURRENT_DESKTOP is matched without regard to case but not as a
    // prefix: "kde" selects the screen saver and "KDEish" does not. A colon-separated list such as
    // "ubuntu:GNOME" stays with Mutter.
    const std::vector<Case> cases = {
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, IdleSource::mutter()},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, IdleSource::mutter()},
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", ""}}, IdleSource::x11(":1")},
        {{{"DISPLAY", ":2.0"}}, IdleSource::x11(":2.0")},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, IdleSource::none({})},
        {{{"XDG_SESSION_TYPE", "tty"}}, IdleSource::none({})},
        // Plasma's Wayland session has no Mutter; its X11 session keeps the display's answer.
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}, {"DISPLAY", ":0"}}, IdleSource::screenSaver()},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "kde"}}, IdleSource::screenSaver()},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, IdleSource::mutter()},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDEish"}}, IdleSource::mutter()},
        {{{"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "KDE"}, {"DISPLAY", ":0"}}, IdleSource::x11(":0")},
    };
    for (const Case& c : cases) {
        const IdleSource source = LinuxActivity::idleSourceFrom(test::environmentOf(c.environment));
        // The failure message identifies the failing case by how many variables it sets and
        // whether DISPLAY was among them.
        EXPECT_EQ(source.kind, c.expected.kind) << c.environment.size() << " variables, DISPLAY "
                                                << c.environment.count("DISPLAY");
        EXPECT_EQ(source.display, c.expected.display);
        // A none source must carry a reason, because availability() reports it word for word, as
        // the test without an idle source shows.
        if (source.kind == IdleSource::Kind::none) {
            EXPECT_FALSE(source.reason.empty());
        }
    }
}

// The Wayland display whose idle notifications stand in for Mutter and the screen saver service:
// the session's, else libwayland's default; none for X11.
TEST(LinuxActivityIdleSourceTest, AWaylandSessionNamesItsDisplayForTheIdleNotifications) {
    struct Case {
        std::map<std::string, std::string> environment;
        IdleSource::Kind kind;
        std::string wayland;
    };
    // A bare socket name and an absolute socket path are both kept as given. A Wayland session
    // type with no usable WAYLAND_DISPLAY falls back to "wayland-0", and an X11 source leaves the
    // name empty.
    const std::vector<Case> cases = {
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, IdleSource::Kind::screenSaver, "wayland-1"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, IdleSource::Kind::screenSaver, "wayland-0"},
        {{{"WAYLAND_DISPLAY", "/run/user/1000/wayland-2"}}, IdleSource::Kind::mutter, "/run/user/1000/wayland-2"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", ""}}, IdleSource::Kind::mutter, "wayland-0"},
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", ""}}, IdleSource::Kind::x11, ""},
    };
    for (const Case& c : cases) {
        const IdleSource source = LinuxActivity::idleSourceFrom(test::environmentOf(c.environment));
        EXPECT_EQ(source.kind, c.kind) << c.wayland;
        EXPECT_EQ(source.wayland, c.wayland);
    }
}

// Each test gets its own pair of bus daemons and a named connection to each. The destructor drops
// those names, so the next test's connectToBus with the same names reaches its own fresh daemons
// and does not reuse the old connections.
class LinuxActivityBusTest : public ::testing::Test {
protected:
    test::PrivateBus systemBus;
    test::PrivateBus sessionBus;
    // The connections are initialised in declaration order, after systemBus and sessionBus, so
    // both daemon addresses already exist here.
    QDBusConnection system = QDBusConnection::connectToBus(QString::fromStdString(systemBus.address()), "activity-system");
    QDBusConnection session =
        QDBusConnection::connectToBus(QString::fromStdString(sessionBus.address()), "activity-session");
    BusThread thread;

    ~LinuxActivityBusTest() override {
        QDBusConnection::disconnectFromBus("activity-system");
        QDBusConnection::disconnectFromBus("activity-session");
    }

    // Builds a subject over this fixture's buses and thread. timeoutMs bounds each bus call, and
    // cases that expect silence pass 200 so the test does not wait the full default.
    LinuxActivity activity(IdleSource source, int timeoutMs = test::busAnswerMs) {
        return LinuxActivity(thread, system, session, std::move(source), timeoutMs);
    }
};

TEST_F(LinuxActivityBusTest, MutterIdleTimeIsAskedOnTheSessionBusAndAnyFailureIsAbsent) {
    struct Case {
        const char* name;
        std::function<void(test::FakeBusService&)> serve;
        std::optional<double> expected;
    };
    const QString iface = mutter;
    // 12345 ms reads as 12.345 s. A string reply is the wrong type and yields no value. A handler
    // that returns nullopt never replies, so that call only ends at the timeout.
    const std::vector<Case> cases = {
        {"milliseconds",
         [&](test::FakeBusService& fake) { fake.answer(mutterPath, iface, "GetIdletime", {qulonglong(12345)}); },
         12.345},
        {"refused",
         [&](test::FakeBusService& fake) {
             fake.refuse(mutterPath, iface, "GetIdletime", "org.freedesktop.DBus.Error.AccessDenied");
         },
         std::nullopt},
        {"another kind", [&](test::FakeBusService& fake) { fake.answer(mutterPath, iface, "GetIdletime", {"12"}); },
         std::nullopt},
        {"no answer in time",
         [&](test::FakeBusService& fake) {
             fake.onMethod(mutterPath, iface, "GetIdletime", [](const QDBusMessage&) { return std::nullopt; });
         },
         std::nullopt},
        {"gone", [](test::FakeBusService& fake) { fake.vanish(); }, std::nullopt},
    };
    // A fresh fake for each case keeps earlier handlers, refusals and vanish() from carrying over
    // into later cases.
    for (const Case& c : cases) {
        test::FakeBusService fake(sessionBus.address(), mutter);
        c.serve(fake);
        const LinuxActivity subject = activity(IdleSource::mutter(), 200);
        // Mutter on the bus is the source even while it fails; gone, nothing here reads idle time.
        EXPECT_EQ(subject.availability().available, std::string(c.name) != "gone") << c.name;
        if (std::string(c.name) != "gone") {
            EXPECT_EQ(subject.availability(), Availability::yes("Mutter idle monitor")) << c.name;
        }
        const std::optional<double> idle = subject.idleSeconds();
        ASSERT_EQ(idle.has_value(), c.expected.has_value()) << c.name;
        if (idle) {
            EXPECT_DOUBLE_EQ(*idle, *c.expected) << c.name;
        }
    }
    // The monitor lives on the session bus, not the system bus.
    test::FakeBusService onSystem(systemBus.address(), mutter);
    onSystem.answer(mutterPath, iface, "GetIdletime", {qulonglong(5000)});
    // The per-case fakes are destroyed by now, so the session bus has no Mutter. An absent answer
    // therefore shows that the system bus copy was never asked.
    EXPECT_EQ(activity(IdleSource::mutter()).idleSeconds(), std::nullopt);
}

const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

TEST_F(LinuxActivityBusTest, ScreenSaverIdleTimeIsMillisecondsAndARefusalCannotSay) {
    struct Case {
        const char* name;
        std::function<void(test::FakeBusService&)> serve;
        std::optional<double> expected;
    };
    // 4250 ms reads as 4.25 s. Only a 32-bit uint is accepted here, so the same number sent as a
    // qulonglong counts as the wrong kind and yields no value.
    const std::vector<Case> cases = {
        {"milliseconds", [](test::FakeBusService& fake) { fake.answer(screenSaverPath, screenSaver, "GetSessionIdleTime", {uint(4250)}); },
         4.25},
        // What KDE's screen locker answers where it cannot tell: not "idle for 0 seconds".
        {"not supported",
         [](test::FakeBusService& fake) {
             fake.refuse(screenSaverPath, screenSaver, "GetSessionIdleTime", "org.freedesktop.DBus.Error.NotSupported",
                         "GetSessionIdleTime is not supported on this platform");
         },
         std::nullopt},
        {"another kind", [](test::FakeBusService& fake) { fake.answer(screenSaverPath, screenSaver, "GetSessionIdleTime", {qulonglong(4250)}); },
         std::nullopt},
        {"no answer in time",
         [](test::FakeBusService& fake) {
             fake.onMethod(screenSaverPath, screenSaver, "GetSessionIdleTime", [](const QDBusMessage&) { return std::nullopt; });
         },
         std::nullopt},
        {"gone", [](test::FakeBusService& fake) { fake.vanish(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        test::FakeBusService fake(sessionBus.address(), screenSaver);
        c.serve(fake);
        const LinuxActivity subject = activity(IdleSource::screenSaver(), 200);
        // Unlike Mutter, this source stays available in every case, including when the service is
        // gone; only the read itself fails.
        EXPECT_EQ(subject.availability(), Availability::yes("org.freedesktop.ScreenSaver")) << c.name;
        const std::optional<double> idle = subject.idleSeconds();
        ASSERT_EQ(idle.has_value(), c.expected.has_value()) << c.name;
        if (idle) {
            EXPECT_DOUBLE_EQ(*idle, *c.expected) << c.name;
        }
    }
    // With no session bus at all, availability gives the reason instead of naming the service.
    EXPECT_EQ(LinuxActivity(thread, noBus(), noBus(), IdleSource::screenSaver()).availability(), Availability::no("no session bus"));
}

TEST_F(LinuxActivityBusTest, MutterAnswersWhereItRunsAndTheScreenSaverOnlyWhereItDoesNot) {
    struct Case {
        const char* name;
        IdleSource source;
        std::optional<QVariant> mutterAnswer;      // nothing: no Mutter on the bus; an invalid value: it refuses
        std::optional<double> expected;
        bool screenSaverAsked;
    };
    // A Mutter source falls back to the screen saver only when Mutter is missing from the bus. A
    // Mutter that is present but refuses is final, and the result is absent. A screenSaver source
    // never asks Mutter, even when Mutter would answer.
    const std::vector<Case> cases = {
        {"GNOME: Mutter's answer", IdleSource::mutter(), QVariant(qulonglong(9000)), 9.0, false},
        {"a refusing Mutter is the answer", IdleSource::mutter(), QVariant(), std::nullopt, false},
        {"a Wayland desktop without Mutter", IdleSource::mutter(), std::nullopt, 3.5, true},
        {"KDE: never Mutter", IdleSource::screenSaver(), QVariant(qulonglong(9000)), 3.5, true},
    };
    for (const Case& c : cases) {
        std::optional<test::FakeBusService> monitor;
        if (c.mutterAnswer) {
            monitor.emplace(sessionBus.address(), mutter);
            if (c.mutterAnswer->isValid()) {
                monitor->answer(mutterPath, mutter, "GetIdletime", {*c.mutterAnswer});
            } else {
                monitor->refuse(mutterPath, mutter, "GetIdletime", "org.freedesktop.DBus.Error.AccessDenied");
            }
        }
        test::FakeBusService saver(sessionBus.address(), screenSaver);
        saver.answer(screenSaverPath, screenSaver, "GetSessionIdleTime", {uint(3500)});
        EXPECT_EQ(activity(c.source).idleSeconds(), c.expected) << c.name;
        // The call count shows the order: the screen saver is asked exactly once, and only in the
        // fallback cases.
        EXPECT_EQ(saver.calls(screenSaver, "GetSessionIdleTime"), c.screenSaverAsked ? 1 : 0) << c.name;
        // The check is only for screenSaver sources; Mutter sources are expected to ask Mutter.
        if (monitor && c.source.kind == IdleSource::Kind::screenSaver) {
            EXPECT_EQ(monitor->calls(mutter, "GetIdletime"), 0) << c.name;
        }
    }
}

// Mutter answers here on purpose: a none source must neither read it nor call it, and it reports
// its own reason.
TEST_F(LinuxActivityBusTest, WithoutAnIdleSourceItIsUnavailableAndCannotSay) {
    test::FakeBusService monitor(sessionBus.address(), mutter);
    monitor.answer(mutterPath, mutter, "GetIdletime", {qulonglong(5000)});
    const LinuxActivity subject = activity(IdleSource::none("no X display and no Wayland session"));
    EXPECT_EQ(subject.availability(), Availability::no("no X display and no Wayland session"));
    EXPECT_EQ(subject.idleSeconds(), std::nullopt);
    EXPECT_EQ(monitor.calls(mutter, "GetIdletime"), 0);
}

TEST_F(LinuxActivityBusTest, DisplayKeptAwakeWhenLogindBlocksIdleOrGnomeInhibitsIt) {
    struct Case {
        const char* name;
        std::optional<QString> blockInhibited; // absent: no logind
        std::optional<bool> gnomeInhibited;    // absent: no session manager
        bool expected;
    };
    // The display counts as kept awake when "idle" is one of logind's colon-separated
    // BlockInhibited entries, or when the session manager says it inhibits. An empty
    // BlockInhibited with a GNOME inhibit is still true, so the manager is asked whenever logind
    // does not settle it. With neither service present, the answer is false.
    const std::vector<Case> cases = {
        {"logind blocks idle among others", QStringLiteral("handle-power-key:idle:sleep"), std::nullopt, true},
        {"logind blocks idle alone", QStringLiteral("idle"), false, true},
        {"logind blocks other things", QStringLiteral("sleep:shutdown:handle-lid-switch"), false, false},
        {"nothing blocked, gnome inhibits", QString(), true, true},
        {"no logind, gnome inhibits", std::nullopt, true, true},
        {"no logind, gnome does not", std::nullopt, false, false},
        {"nobody to ask", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<test::FakeBusService> login;
        std::unique_ptr<test::FakeBusService> manager;
        if (c.blockInhibited) {
            login = std::make_unique<test::FakeBusService>(systemBus.address(), logind);
            login->setProperty(logindPath, logindManager, "BlockInhibited", *c.blockInhibited, false);
        }
        if (c.gnomeInhibited) {
            manager = std::make_unique<test::FakeBusService>(sessionBus.address(), gnome);
            manager->answer(gnomePath, gnome, "IsInhibited", {*c.gnomeInhibited});
        }
        EXPECT_EQ(activity(IdleSource::mutter()).displayKeptAwake(), c.expected) << c.name;
        // The manager need not be asked once logind already blocks idle, so the argument is
        // checked only if a call arrived.
        if (manager && manager->calls(gnome, "IsInhibited") > 0) {
            // 8: the idle flag; another flag would ask about logging out or switching users.
            EXPECT_EQ(manager->lastCall(gnome, "IsInhibited")->arguments(), QVariantList{8u}) << c.name;
        }
    }
}

// Mutter's monitor is on the session bus: without a session bus that answers, the role says why.
// Mutter's user-active watch: the one whose id Mutter gave calls back, once; a watch cancelled
// first is taken back from Mutter; a refusal calls back rather than leave the waiter waiting.
TEST_F(LinuxActivityBusTest, MutterTellsOfTheNextInputByItsWatchAndTakesBackACancelledOne) {
    test::FakeBusService fake(sessionBus.address(), mutter);
    // Ids start at 7 and rise with each AddUserActiveWatch, so the first watch gets 7 and the next
    // two get 8 and 9.
    std::atomic<uint> nextId{7};
    fake.onMethod(mutterPath, mutter, "AddUserActiveWatch", [&](const QDBusMessage& call) {
        return std::optional<QDBusMessage>(call.createReply(QVariantList{uint(nextId++)}));
    });
    LinuxActivity subject = activity(IdleSource::mutter());
    EXPECT_EQ(subject.nextInputAvailability(), Availability::yes("Mutter idle monitor"));
    test::HeldExecutor main;
    int heard = 0;
    // The watch is registered asynchronously on the bus thread, so the test waits for Mutter to
    // see the call rather than assuming it was sent.
    Subscription next = subject.watchNextInput(main, [&] { ++heard; });
    ASSERT_TRUE(test::waitUntil([&] { return fake.calls(mutter, "AddUserActiveWatch") == 1; }));
    // A signal for another watch is passed over; ours calls back, before Mutter's answer or after.
    fake.emitSignal(mutterPath, mutter, "WatchFired", {uint(3)});
    fake.emitSignal(mutterPath, mutter, "WatchFired", {uint(7)});
    // The callback is posted to main, not run on the bus thread, so heard changes only after
    // runAll.
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    main.runAll();
    EXPECT_EQ(heard, 1);
    // A repeat signal for a watch that has already fired, followed by a cancel, must not send
    // RemoveWatch.
    fake.emitSignal(mutterPath, mutter, "WatchFired", {uint(7)});
    next.cancel();
    EXPECT_EQ(fake.calls(mutter, "RemoveWatch"), 0) << "Mutter forgets a watch that fired";

    // Watch 8 is cancelled once its answer is in (the answer to 9 and 9's signal come after it).
    Subscription dropped = subject.watchNextInput(main, [&] { heard += 10; });
    // The probe gets id 9; its signal queues its callback before dropped is cancelled.
    Subscription probe = subject.watchNextInput(main, [&] { heard += 100; });
    ASSERT_TRUE(test::waitUntil([&] { return fake.calls(mutter, "AddUserActiveWatch") == 3; }));
    fake.emitSignal(mutterPath, mutter, "WatchFired", {uint(9)});
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    // dropped has id 8 and its answer has arrived, so cancelling it sends RemoveWatch with 8.
    dropped.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return fake.calls(mutter, "RemoveWatch") == 1; }));
    EXPECT_EQ(fake.lastCall(mutter, "RemoveWatch")->arguments().value(0).toUInt(), 8u);
    // A late signal for the cancelled id 8 must not reach its callback, so heard gains only the
    // probe's 100.
    fake.emitSignal(mutterPath, mutter, "WatchFired", {uint(8)});
    main.runAll();
    EXPECT_EQ(heard, 101);

    // From here on every AddUserActiveWatch is refused. The watch then calls back, adding 1000,
    // instead of leaving the waiter waiting.
    fake.refuse(mutterPath, mutter, "AddUserActiveWatch", "org.freedesktop.DBus.Error.AccessDenied");
    Subscription refused = subject.watchNextInput(main, [&] { heard += 1000; });
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    main.runAll();
    // 1101 = 1 + 100 + 1000, which shows that dropped's +10 never ran.
    EXPECT_EQ(heard, 1101);
}

TEST_F(LinuxActivityBusTest, WithoutAWayToHearTheNextInputAWatchCallsBackAtOnce) {
    // Without a Wayland socket, neither the screen saver nor a none source has a way to hear
    // input, and each gives a reason for that.
    for (const IdleSource& source : {IdleSource::screenSaver(), IdleSource::none("no display")}) {
        LinuxActivity subject = activity(source);
        EXPECT_FALSE(subject.nextInputAvailability().available);
        EXPECT_FALSE(subject.nextInputAvailability().reason.empty());
        test::HeldExecutor main;
        int heard = 0;
        Subscription next = subject.watchNextInput(main, [&] { ++heard; });
        // runAll runs straight away, with no wait, because the callback is already queued when
        // watchNextInput returns.
        main.runAll();
        EXPECT_EQ(heard, 1);
    }
}

TEST_F(LinuxActivityBusTest, MutterWithoutASessionBusIsNotAvailableWithTheBusReason) {
    EXPECT_EQ(LinuxActivity(thread, noBus(), noBus(), IdleSource::mutter()).availability(),
              Availability::no("no session bus"));
    // A BusLink made with a reason carries that reason into availability, in place of "no session
    // bus".
    const BusLink silent(noBus(), "the session bus does not answer");
    EXPECT_EQ(LinuxActivity(thread, noBus(), silent, IdleSource::mutter()).availability(),
              Availability::no("the session bus does not answer"));
    // The X server's idle time needs no bus.
    EXPECT_EQ(LinuxActivity(thread, noBus(), silent, IdleSource::x11(":0")).availability(),
              Availability::yes("X11 screen saver"));
}

TEST_F(LinuxActivityBusTest, DisplayKeptAwakeIsFalseWithoutAnyBus) {
    // Both queries give their empty answers when no bus exists, instead of failing.
    const LinuxActivity subject(thread, noBus(), noBus(), IdleSource::mutter());
    EXPECT_FALSE(subject.displayKeptAwake());
    EXPECT_EQ(subject.idleSeconds(), std::nullopt);
}

// How many of this process's descriptors are ends of the pipe that fd belongs to.
int pipeEnds(int fd) {
    // The pipe is identified by the inode from fstat, which /proc/self/fd shows as the link text
    // "pipe:[inode]" for every descriptor of that pipe.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // The result is -1 when fd is not open, which never matches a real count of ends.
        return -1;
    }
    const std::string wanted = "pipe:[" + std::to_string(info.st_ino) + "]";
    int count = 0;
    // An iteration error stops the loop without throwing, and an unreadable link reads as an empty
    // path that never matches, so either case can only lower the count.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable).string() == wanted) {
            ++count;
        }
    }
    return count;
}

bool hungUp(int fd) {
    pollfd ready{fd, POLLIN, 0};
    // A zero timeout makes this a check that does not block. POLLHUP on the read end means no
    // write end is open anywhere.
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLHUP) != 0;
}

TEST_F(LinuxActivityBusTest, KeepAwakeHoldsLogindsInhibitorUntilReleased) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int readEnd = ends[0];
    // The fake hands out the write end once; the lock's copy is then the only one left.
    auto handedOut = std::make_shared<std::optional<QDBusUnixFileDescriptor>>(QDBusUnixFileDescriptor(ends[1]));
    ::close(ends[1]);
    test::FakeBusService login(systemBus.address(), logind);
    // The first Inhibit gets the descriptor, and any later one gets an error, so a second lock
    // cannot get a copy of it.
    login.onMethod(logindPath, logindManager, "Inhibit", [handedOut](const QDBusMessage& call) -> std::optional<QDBusMessage> {
        if (!*handedOut) {
            return call.createErrorReply("org.freedesktop.DBus.Error.Failed", "handed out already");
        }
        const QVariant descriptor = QVariant::fromValue(**handedOut);
        // Dropping the fake's copy once it is in the reply leaves the lock's received copy as the
        // only write end.
        handedOut->reset();
        return call.createReply(descriptor);
    });

    LinuxActivity subject = activity(IdleSource::mutter());
    WakeLock lock = subject.keepAwake("Recording a lecture");
    ASSERT_TRUE(lock.held());
    // The expected arguments are what is blocked, who blocks it, why, and the mode.
    EXPECT_EQ(login.lastCall(logindManager, "Inhibit")->arguments(),
              (QVariantList{"idle", "Ostrel", "Recording a lecture", "block"}));
    // Two ends means the test's read end plus the write end the lock received through the bus.
    ASSERT_TRUE(test::waitUntil([&] { return pipeEnds(readEnd) == 2; })); // ours and the lock's
    EXPECT_FALSE(hungUp(readEnd));

    lock.release();
    EXPECT_FALSE(lock.held());
    // Release closes the lock's descriptor at once, so only the test's read end remains straight
    // afterwards.
    EXPECT_EQ(pipeEnds(readEnd), 1);
    // The bus daemon, which passed the descriptor on, may close its own copy a moment later.
    EXPECT_TRUE(test::waitUntil([&] { return hungUp(readEnd); }));
    ::close(readEnd);
}

TEST_F(LinuxActivityBusTest, KeepAwakeGivesAnEmptyLockWhenLogindCannotInhibit) {
    struct Case {
        const char* name;
        std::function<void(test::FakeBusService&)> serve;
    };
    const std::vector<Case> cases = {
        {"refused",
         [](test::FakeBusService& fake) {
             fake.refuse(logindPath, logindManager, "Inhibit", "org.freedesktop.DBus.Error.AccessDenied");
         }},
        {"no descriptor", [](test::FakeBusService& fake) { fake.answer(logindPath, logindManager, "Inhibit", {7u}); }},
        {"no answer in time",
         [](test::FakeBusService& fake) {
             fake.onMethod(logindPath, logindManager, "Inhibit", [](const QDBusMessage&) { return std::nullopt; });
         }},
        {"no logind", [](test::FakeBusService& fake) { fake.vanish(); }},
    };
    for (const Case& c : cases) {
        test::FakeBusService login(systemBus.address(), logind);
        c.serve(login);
        // The 200 ms timeout keeps the silent case short.
        LinuxActivity subject = activity(IdleSource::mutter(), 200);
        EXPECT_FALSE(subject.keepAwake("Recording").held()) << c.name;
    }
    // With no system bus at all, the lock is empty as well.
    LinuxActivity unreachable(thread, noBus(), noBus(), IdleSource::mutter());
    EXPECT_FALSE(unreachable.keepAwake("Recording").held());
}

// A Wayland desktop that names no KDE is asked for Mutter; where Mutter does not run (sway and
// others) the role names what reads the idle time there instead, or says that nothing does.
TEST_F(LinuxActivityBusTest, WithoutMutterTheIdleRoleNamesWhatReadsIdleTimeOrSaysNothingDoes) {
    test::SmallCompositor compositor;
    // withoutNotifier is the compositor that gives no idle notifications, as the cases below rely
    // on.
    test::SmallCompositor withoutNotifier(test::SmallCompositor::Offers{true, false});
    struct Case {
        const char* name;
        std::string wayland;
        bool mutterRuns;
        bool screenSaverAnswers;
        Availability expected;
    };
    // The order of preference is Mutter, then the screen saver service, then the compositor's idle
    // notifications. When none of them can answer, the reason names all three, whether or not a
    // display was named.
    const std::vector<Case> cases = {
        {"Mutter runs", withoutNotifier.socket(), true, false, Availability::yes("Mutter idle monitor")},
        {"the screen saver answers", withoutNotifier.socket(), false, true, Availability::yes("org.freedesktop.ScreenSaver")},
        {"the compositor's notifications", compositor.socket(), false, false,
         Availability::yes("Wayland idle notifications (ext-idle-notify-v1)")},
        {"nothing reads idle time", withoutNotifier.socket(), false, false,
         Availability::no("this desktop tells no idle time: Mutter's idle monitor does not run, no screen saver "
                          "service answers, and the compositor gives no idle notifications")},
        {"nothing, and no display named", "", false, false,
         Availability::no("this desktop tells no idle time: Mutter's idle monitor does not run, no screen saver "
                          "service answers, and the compositor gives no idle notifications")},
    };
    for (const Case& c : cases) {
        std::optional<test::FakeBusService> monitor;
        if (c.mutterRuns) {
            monitor.emplace(sessionBus.address(), mutter);
            monitor->answer(mutterPath, mutter, "GetIdletime", {qulonglong(9000)});
        }
        std::optional<test::FakeBusService> saver;
        if (c.screenSaverAnswers) {
            saver.emplace(sessionBus.address(), screenSaver);
            saver->answer(screenSaverPath, screenSaver, "GetSessionIdleTime", {uint(4250)});
        }
        // The Wayland socket travels inside the Mutter source, so the same subject can fall back
        // to the compositor.
        const LinuxActivity subject = activity(IdleSource::mutter(c.wayland));
        EXPECT_EQ(subject.availability(), c.expected) << c.name;
        // What it says agrees with what reads.
        EXPECT_EQ(subject.idleSeconds().has_value(), c.expected.available) << c.name;
    }
}

// Where the screen saver service cannot say (KWin refuses), the compositor's idle notifications
// tell; where it answers, its answer stands, and so does Mutter's where Mutter runs.
TEST_F(LinuxActivityBusTest, WhereTheScreenSaverCannotSayTheCompositorsIdleNotificationsTell) {
    test::SmallCompositor compositor;
    test::SmallCompositor withoutNotifier(test::SmallCompositor::Offers{true, false});
    struct Case {
        const char* name;
        IdleSource source;
        std::optional<uint> screenSaverAnswer; // nothing: NotSupported
        bool mutterRuns;
        std::optional<double> expected;
    };
    // The screen saver is asked first. The compositor is asked only when it refuses, and without a
    // notifier or without a named socket nothing answers.
    const std::vector<Case> cases = {
        {"KDE: the screen saver answers", IdleSource::screenSaver(compositor.socket()), 4250u, false, 4.25},
        // Within five seconds of the monitor's making no input is known to be older.
        {"KDE: the screen saver refuses", IdleSource::screenSaver(compositor.socket()), std::nullopt, false, 0.0},
        {"KDE: neither can say", IdleSource::screenSaver(withoutNotifier.socket()), std::nullopt, false, std::nullopt},
        {"no Wayland display named", IdleSource::screenSaver(), std::nullopt, false, std::nullopt},
        {"without Mutter, the screen saver refuses", IdleSource::mutter(compositor.socket()), std::nullopt, false, 0.0},
        {"GNOME: Mutter answers", IdleSource::mutter(compositor.socket()), std::nullopt, true, 9.0},
    };
    for (const Case& c : cases) {
        std::optional<test::FakeBusService> monitor;
        if (c.mutterRuns) {
            monitor.emplace(sessionBus.address(), mutter);
            monitor->answer(mutterPath, mutter, "GetIdletime", {qulonglong(9000)});
        }
        // The screen saver service is present in every case, so the call count shows whether it
        // was reached at all: never when Mutter runs.
        test::FakeBusService saver(sessionBus.address(), screenSaver);
        if (c.screenSaverAnswer) {
            saver.answer(screenSaverPath, screenSaver, "GetSessionIdleTime", {*c.screenSaverAnswer});
        } else {
            saver.refuse(screenSaverPath, screenSaver, "GetSessionIdleTime", "org.freedesktop.DBus.Error.NotSupported");
        }
        const LinuxActivity subject = activity(c.source);
        EXPECT_EQ(subject.idleSeconds(), c.expected) << c.name;
        EXPECT_EQ(saver.calls(screenSaver, "GetSessionIdleTime"), c.mutterRuns ? 0 : 1) << c.name << ": asked first";
        if (c.mutterRuns || c.screenSaverAnswer) {
            // A connection of the case before may take a moment to close; this role's would stay.
            EXPECT_TRUE(test::waitUntil([&] { return compositor.clients() == 0; })) << c.name << ": the compositor is not asked";
        }
    }
    // Without a session bus the compositor still tells.
    const LinuxActivity alone(thread, noBus(), noBus(), IdleSource::screenSaver(compositor.socket()));
    EXPECT_TRUE(alone.availability().available);
    EXPECT_EQ(alone.idleSeconds(), 0.0);
}

// The next input on KDE's Wayland session, and on a Wayland desktop whose Mutter is missing, comes
// from the compositor's idle notifications; with Mutter it stays Mutter's watch.
TEST_F(LinuxActivityBusTest, TheNextInputComesFromTheCompositorWhereMutterIsMissing) {
    test::SmallCompositor compositor;
    // Both a KDE source and a Mutter source whose Mutter is missing use the compositor for the
    // next input.
    for (const IdleSource& source : {IdleSource::screenSaver(compositor.socket()), IdleSource::mutter(compositor.socket())}) {
        {
            LinuxActivity subject = activity(source);
            EXPECT_TRUE(subject.nextInputAvailability().available);
            test::HeldExecutor main;
            int heard = 0;
            Subscription next = subject.watchNextInput(main, [&] { ++heard; });
            // The short notification comes beside the standing one (for Mutter's stand-in, once its
            // refusal came); the watch hears the inputs after it, as a person makes them.
            ASSERT_TRUE(test::waitUntil([&] { return compositor.notifications().size() == 2; }));
            EXPECT_LT(compositor.notifications().back(), 100u);
            // No callback is queued before any input, even though the notifications are set up.
            EXPECT_EQ(main.held(), 0u);
            // Input is injected and main drained repeatedly until the callback runs, since the
            // watch may not be listening yet when the first input is made.
            ASSERT_TRUE(test::waitUntil([&] {
                compositor.input();
                main.runAll();
                return heard > 0;
            }));
            // The watch calls back once, although several inputs may have been needed to get
            // there.
            EXPECT_EQ(heard, 1);
        }
        EXPECT_TRUE(test::waitUntil([&] { return compositor.clients() == 0; })) << "the monitor went with its role";
    }

    // Where Mutter runs, its watch alone is used.
    test::FakeBusService fake(sessionBus.address(), mutter);
    fake.answer(mutterPath, mutter, "AddUserActiveWatch", {uint(7)});
    LinuxActivity gnome = activity(IdleSource::mutter(compositor.socket()));
    test::HeldExecutor main;
    Subscription next = gnome.watchNextInput(main, [] {});
    ASSERT_TRUE(test::waitUntil([&] { return fake.calls(mutter, "AddUserActiveWatch") == 1; }));
    // With Mutter answering, the compositor gets no connection at all.
    EXPECT_EQ(compositor.clients(), 0u);
}

class LinuxActivityX11Test : public ::testing::Test {
protected:
    test::X11Fixture x11;
    BusThread thread;
};

TEST_F(LinuxActivityX11Test, IdleTimeStartsAgainAtAKeyAndThenGrows) {
    const LinuxActivity subject(thread, noBus(), noBus(), IdleSource::x11(x11.name()));
    EXPECT_EQ(subject.availability(), Availability::yes("X11 screen saver"));
    // Waiting until a full second has passed makes a reset by the key easy to tell apart from
    // normal growth.
    ASSERT_TRUE(test::waitUntil([&] { return subject.idleSeconds().value_or(0) >= 1.0; }));

    // Since the key no more time can have passed than since just before it (plus the server's
    // millisecond rounding); without the reset it would read a second more.
    const auto beforeKey = std::chrono::steady_clock::now();
    x11.pressKey();
    const std::optional<double> afterKey = subject.idleSeconds();
    const std::chrono::duration<double> sinceBefore = std::chrono::steady_clock::now() - beforeKey;
    ASSERT_TRUE(afterKey.has_value());
    // The 0.002 s slack covers the server's rounding to whole milliseconds.
    EXPECT_LE(*afterKey, sinceBefore.count() + 0.002);
    // After the reset, idle time must grow again past its value just after the key.
    EXPECT_TRUE(test::waitUntil([&] { return subject.idleSeconds().value_or(0) > *afterKey; }));
}

TEST_F(LinuxActivityX11Test, AGoneDisplayGivesAbsentAndIsAskedAgainLater) {
    const LinuxActivity subject(thread, noBus(), noBus(), IdleSource::x11(x11.name()));
    ASSERT_TRUE(subject.idleSeconds().has_value());
    x11.stopServer();
    // A stopped server makes the read absent, and each later call tries to reconnect and fails
    // again.
    EXPECT_EQ(subject.idleSeconds(), std::nullopt);
    EXPECT_EQ(subject.idleSeconds(), std::nullopt); // reconnecting fails as well, without a crash
    // A subject created after the server has stopped never reads a value.
    const LinuxActivity never(thread, noBus(), noBus(), IdleSource::x11(x11.name()));
    EXPECT_EQ(never.idleSeconds(), std::nullopt);
}

// The display's SYNC alarm: armed when the watch returns, it calls back at the next key and only
// then, once; a cancelled watch hears nothing; a watch made after a key waits for the next one.
TEST_F(LinuxActivityX11Test, TheNextKeyIsHeardOnceAndACancelledWatchHearsNothing) {
    LinuxActivity subject(thread, noBus(), noBus(), IdleSource::x11(x11.name()));
    EXPECT_EQ(subject.nextInputAvailability(), Availability::yes("X11 SYNC idle alarm"));
    test::HeldExecutor main;
    int heard = 0;
    int dropped = 0;
    // This watch is cancelled before any input is made, so its counter must stay at zero.
    Subscription cancelled = subject.watchNextInput(main, [&] { ++dropped; });
    Subscription next = subject.watchNextInput(main, [&] { ++heard; });
    cancelled.cancel();
    ASSERT_TRUE(subject.idleSeconds().has_value()); // a round trip of the server's
    // The alarm is armed and no key has been pressed, so nothing is queued yet.
    EXPECT_EQ(main.held(), 0u) << "armed, and no input yet";

    x11.pressKey();
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    main.runAll();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(dropped, 0);

    // A watch made now is armed against the current idle time, so the key already pressed does not
    // trigger it.
    Subscription after = subject.watchNextInput(main, [&] { heard += 10; });
    ASSERT_TRUE(subject.idleSeconds().has_value());
    main.runAll();
    EXPECT_EQ(heard, 1) << "the key before the watch is not heard again";
    // A person's next key comes some milliseconds later; the server looks at the idle time again
    // two milliseconds after an input, and only a fall from there is an input to it.
    ASSERT_TRUE(test::waitUntil([&] { return subject.idleSeconds().value_or(0) >= 0.01; }));
    x11.pressKey();
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    main.runAll();
    // 11 = 1 + 10: only the new watch heard the second key.
    EXPECT_EQ(heard, 11) << "the first watch was told once only";
}

// When the display goes away, the open watch calls back. A watch made afterwards on the display
// that cannot open calls back too, rather than waiting.
TEST_F(LinuxActivityX11Test, AWatchOnADisplayThatGoesCallsBackAndANewOneIsMadeAfter) {
    LinuxActivity subject(thread, noBus(), noBus(), IdleSource::x11(x11.name()));
    test::HeldExecutor main;
    int heard = 0;
    Subscription next = subject.watchNextInput(main, [&] { ++heard; });
    x11.stopServer();
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    main.runAll();
    EXPECT_EQ(heard, 1);
    Subscription again = subject.watchNextInput(main, [&] { ++heard; });
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    main.runAll();
    EXPECT_EQ(heard, 2) << "the display that cannot open calls back as well";
}

} // namespace
} // namespace ostrel
