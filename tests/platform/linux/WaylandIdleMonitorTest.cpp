#include "platform/linux/wayland/WaylandIdleMonitor.hpp"

#include "platform/linux/HeldExecutor.hpp"
#include "support/KWinFakeInput.hpp"
#include "support/PrivateBus.hpp"
#include "support/RefusingSocket.hpp"
#include "support/SmallCompositor.hpp"
#include "support/TempDir.hpp"
#include "support/VirtualKWin.hpp"
#include "support/WaitUntil.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds standing = 150ms;
constexpr double standingSeconds = 0.15;

// With no input the standing notification idles after its timeout; from then the idle time is that
// timeout plus the time since, and grows; an input brings it back to 0.
TEST(WaylandIdleMonitorTest, IdleTimeIsTheStandingTimeoutPlusTheTimeSinceItIdledAndZeroAfterAnInput) {
    test::SmallCompositor compositor;
    WaylandIdleMonitor monitor(compositor.socket(), test::busAnswerMs, standing);
    const auto made = std::chrono::steady_clock::now();
    const std::optional<double> first = monitor.idleSeconds();
    ASSERT_TRUE(first.has_value()) << monitor.failure();
    const std::chrono::duration<double> sinceMade = std::chrono::steady_clock::now() - made;
    if (sinceMade.count() < standingSeconds) {
        EXPECT_EQ(*first, 0.0) << "the standing notification cannot have idled yet";
    }
    EXPECT_EQ(compositor.notifications(), std::vector<std::uint32_t>{150}) << "nobody waits: one notification";

    ASSERT_TRUE(test::waitUntil([&] { return monitor.idleSeconds().value_or(0) > 0; }));
    const double idled = *monitor.idleSeconds();
    EXPECT_GE(idled, standingSeconds);
    // Since the monitor was made no more time can have passed than the idle time says.
    EXPECT_LE(idled, std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count() + 0.01);
    EXPECT_TRUE(test::waitUntil([&] { return monitor.idleSeconds().value_or(0) > idled; })) << "it grows";

    compositor.input();
    EXPECT_TRUE(test::waitUntil([&] { return monitor.idleSeconds() == 0.0; })) << "an input resumes it";
    EXPECT_TRUE(test::waitUntil([&] { return monitor.idleSeconds().value_or(0) >= standingSeconds; }))
        << "and it idles again after the next pause";
}

// While someone waits there is a short notification; its "resumed" calls each waiter once, and
// once nobody waits it goes. A cancelled watch hears nothing; a watch made after an input waits
// for the next one.
TEST(WaylandIdleMonitorTest, TheNextInputIsHeardOnceAndTheShortNotificationOnlyLivesWhileSomeoneWaits) {
    test::SmallCompositor compositor;
    // A standing timeout longer than the test: only the short notification tells here.
    WaylandIdleMonitor monitor(compositor.socket(), test::busAnswerMs, 1h);
    test::HeldExecutor main;
    int heard = 0;
    int dropped = 0;
    Subscription cancelled = monitor.watch(main, [&] { ++dropped; });
    Subscription next = monitor.watch(main, [&] { ++heard; });
    cancelled.cancel();
    const std::vector<std::uint32_t> waiting = compositor.notifications();
    ASSERT_EQ(waiting.size(), 2u) << monitor.failure();
    EXPECT_LT(waiting.back(), 100u) << "a short one beside the standing one";
    EXPECT_EQ(main.held(), 0u) << "no input yet";

    compositor.input();
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    main.runAll();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_TRUE(test::waitUntil([&] { return compositor.notifications().size() == 1; }))
        << "nobody waits: the short notification goes";

    Subscription after = monitor.watch(main, [&] { heard += 10; });
    ASSERT_EQ(compositor.notifications().size(), 2u);
    main.runAll();
    EXPECT_EQ(heard, 1) << "the input before the watch is not heard again";
    compositor.input();
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    main.runAll();
    EXPECT_EQ(heard, 11) << "the first watch was told once only";
}

// A compositor that cannot tell (no notifier, no seat, none at all) calls a watch back at once and
// cannot say the idle time, as a display that fails does.
TEST(WaylandIdleMonitorTest, WithoutTheIdleNotifierASeatOrACompositorItCannotTell) {
    struct Case {
        const char* name;
        std::optional<test::SmallCompositor::Offers> offers; // nothing: no compositor listens
    };
    const std::vector<Case> cases = {
        {"no idle notifier", test::SmallCompositor::Offers{true, false}},
        {"no seat", test::SmallCompositor::Offers{false, true}},
        {"no compositor", std::nullopt},
        {"a compositor that hangs up at once", std::nullopt},
    };
    test::TempDir folder;
    const test::RefusingSocket hangsUp(folder / "wayland-hangs-up");
    for (const Case& c : cases) {
        std::optional<test::SmallCompositor> compositor;
        std::string socket = "/nonexistent/ostrel-test-wayland";
        if (c.offers) {
            compositor.emplace(*c.offers);
            socket = compositor->socket();
        } else if (std::string(c.name) == "a compositor that hangs up at once") {
            socket = (folder / "wayland-hangs-up").string();
        }
        WaylandIdleMonitor monitor(socket, test::busAnswerMs, standing);
        test::HeldExecutor main;
        int heard = 0;
        Subscription next = monitor.watch(main, [&] { ++heard; });
        ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; })) << c.name;
        main.runAll();
        EXPECT_EQ(heard, 1) << c.name;
        EXPECT_TRUE(monitor.broken()) << c.name;
        EXPECT_FALSE(monitor.failure().empty()) << c.name;
        EXPECT_EQ(monitor.idleSeconds(), std::nullopt) << c.name;
        if (compositor) {
            EXPECT_TRUE(test::waitUntil([&] { return compositor->clients() == 0; })) << c.name << ": the connection is closed";
        }
    }
}

// A compositor that takes the connection and never answers: the idle time cannot be said, nothing
// is known to have failed, and the monitor still ends when it goes, in the middle of its round trip.
TEST(WaylandIdleMonitorTest, ASilentCompositorLeavesTheIdleTimeUnsaidAndDoesNotHoldUpTheEnd) {
    test::TempDir folder;
    const test::RefusingSocket silent(folder / "wayland-silent", test::RefusingSocket::Taken::held);
    test::HeldExecutor main;
    {
        WaylandIdleMonitor monitor((folder / "wayland-silent").string(), 200, standing);
        EXPECT_EQ(monitor.idleSeconds(), std::nullopt);
        Subscription next = monitor.watch(main, [] {});
        EXPECT_FALSE(monitor.broken());
        EXPECT_EQ(main.held(), 0u);
        EXPECT_EQ(silent.countSoFar(), 1u);
    }
    EXPECT_EQ(main.held(), 0u);
    EXPECT_TRUE(test::waitUntil([&] { return silent.closedByClients() == 1; })) << "its connection closed";
}

// A compositor that goes away under a waiting watch calls it back; the idle time then cannot be said.
TEST(WaylandIdleMonitorTest, ACompositorThatGoesCallsTheWaitersBack) {
    test::SmallCompositor compositor;
    WaylandIdleMonitor monitor(compositor.socket(), test::busAnswerMs, 1h);
    test::HeldExecutor main;
    int heard = 0;
    Subscription next = monitor.watch(main, [&] { ++heard; });
    ASSERT_EQ(monitor.idleSeconds(), 0.0);
    EXPECT_EQ(main.held(), 0u);
    compositor.stop();
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    main.runAll();
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(monitor.broken());
    EXPECT_EQ(monitor.idleSeconds(), std::nullopt);
    Subscription again = monitor.watch(main, [&] { ++heard; });
    main.runAll();
    EXPECT_EQ(heard, 2) << "a broken monitor calls back at once";
}

// KWin on a virtual output: with no input its standing notification idles and the idle time grows;
// a pointer moved through fake input is the next input the waiter hears, and the idle time starts
// again at 0; KWin going away calls the next waiter back.
TEST(WaylandIdleMonitorKWinTest, KWinIdlesWithoutInputAndAMovedPointerIsTheNextInput) {
    if (const auto missing = test::VirtualKWin::missing()) {
        GTEST_SKIP() << *missing;
    }
    test::VirtualKWin kwin;
    ASSERT_TRUE(kwin.ready()) << kwin.log();
    constexpr std::chrono::milliseconds kwinStanding = 300ms;
    WaylandIdleMonitor monitor(kwin.socket(), test::busAnswerMs, kwinStanding);
    ASSERT_TRUE(test::waitUntil([&] { return monitor.idleSeconds().value_or(0) > 0; }, 30s))
        << monitor.failure() << "\n" << kwin.log();
    const double idled = *monitor.idleSeconds();
    EXPECT_GE(idled, 0.3);
    EXPECT_TRUE(test::waitUntil([&] { return monitor.idleSeconds().value_or(0) > idled; })) << "it grows";

    test::HeldExecutor main;
    int heard = 0;
    Subscription next = monitor.watch(main, [&] { ++heard; });
    test::KWinFakeInput input(kwin.socket());
    EXPECT_EQ(main.held(), 0u) << "no input yet";
    input.movePointer(5, 3);
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; })) << kwin.log();
    main.runAll();
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(test::waitUntil([&] { return monitor.idleSeconds() == 0.0; })) << "the standing one resumed";

    // A waiter made while the user is here: the short notification idles, then hears the pointer.
    Subscription again = monitor.watch(main, [&] { heard += 10; });
    EXPECT_EQ(main.held(), 0u);
    input.movePointer(-5, -3);
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    main.runAll();
    EXPECT_EQ(heard, 11);

    Subscription last = monitor.watch(main, [&] { heard += 100; });
    kwin.stop();
    ASSERT_TRUE(test::waitUntil([&] { return main.held() > 0; }));
    main.runAll();
    EXPECT_EQ(heard, 111);
    EXPECT_TRUE(monitor.broken());
    EXPECT_EQ(monitor.idleSeconds(), std::nullopt);
}

} // namespace
} // namespace ostrel
