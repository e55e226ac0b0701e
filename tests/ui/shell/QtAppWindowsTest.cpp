/*
 * Checks that the application's window holder creates the home, onboarding and settings windows
 * lazily, one object each, with a fixed title and size. It also checks that a window hidden by the
 * user is shown again as the same object on the next call. The holder is driven through an
 * AppModel built over a simulated machine in virtual time, with in-memory settings and a recording
 * surface. Each case pairs the call that shows a window with the accessor that returns it.
 */
#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/RecordingSurface.hpp"
#include "support/TempDir.hpp"
#include "ui/shell/QtAppWindows.hpp"
#include "ui/home/HomeWindow.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace ostrel::ui {
namespace {

TEST(QtAppWindowsTest, EachWindowIsMadeOnceAtItsSizeWithItsTitleAndShownAgainOnEveryCall) {
    test::TempDir dir;
    // Because blocker is a regular file, the store path passed below, which runs through it as if
    // it were a folder, cannot be created.
    std::ofstream(dir / "blocker") << "a file"; // the model needs no store here
    VirtualTime time;
    VirtualRuntime runtime(time);
    SimulatedMachine machine(MachineState::withOwnApp(), &time);
    Platform platform = machine.platform();
    Settings settings(Settings::inMemory);
    SecureRandom random(1);
    std::vector<std::string> log;
    test::RecordingSurface surface(log);
    RecordedWindows recorded{runtime};
    const Calendar calendar("UTC", "en_US");
    AppModel model(AppModel::Services{runtime, platform, machine.loginItems(), machine.commands(), settings, random,
                                      surface, recorded, calendar, "en_US", dir / "blocker" / "quev.sqlite", "test"});

    QtAppWindows windows(time.clock(), machine.appearance());
    EXPECT_EQ(windows.home(), nullptr);
    // A reminder check made before any window is shown must not create the onboarding window as a
    // side effect.
    windows.showScoresReminderIfDue(model);
    EXPECT_EQ(windows.onboarding(), nullptr); // made on its first showing

    // One case per window: the expected title and size, the call that shows the window, and the
    // accessor that returns it (null until the first show).
    struct Case {
        const char* title;
        QSize size;
        std::function<void()> show;
        std::function<CloudPanel*()> window;
    };
    const std::vector<Case> cases{
        {"Ostrel", {880, 700}, [&] { windows.showHome(model, HomeTab::time); }, [&] { return windows.home(); }},
        {"Set up Ostrel", {660, 720}, [&] { windows.showOnboarding(model); }, [&] { return windows.onboarding(); }},
        {"Ostrel Settings", {760, 620}, [&] { windows.showSettings(model, std::nullopt); }, [&] { return windows.settings(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        c.show();
        CloudPanel* first = c.window();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->windowTitle().toStdString(), c.title);
        EXPECT_EQ(first->size(), c.size);
        EXPECT_TRUE(first->isVisible());
        first->hide(); // closed by the user: kept, and shown again
        c.show();
        // Equal pointers prove that the second show reused the hidden window instead of building a
        // new one.
        EXPECT_EQ(c.window(), first);
        EXPECT_TRUE(first->isVisible());
    }
    HomeWindow::discard(); // its context goes with this test's model
}

} // namespace
} // namespace ostrel::ui
