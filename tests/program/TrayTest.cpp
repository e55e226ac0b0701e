// The tray icon on an X11 desktop whose panel starts after the application, as at a login where
// the autostarted apps race the panel: a StatusNotifierItem watcher of the test's own comes up on
// a private bus only once the application runs, and the icon registers with it; its right-click
// menu, read and clicked over D-Bus as a panel does, opens the panel, pauses and quits.

#include "program/ProgramDesktop.hpp"
#include "program/TrayPanel.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/PrivateBus.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <string>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

TEST(TrayTest, AStatusNotifierWatcherThatComesAfterTheStartGetsTheIconAndItsMenuWorks) {
    test::TempDir dir;
    test::privateDesktop(dir);
    test::ManagedDisplay display;
    test::PrivateBus bus;
    test::StartedProgram ostrel(
        OSTREL_PATH, {},
        test::environmentWith(
            {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()}),
        std::string());
    ASSERT_TRUE(test::startRecorded(dir, 60s)) << ostrel.finish(1s).err;

    // The panel comes up now: its watcher, then its host.
    test::TrayPanel panel(bus.address());
    const QString item = panel.waitForItem(30s);
    ASSERT_FALSE(item.isEmpty()) << "the icon never registered with the late watcher" << ostrel.finish(1s).err;

    std::map<std::string, int> menu = panel.menu(item);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu.count("Open Ostrel"), 1u);
    EXPECT_EQ(menu.count("Pause for today"), 1u);
    EXPECT_EQ(menu.count("Quit Ostrel"), 1u);

    // Pausing turns the entry into its opposite.
    panel.click(item, menu["Pause for today"]);
    EXPECT_TRUE(test::waitUntil([&] { return panel.menu(item).count("Resume setups") == 1; }, 20s));

    // Open shows the panel.
    ASSERT_EQ(display.clientNamed("Ostrel"), XCB_NONE);
    panel.click(item, menu["Open Ostrel"]);
    EXPECT_TRUE(test::waitUntil([&] { return display.clientNamed("Ostrel") != XCB_NONE; }, 20s));

    // Quit ends the application cleanly.
    panel.click(item, panel.menu(item)["Quit Ostrel"]);
    const auto result = ostrel.finish(30s);
    EXPECT_EQ(result.status, 0) << result.err;
}

// A click on the icon itself, as the panel reports it over the bus, opens the panel.
TEST(TrayTest, AClickOnTheIconOpensThePanel) {
    test::TempDir dir;
    test::privateDesktop(dir);
    test::ManagedDisplay display;
    test::PrivateBus bus;
    test::TrayPanel panel(bus.address());
    test::StartedProgram ostrel(
        OSTREL_PATH, {},
        test::environmentWith(
            {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()}),
        std::string());
    const QString item = panel.waitForItem(60s);
    ASSERT_FALSE(item.isEmpty()) << "the icon never registered" << ostrel.finish(1s).err;
    ASSERT_TRUE(test::startRecorded(dir, 60s)) << ostrel.finish(1s).err;

    ASSERT_EQ(display.clientNamed("Ostrel"), XCB_NONE);
    panel.activate(item, 600, 10);
    EXPECT_TRUE(test::waitUntil([&] { return display.clientNamed("Ostrel") != XCB_NONE; }, 20s));

    ostrel.signal(SIGTERM);
    EXPECT_EQ(ostrel.finish(30s).status, 0);
}

} // namespace
} // namespace ostrel
