/*
 * Drives the menu host that modelMenuHost builds over a real AppModel in a simulated world. World
 * wires a virtual clock, runtime, machine, in-memory settings and recorded windows into the model,
 * lets time settle, then makes the host with a callback that counts quits. Tests call perform with
 * menu actions and read status back, checking the model's pause, the windows opened, the quit
 * count and how a store that fails to open appears in the menu. The clock starts sixty seconds
 * before a Berlin midnight, so a pause's end can be checked exactly.
 */
#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "core/foundation/UserFolders.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/RecordingSurface.hpp"
#include "support/TempDir.hpp"
#include "ui/shell/MenuContent.hpp"
#include "ui/shell/ModelMenuHost.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace ostrel::ui {
namespace {

// 2025-10-26 23:59 in Berlin, a 25-hour day (summer time ended at 03:00): the start of the day plus
// 24 hours would already have passed.
constexpr Date lateEvening = 1'761'519'540;
// Sixty seconds after lateEvening. A pause taken then must end here, not a fixed day after the
// day's start.
constexpr Date nextMidnight = 1'761'519'600;

// Members are initialised in declaration order, so everything the model uses exists before the
// constructor body builds it. host, declared after model, is destroyed before it.
struct World {
    explicit World(bool failStore = false) {
        // The flusher checks model and its writer because it is registered before the model is
        // made.
        time.addFlusher([this] {
            if (model && model->writer()) {
                model->writer()->flush();
            }
        });
        std::filesystem::path url = dir / "data" / "quev.sqlite";
        // Writing a plain file named blocker and placing the store path under it makes the store's
        // folder a file, so the store cannot open.
        if (failStore) {
            std::ofstream(dir / "blocker") << "a file";
            url = dir / "blocker" / "quev.sqlite";
        }
        model = std::make_unique<AppModel>(AppModel::Services{runtime, platform, machine.loginItems(), machine.commands(),
                                                              settings, random, surface, windows, berlin, "en_US", url,
                                                              "test"});
        time.settle();
        // The quit callback only counts, so performing quit ends nothing during the test.
        host = modelMenuHost(*model, [this] { ++quits; });
    }

    test::TempDir dir;
    VirtualTime time{lateEvening};
    VirtualRuntime runtime{time};
    SimulatedMachine machine{MachineState::withOwnApp(), &time};
    Platform platform{machine.platform()};
    Settings settings{Settings::inMemory};
    SecureRandom random{5};
    std::vector<std::string> log;
    test::RecordingSurface surface{log};
    RecordedWindows windows{runtime};
    Calendar berlin{"Europe/Berlin", "en_US"};
    std::unique_ptr<AppModel> model;
    MenuHost host;
    int quits = 0;
};

TEST(ModelMenuHostTest, PauseLastsUntilTheNextMidnightAndResumeEndsIt) {
    World world;
    EXPECT_FALSE(world.host.status().paused);
    world.host.perform(MenuAction::pause);
    // pausedUntil is nextMidnight, sixty seconds on, even on this 25-hour day.
    EXPECT_EQ(world.model->autopilot()->pausedUntil(), nextMidnight);
    EXPECT_TRUE(world.host.status().paused);
    world.host.perform(MenuAction::resume);
    EXPECT_FALSE(world.model->autopilot()->pausedUntil().has_value());
    EXPECT_FALSE(world.host.status().paused);
}

TEST(ModelMenuHostTest, RowsOpenTheirWindowsAndQuitEndsTheApplication) {
    World world;
    // Clearing first leaves only the calls these actions make.
    world.windows.clear();
    for (const MenuAction action :
         {MenuAction::finishSetup, MenuAction::routines, MenuAction::time, MenuAction::settings, MenuAction::quit}) {
        world.host.perform(action);
    }
    // Quit opens no window; it calls the quit callback exactly once.
    EXPECT_EQ(world.windows.calls(),
              (std::vector<std::string>{"onboarding", "home routines", "home time", "settings"}));
    EXPECT_EQ(world.quits, 1);
}

TEST(ModelMenuHostTest, StatusFollowsTheModel) {
    World world;
    world.machine.setLocationAuthorization(MachineState::LocationAuthorization::always);
    // Status is read after refresh, so it reflects the machine state just changed.
    world.host.refresh();
    const MenuStatus status = world.host.status();
    EXPECT_EQ(status.setupRemaining, world.model->setupRemaining());
    EXPECT_FALSE(status.storeError.has_value());
    EXPECT_FALSE(status.lastRunName.has_value());
    EXPECT_EQ(status.calendarReadable, world.model->calendarReadable());
}

TEST(ModelMenuHostTest, WithAFailedStoreTheMenuShowsTheErrorAndPausingOnlyRefreshes) {
    World world(true);
    // A file stands where the data's folder should be.
    const StoreProblem problem{StoreProblem::Kind::unusableFolder, world.dir / "blocker"};
    EXPECT_EQ(world.model->storeProblem(), problem);
    // The menu's error line is exactly what storeErrorLine makes from that problem and the user's
    // home folder.
    EXPECT_EQ(world.host.status().storeError, MenuContent::storeErrorLine(problem, UserFolders::home()));
    world.host.perform(MenuAction::pause);
    world.host.perform(MenuAction::undo);
    EXPECT_FALSE(world.host.status().paused);
    // With the store failed, pause writes no pausedUntil setting and status stays unpaused; undo
    // changes neither.
    EXPECT_FALSE(world.settings.get("pausedUntil").has_value());
}

} // namespace
} // namespace ostrel::ui
