// The KWin bridge recovering by itself, on private buses: its process stopped for longer than KWin
// waits for a call (25 s) and resumed, with our script inside real KWin (KWin gives up the
// script's waiting call without telling the script, so the script must ask again, and an Ostrel
// that started meanwhile must ask again too); and its name held by another program, which Ostrel
// names and the bridge takes once it is free.

#include "platform/linux/dbus/BusThread.hpp"
#include "platform/linux/dbus/BusNameHolder.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"
#include "platform/linux/wayland/KWinBridge.hpp"
#include "support/KWinWithHelper.hpp"
#include "support/PrivateBus.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

void writeEntries(const std::filesystem::path& data) {
    std::filesystem::create_directories(data / "applications");
    std::ofstream(data / "applications/org.ostrel.TestNotes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Notes\nExec=/bin/true\n";
}

// The bridge stopped from its making until it goes (or resume()), as a process the system
// stopped or swapped out: it reads nothing of the bus meanwhile.
class StoppedBridge {
public:
    explicit StoppedBridge(test::KWinWithHelper& kwin) : kwin_(kwin) { kwin_.signalBridge(SIGSTOP); }
    ~StoppedBridge() { resume(); }
    void resume() {
        if (stopped_) {
            stopped_ = false;
            kwin_.signalBridge(SIGCONT);
        }
    }

private:
    test::KWinWithHelper& kwin_;
    bool stopped_ = true;
};

std::optional<std::uint64_t> windowTitled(const CompositorLink& link, const std::string& title) {
    for (const CompositorWindow& window : link.picture().windows) {
        if (window.title == title) {
            return window.id;
        }
    }
    return std::nullopt;
}

TEST(KWinBridgeRecovery, AStallLongerThanKWinWaitsLeavesPlacingWorkingAndOstrelFindsTheHelper) {
    if (const auto missing = test::KWinWithHelper::missing()) {
        GTEST_SKIP() << *missing;
    }
    test::KWinWithHelper kwin({OSTREL_GNOME_EXTENSION, OSTREL_KWIN_SCRIPT, OSTREL_KWIN_BRIDGE, OSTREL_TEST_WAYLAND_WINDOW},
                              writeEntries);
    ASSERT_TRUE(kwin.answers()) << kwin.log();
    kwin.open("org.ostrel.TestNotes", "Before the stall");

    const QString name = QStringLiteral("kwin-bridge-recovery");
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(kwin.address()), name);
        BusThread thread;
        StoppedBridge stopped(kwin);
        // What KWin waits for a call of the script, and a little more: the script's waiting call is
        // given up while the bridge reads nothing. The stall is what is tested, so it lasts that long.
        const auto resumeAt = std::chrono::steady_clock::now() + 27s;

        // Ostrel starts during the stall: its first question goes unanswered.
        CompositorLink link(thread, BusLink(connection), 1000);
        link.waitForFirstAnswer(5s);
        EXPECT_EQ(link.availability(), Availability::no("the compositor helper does not answer"));
        std::this_thread::sleep_until(resumeAt);
        stopped.resume();

        // It asks again and finds the helper, with the window shown before the stall.
        ASSERT_TRUE(test::waitUntil([&] { return windowTitled(link, "Before the stall").has_value(); }, 60s))
            << "Ostrel never asked the helper again: " << link.availability().reason;
        const std::uint64_t id = *windowTitled(link, "Before the stall");

        // A place asked after the stall lands: the script takes requests again.
        const QVariantList frame{120, 90, 500, 340};
        const auto placed = [&] {
            try {
                if (!link.act(QStringLiteral("MoveResize"), id, frame)) {
                    return false;
                }
            } catch (const CompositorError&) {
                return false;
            }
            const auto window = link.readWindow(id);
            return window && window->frame == Rect{120, 90, 500, 340};
        };
        EXPECT_TRUE(test::waitUntil(placed, 60s)) << "the script took no request after the stall\n" << kwin.log();
    }
    QDBusConnection::disconnectFromBus(name);
}

TEST(KWinBridgeRecovery, ANameHeldByAnotherProgramIsToldAndTakenOnceFree) {
    test::TempDir folder;
    test::PrivateBus bus;
    const std::vector<std::string> environment{"HOME=" + folder.path().string(), "XDG_DATA_HOME=" + (folder / "data").string(),
                                               "DBUS_SESSION_BUS_ADDRESS=" + bus.address()};
    // A program that is not our bridge takes the bridge's name first: any program can.
    const std::filesystem::path squatter = folder / "name-squatter";
    std::filesystem::copy_file(OSTREL_KWIN_BRIDGE, squatter);
    auto holder = std::make_unique<test::StartedProgram>(squatter.string(), std::vector<std::string>{}, environment, std::string());

    const QString name = QStringLiteral("kwin-bridge-name");
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
        const auto holderPid = [&] {
            const auto found = BusNameHolder::of(connection, KWinBridge::service, test::busAnswerMs);
            return found ? found->pid : 0;
        };
        ASSERT_TRUE(test::waitUntil([&] { return holderPid() == holder->pid() || holder->hasExited(); }));
        ASSERT_FALSE(holder->hasExited()) << holder->finish().err;

        // Ostrel says what keeps its helper away, and not to turn window watching on.
        BusThread thread;
        CompositorLink link(thread, BusLink(connection), test::busAnswerMs);
        link.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs));
        const std::string reason = link.availability().reason;
        EXPECT_NE(reason.find(squatter.string()), std::string::npos) << reason;
        EXPECT_NE(reason.find("org.ostrel.KWinBridge1"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("turn window watching on"), std::string::npos) << reason;

        // Our bridge waits in the queue for the name instead of leaving, and takes it once free.
        test::StartedProgram bridge(OSTREL_KWIN_BRIDGE, {}, environment, std::string());
        const auto queued = [&] {
            const QDBusMessage owners = connection.call(
                QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListQueuedOwners"))
                    << KWinBridge::service,
                QDBus::Block, test::busAnswerMs);
            return owners.arguments().value(0).toStringList().size() == 2;
        };
        ASSERT_TRUE(test::waitUntil([&] { return queued() || bridge.hasExited(); }));
        ASSERT_FALSE(bridge.hasExited()) << "the bridge left instead of waiting: " << bridge.finish().err;
        holder.reset(); // stopped by its pid
        EXPECT_TRUE(test::waitUntil([&] { return holderPid() == bridge.pid(); })) << "the bridge never took its name";
        // What Ostrel says follows: only that the helper does not run yet (no KWin here).
        EXPECT_TRUE(test::waitUntil([&] { return link.availability() == Availability::no(CompositorLink::absentHelper); }))
            << link.availability().reason;
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
} // namespace ostrel
