#include "app/autopilot/Banner.hpp"
#include "app/shell/AppModel.hpp"
#include "core/store/Store.hpp"
#include "platform/SettingsKeys.hpp"
#include "support/AppWorld.hpp"
#include "support/DamagedStore.hpp"
#include "support/LogCapture.hpp"
#include "support/RawDatabase.hpp"
#include "support/SettleUntil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> errorsIn(const test::LogCapture& logs) {
    std::vector<std::string> errors;
    for (const LogEntry& entry : logs.entries()) {
        if (entry.level == LogLevel::error) {
            errors.push_back(entry.message);
        }
    }
    return errors;
}

// A store damaged past its first page opens as usual, so the first window is not held up; the
// writer's first job checks the whole file, and a damaged one is set aside before anything more
// is recorded into it. The student is told once, and the new file takes every write.
TEST(StoreCheckAtStartTest, ADamagedStoreIsCheckedAfterTheStartSetAsideAndANewOneTakesTheWrites) {
    const struct {
        const char* name;
        SerialQueue::Runs writes;
    } cases[] = {
        // The writer's queue runs only when flushed, so what the start did before it is seen.
        {"the writer's queue held", SerialQueue::Runs::whenDrained},
        // As in the application: the queue's own thread checks while main goes on.
        {"the writer's own thread", SerialQueue::Runs::onItsThread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld world;
        const fs::path folder = world.dir / "data" / "Quev";
        const fs::path url = folder / "quev.sqlite";
        fs::create_directories(folder);
        test::makeStoreWithDamagedPages(url);
        const std::string damaged = test::readFile(url);
        world.adjust = [&c](AppModel::Services& services) { services.writes = c.writes; };
        test::LogCapture logs;

        AppModel& model = world.make();

        ASSERT_NE(model.store(), nullptr);
        EXPECT_EQ(model.storeProblem(), std::nullopt);
        const fs::path kept = folder / "quev.sqlite.damaged-1";
        if (c.writes == SerialQueue::Runs::whenDrained) {
            // The model is made and the file not yet looked at: nothing waited for the check.
            EXPECT_FALSE(fs::exists(kept));
            EXPECT_EQ(test::readFile(url), damaged);
            // The check is the writer's job: flushing the writer alone sets the file aside.
            model.writer()->flush();
            EXPECT_TRUE(fs::exists(kept));
            EXPECT_FALSE(world.surface.showing.has_value()) << "told on main, not from the writer";
        }
        // Bounded generously: the check reads the whole file, slowly under the sanitizers.
        ASSERT_TRUE(test::settleUntil(
            world.time, [&] { return world.surface.showing.has_value(); }, std::chrono::seconds(60)));

        EXPECT_EQ(test::readFile(kept), damaged) << "kept as it was found";
        EXPECT_EQ(model.damagedStoreCopy(), kept);
        EXPECT_EQ(world.settings.text(settingsKeys::damagedStoreCopy), kept.string());
        EXPECT_EQ(world.surface.showing->title, "Your data was damaged");
        EXPECT_NE(world.surface.showing->detail.find("quev.sqlite.damaged-1"), std::string::npos)
            << world.surface.showing->detail;
        const auto errors = errorsIn(logs);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(url.string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(kept.string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("Page"), std::string::npos) << "SQLite's words: " << errors[0];

        // The new file is sound and holds what was recorded since: the start's own observation.
        {
            test::RawDatabase fresh(url);
            EXPECT_EQ(fresh.scalar("PRAGMA integrity_check"), "ok");
            EXPECT_EQ(fresh.scalar("SELECT count(*) FROM observations WHERE signal = 'quev.start'"), "1");
        }
        model.banner()->press(Banner::Which::primary);
        EXPECT_EQ(world.windows.calls().back(), "settings Your data");

        // Once: the next start finds a sound file and says nothing.
        world.model.reset();
        world.surface.showing.reset();
        AppModel& again = world.make();
        world.time.settle();
        EXPECT_FALSE(world.surface.showing.has_value());
        EXPECT_EQ(again.damagedStoreCopy(), kept);
        EXPECT_EQ(errorsIn(logs).size(), 1u);
        EXPECT_EQ(test::namesIn(folder).count("quev.sqlite.damaged-2"), 0u);
    }
}

// A file damaged at its first page never opens: it is moved aside at the start, and the next start
// names the kept copy as the check's does.
TEST(StoreCheckAtStartTest, AFileSetAsideAtTheOpenIsNamedAsTheKeptCopy) {
    test::AppWorld world;
    const fs::path folder = world.dir / "data" / "Quev";
    fs::create_directories(folder);
    std::ofstream(folder / "quev.sqlite") << std::string(4096, 'x');

    AppModel& model = world.make();

    EXPECT_EQ(model.store(), nullptr);
    EXPECT_EQ(model.damagedStoreCopy(), folder / "quev.sqlite.damaged-1");
}

} // namespace
} // namespace ostrel
