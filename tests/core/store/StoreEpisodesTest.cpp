/*
 * Tests how Store::episodes turns stored triggers into episodes. Each trigger in the half-open
 * range [from, to) gives one episode. Its open apps come from appsRunning snapshots read from one
 * day before the range start, clamped at zero. Calendar events that start just after the range
 * still reach the range's last episode. The fixture's helpers write an appsRunning snapshot and
 * flatten episodes into their start times or open item ids for comparison.
 */
#include "core/store/Store.hpp"
#include "support/Milliseconds.hpp"
#include "support/Printers.hpp"
#include "support/TempDir.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Kind = Trigger::Kind;

using test::day;
using test::hour;
using test::minute;
// The extreme values test that ranges at either end of the int64 range neither overflow nor pick
// up stray triggers when the day before is taken from them.
constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();

class StoreEpisodesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    Store store{dir / "Quev" / "quev.sqlite"};

    // What was running, as a snapshot the episode's open items start from.
    void running(std::int64_t ts, const std::string& bundleID) {
        // The bundle id is pasted into the JSON unescaped, so test ids must not contain quotes or
        // backslashes.
        store.append(std::vector<SignalObservation>{
            {ts, Signal::appsRunning, R"({"apps":[{"bundleID":")" + bundleID + R"("}]})"}});
    }

    static std::vector<std::string> openApps(const Episode& episode) {
        std::vector<std::string> ids;
        for (const Item& item : episode.context.open) {
            ids.push_back(item.id());
        }
        return ids;
    }

    static std::vector<std::int64_t> starts(const std::vector<Episode>& episodes) {
        std::vector<std::int64_t> result;
        for (const Episode& episode : episodes) {
            result.push_back(episode.start);
        }
        return result;
    }
};

// The three triggers fall one day apart, so every case can be traced by hand. For example, [10d+1,
// 12d+1) drops the trigger at 10d and takes the one at 12d, which shows that from is included and
// to is excluded.
TEST_F(StoreEpisodesTest, OneEpisodePerTriggerInTheRange) {
    store.insert(
        std::vector<Trigger>{{10 * day, Kind::wake}, {11 * day, Kind::unlock}, {12 * day, Kind::login}});
    const struct {
        std::int64_t from;
        std::int64_t to;
        std::vector<std::int64_t> starts;
    } cases[] = {
        {10 * day, 12 * day, {10 * day, 11 * day}},
        {10 * day + 1, 12 * day + 1, {11 * day, 12 * day}},
        {0, max64, {10 * day, 11 * day, 12 * day}},
        {min64, max64, {10 * day, 11 * day, 12 * day}},
        {11 * day, 11 * day, {}},
        // Inverted ranges hold no trigger, however far apart their ends are.
        {12 * day, 10 * day, {}},
        {max64, min64, {}},
        {max64, 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(starts(store.episodes(c.from, c.to)), c.starts) << c.from << ".." << c.to;
    }
    // The episode carries the whole trigger, kind included, not just its time.
    EXPECT_EQ(store.episodes(10 * day, 11 * day).front().trigger, (Trigger{10 * day, Kind::wake}));
    // The reads under the rebuild give nothing over an inverted range either.
    EXPECT_EQ(store.triggers(12 * day, 10 * day), std::vector<Trigger>{});
    EXPECT_EQ(store.observations(max64, min64), std::vector<SignalObservation>{});
}

TEST_F(StoreEpisodesTest, ReadsTheDayBeforeTheRangeForWhatWasAlreadyOpen) {
    const std::int64_t t = 10 * day;
    store.insert(std::vector<Trigger>{{t, Kind::wake}});
    // One millisecond before t - day lies outside the window [t - day, ...), so the first read
    // sees no open apps. Starting the range 1 ms earlier moves the window back far enough to take
    // it in.
    running(t - day - 1, "com.example.too-early");
    EXPECT_EQ(openApps(store.episodes(t, t + 1).at(0)), std::vector<std::string>{});
    // The day is counted from the start of the range, not from the trigger.
    EXPECT_EQ(openApps(store.episodes(t - 1, t + 1).at(0)),
              std::vector<std::string>{"app:com.example.too-early"});
    // A snapshot exactly one day before the range start is inside the window, so the window's
    // start is included.
    running(t - day, "com.example.day-before");
    EXPECT_EQ(openApps(store.episodes(t, t + 1).at(0)),
              std::vector<std::string>{"app:com.example.day-before"});
}

TEST_F(StoreEpisodesTest, TheDayBeforeARangeNearTheEpochStartsAtZero) {
    store.insert(std::vector<Trigger>{{hour, Kind::wake}});
    // The window for a range from 0 would begin a day before the epoch, but it is clamped at 0, so
    // a snapshot at -1 is left out. The same holds for a range from min64, where subtracting a day
    // would overflow.
    running(-1, "com.example.before-the-epoch");
    EXPECT_EQ(openApps(store.episodes(0, 2 * hour).at(0)), std::vector<std::string>{});
    EXPECT_EQ(openApps(store.episodes(min64, 2 * hour).at(0)), std::vector<std::string>{});
    // A snapshot at exactly 0 is inside the clamped window.
    running(0, "com.example.at-zero");
    EXPECT_EQ(openApps(store.episodes(0, 2 * hour).at(0)),
              std::vector<std::string>{"app:com.example.at-zero"});
}

TEST_F(StoreEpisodesTest, ClassesStartingJustAfterTheRangeAreInItsLastContext) {
    const std::int64_t t = 10 * day;
    store.insert(std::vector<Trigger>{{t, Kind::wake}});
    // The class starts 10 minutes after the trigger, well past the range end of t + 1, yet it
    // still belongs to the context of the range's only episode.
    const CalendarEvent math{"math",   t + 10 * minute, true,     "Math", t + 10 * minute,
                             t + hour, std::nullopt,    "School", {}};
    store.syncCalendar(std::vector{math}, t, t + 1, 1);
    const auto episodes = store.episodes(t, t + 1);
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].context.events, std::vector{math});
    // An open-ended range gives the same context, so the event is found whether or not the range
    // reaches it.
    EXPECT_EQ(store.episodes(t, max64).at(0).context.events, std::vector{math});
}

} // namespace
} // namespace ostrel
