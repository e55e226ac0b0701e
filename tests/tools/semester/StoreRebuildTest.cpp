#include "core/episodes/Item.hpp"
#include "core/learning/RunPayload.hpp"
#include "core/learning/UndoPayload.hpp"
#include "core/observations/AppPayload.hpp"
#include "core/routines/PlanningPass.hpp"
#include "core/store/Store.hpp"
#include "semester/SemesterGenerator.hpp"
#include "support/CollectedEpisodes.hpp"
#include "support/RawDatabase.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::semester {
namespace {

constexpr std::int64_t second = 1'000;
constexpr std::int64_t minute = 60 * second;
constexpr std::int64_t day = 24 * 60 * minute;
constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();

// A run stamped just before an app the student brought up at a trigger of the second day, listing
// that app, and its undo days later, far outside the days the run's episode is built with: the
// bring-up leaves that episode. Gives false when no such bring-up was found.
bool undoABringUp(Store& store, std::int64_t from, std::int64_t undoAt) {
    for (const Episode& episode : test::collectedEpisodes(store, from + day, from + 2 * day)) {
        const std::int64_t ts = episode.trigger.ts;
        for (const SignalObservation& row : store.observations(ts, ts + 4 * minute, std::set<Signal>{Signal::appActivate})) {
            const auto app = row.decoded<AppPayload>();
            const auto item = app && app->bundleID ? Item::app(*app->bundleID) : std::nullopt;
            if (!item || std::count(episode.setup.broughtUp.begin(), episode.setup.broughtUp.end(), *item) == 0) {
                continue;
            }
            RunPayload run;
            run.run = "A1B2C3D4-0000-4000-8000-000000000002";
            run.routine = "slot:2:18:unknown";
            run.items = {item->id()};
            const std::vector<SignalObservation> records{
                SignalObservation(Signal::quevRun, run, static_cast<Date>(row.ts - second) / 1000),
                SignalObservation(Signal::quevUndo, UndoPayload{run.run}, static_cast<Date>(undoAt) / 1000)};
            store.append(records);
            return true;
        }
    }
    return false;
}

// The store's rebuild takes the rows a few days at a time as they come from the statement, each
// payload only where an episode reads it; it must give exactly what one build over every row of
// its range, read first, gives. Over generated histories as they are, without any snapshot of the
// open apps and windows, and with broken UTF-8 in payloads and signal names, each with a run undone
// days later; and over ranges that start or end inside an episode, hold one trigger or none, or
// are empty or inverted.
TEST(StoreRebuild, EqualsOneBuildOverAllTheRowsOfItsRange) {
    struct History {
        std::string name;
        Noise noise;
        std::function<bool(const SignalObservation&)> keep;
        std::vector<std::string> damage; // statements run on the file behind the store's back
    };
    const History histories[] = {
        {"as generated", Noise::medium, [](const SignalObservation&) { return true; }, {}},
        {"no snapshot of what was open", Noise::high,
         [](const SignalObservation& row) { return row.signal != Signal::appsRunning && row.signal != Signal::windows; },
         {}},
        {"broken UTF-8", Noise::low, [](const SignalObservation&) { return true; },
         {"UPDATE observations SET payload = replace(payload, 'com.', 'co' || CAST(X'FF' AS TEXT) || 'm.') "
          "WHERE id % 5 = 0",
          "UPDATE observations SET payload = CAST(payload || X'C3' AS TEXT) WHERE id % 11 = 0",
          "UPDATE observations SET signal = CAST(signal || X'E282' AS TEXT) WHERE id % 13 = 0"}},
    };
    for (const History& history : histories) {
        SCOPED_TRACE(history.name);
        const test::TempDir dir;
        SemesterOptions options;
        options.days = 9;
        options.perDay = 600;
        options.seed = 23;
        options.noise = history.noise;
        options.zone = "Europe/Berlin";
        options.month = 10;
        options.day = 20;
        SemesterGenerator generator(options);
        Store store(dir / "quev.sqlite");
        const std::int64_t from = generator.from();
        store.syncCalendar(generator.calendar(from, from + 30 * day), from, from + 30 * day, from);
        std::int64_t last = 0;
        while (auto next = generator.nextDay()) {
            std::vector<SignalObservation> rows;
            std::copy_if(next->observations.begin(), next->observations.end(), std::back_inserter(rows), history.keep);
            for (const SignalObservation& row : rows) {
                last = std::max(last, row.ts);
            }
            store.append(rows);
            store.insert(next->triggers);
        }
        if (!history.damage.empty()) {
            test::RawDatabase raw(dir / "quev.sqlite");
            for (const std::string& statement : history.damage) {
                raw.exec(statement);
            }
        }
        const std::vector<Episode> beforeUndo = test::collectedEpisodes(store, 0, max64);
        ASSERT_TRUE(undoABringUp(store, from, from + 7 * day));
        ASSERT_FALSE(test::collectedEpisodes(store, 0, max64) == beforeUndo) << "the undo reaches an episode";

        const std::vector<Trigger> triggers = store.triggers(0, max64);
        ASSERT_GT(triggers.size(), 40u);
        const std::int64_t middle = triggers[triggers.size() / 2].ts;
        const std::int64_t later = triggers[triggers.size() * 3 / 4].ts;
        const struct {
            std::string what;
            std::int64_t from;
            std::int64_t to;
        } ranges[] = {
            {"everything", 0, max64},
            {"from the lowest time", min64, max64},
            {"up to the last row", from, last + 1},
            {"from inside an episode", middle + minute, last + 1},
            {"from inside an episode to inside another", middle + minute, later + 2 * minute},
            {"one trigger", middle, middle + 1},
            {"the days of the undone run", from + day, from + 2 * day},
            {"after the last trigger", triggers.back().ts + 1, last + day},
            {"empty", middle, middle},
            {"inverted", middle, middle - 1},
        };
        for (const auto& range : ranges) {
            SCOPED_TRACE(range.what);
            const std::vector<Episode> expected = test::collectedEpisodes(store, range.from, range.to);
            const std::vector<Episode> rebuilt = store.episodes(range.from, range.to);
            ASSERT_EQ(rebuilt.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                ASSERT_TRUE(rebuilt[i] == expected[i]) << "episode " << i << " of " << expected.size();
            }
        }
        EXPECT_EQ(store.episodes(0, max64).size(), triggers.size());
        EXPECT_EQ(store.episodes(middle, middle + 1).size(), 1u);
    }
}

} // namespace
} // namespace ostrel::semester
